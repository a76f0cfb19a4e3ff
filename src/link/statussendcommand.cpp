/*
 * Turns exchange results into statuses and statuses into the operator's text. An error answer's
 * result byte becomes a status through statusFromResultByte, and the other functions work on that
 * status alone, whether it came from the controller or from the link.
 */
#include "link/statussendcommand.h"

QString statusText(StatusSendCommand status)
{
    switch (static_cast<quint16>(status)) {
    case NoPortFound: return QStringLiteral("Не найден ни один порт.");
    case PortNotChecked: return QStringLiteral("Не проверен порт, проверить ->");
    case PortOpenError: return QStringLiteral("Ошибка открытия порта, возможно он занят.");
    case SentDataInvalid: return QStringLiteral("Отправенные данные на контроллер не верны.");
    case AnswerNotRecognised: return QStringLiteral("Полученные данные не опознаны.");
    case AnswerTimeout: return QStringLiteral("Превышено время ожидания ответа.");
    case AnswerCrcError: return QStringLiteral("Ошибка контрольной суммы полученных данных.");
    case UnknownCommand: return QStringLiteral("Неизвестная команда.");
    case DataLengthTooLarge:
        return QStringLiteral("Слишком большое значение поля <длина блока данных> в запросе.");
    case SentUnknownCommand: return QStringLiteral("Отправлена неизвестная команда.");
    case SentUnknownParameter: return QStringLiteral("Отправлен неизвестный параметр команды.");
    case ImportError: return QStringLiteral("Ошибка импорта.");
    case ImportXmlError: return QStringLiteral("Ошибка импорта. Разбора xml.");
    case ExportError: return QStringLiteral("Ошибка экспорта.");
    case LinkOk: return QStringLiteral("Связь удачна, можно работать");
    default: return QStringLiteral("Неизвестная ошибка");
    }
}

// The controller numbers its errors differently from the enum: byte 1 becomes status 8 and byte
// 100 becomes 12. Every byte not listed gives LinkOk.
StatusSendCommand statusFromResultByte(quint8 result)
{
    switch (result) {
    case 1: return DataLengthTooLarge;
    case 2: return SentUnknownCommand;
    case 3: return SentUnknownParameter;
    case 100: return ImportError;
    case 101: return ImportXmlError;
    default: return LinkOk;
    }
}

// Timeouts, checksum errors and unrecognised answers stay out of this set, because none of them is
// a refusal by the controller.
bool isControllerRefusal(StatusSendCommand status)
{
    switch (status) {
    case DataLengthTooLarge:
    case SentUnknownCommand:
    case SentUnknownParameter:
    case ImportError:
    case ImportXmlError:
    case ExportError:
        return true;
    default:
        return false;
    }
}

QString statusTextWithCause(StatusSendCommand status, const QString &linkFailure)
{
    // These three statuses never get a second line, even when linkFailure has text. AnswerTimeout
    // with a link failure gives two lines, and with an empty one just its own text.
    const bool failed = status != LinkOk && status != PortNotChecked && status != NoPortFound;
    return failed && !linkFailure.isEmpty() ? statusText(status) + QLatin1Char('\n') + linkFailure : statusText(status);
}
