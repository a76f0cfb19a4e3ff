/*
 * Turns what this PC did to the controller, or noticed about the link, into journal entries. Each
 * builder returns a HistoryEvent with a kind string, a Russian sentence for people and, where
 * there are particulars, a JSON object with the same facts as separate fields. The builders keep
 * no state and write nothing themselves, so the caller stores the result. For a settings write,
 * settingsValues must be taken from the settings read earlier and handed to settingsWritten as the
 * values before, since the comparison is made there.
 */
#include "history/localevents.h"

#include "documents/settingsdocument.h"
#include "link/commandcode.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QStringList>

namespace {

// Fills only kind, text and details; the other fields of the entry keep their defaults. Entries
// without particulars leave details as an empty object.
HistoryEvent event(const QString &kind, const QString &text, const QJsonObject &details = QJsonObject())
{
    HistoryEvent e;
    e.kind = kind;
    e.text = text;
    e.details = details;
    return e;
}

// Short names of the parameters for the journal, with the units they are written in.
struct ParamName
{
    const char *name;
    const char *unit;
};

// Indexed by parameter id, so the order must follow the ids. A parameter without a unit has an
// empty string, not null, because withUnit reads its first character.
const ParamName kParamNames[] = {
    {"Номер тестируемой группы", ""},
    {"Параметры", ""},
    {"Количество 2В элементов", ""},
    {"Ёмкость группы", "Ач"},
    {"Ограничение тока заряда", ""},
    {"Напряжение содержания", "В"},
    {"Напряжение ускоренного заряда", "В"},
    {"Напряжение выравнивающего заряда", "В"},
    {"Максимальная температура АБ", "°C"},
    {"Напряжение завершения теста", "В"},
    {"Режим работы УПКБ", ""},
    {"Количество 2В элементов в блоке", ""},
    {"Отклонение напряжения на блоке вверх", "мВ"},
    {"Отклонение напряжения на блоке вниз", "мВ"},
    {"МСД", ""},
    {"МКП", ""},
    {"Режим", ""},
    {"Датчик температуры", ""},
    {"Серийный номер ВИРМА-В", ""},
    {"Название ВИРМА-В", ""},
};
// Catches a missing or extra row, but not two rows swapped.
static_assert(sizeof(kParamNames) / sizeof(kParamNames[0]) == kSettingsParamCount, "one name per parameter");

QString withUnit(const QString &value, const char *unit)
{
    return *unit ? value + QLatin1Char(' ') + QString::fromUtf8(unit) : value;
}

// QString::number writes the minus itself, so only the plus is added: 5 gives "+5 с", -3 gives "-3
// с" and 0 gives "0 с".
QString signedSeconds(qint64 s)
{
    return (s > 0 ? QStringLiteral("+") : QString()) + QString::number(s) + QStringLiteral(" с");
}

QString commandName(quint8 command)
{
    switch (command) {
    case TestStart: return QStringLiteral("запуск теста");
    case TestStop: return QStringLiteral("остановка теста");
    case TestAfterCharge: return QStringLiteral("запуск теста после заряда");
    case EqualizingChargeStart: return QStringLiteral("запуск выравнивающего заряда");
    case EqualizingChargeStop: return QStringLiteral("остановка выравнивающего заряда");
    // A code outside the five named ones is still journalled, by its number: 200 reads "код 200".
    default: return QStringLiteral("код %1").arg(command);
    }
}

}  // namespace

namespace LocalEvents {

QStringList settingsValues(const SettingsDocument &settings)
{
    QStringList values;
    // Completeness is part of the loop condition, so an incomplete document yields an empty list
    // rather than a partial one, and settingsWritten then treats the old values as unknown.
    for (int id = 0; settings.isComplete() && id < kSettingsParamCount; ++id)
        values.append(settings.value(quint8(id)));
    return values;
}

HistoryEvent settingsWritten(const QStringList &before, const SettingsDocument &written, bool ok)
{
    QStringList parts;
    QJsonArray changes;
    // Only a full list can be compared by id. With any other length every parameter is listed with
    // its new value alone.
    const bool known = before.size() == kSettingsParamCount;
    for (int id = 0; id < kSettingsParamCount; ++id) {
        const QString oldValue = known ? before.at(id) : QString();
        const QString newValue = written.value(quint8(id));
        if (known && oldValue == newValue)
            continue;
        const ParamName &p = kParamNames[id];
        QJsonObject change;
        change.insert(QStringLiteral("parameter"), QString::fromLatin1(settingsParamEntries().at(id).key));
        // The names are Cyrillic literals and need fromUtf8; the keys above are read as Latin-1.
        change.insert(QStringLiteral("name"), QString::fromUtf8(p.name));
        if (known)
            change.insert(QStringLiteral("old"), oldValue);
        change.insert(QStringLiteral("new"), newValue);
        changes.append(change);
        // The unit follows the new value only: 54 changed to 55 with unit "В" ends in "54 → 55 В".
        // The three-argument arg() substitutes all at once, so a percent sign inside a value is
        // not taken for a placeholder.
        parts << (known
                      ? QStringLiteral("%1 %2 → %3").arg(QString::fromUtf8(p.name), oldValue, withUnit(newValue, p.unit))
                      : QStringLiteral("%1 %2").arg(QString::fromUtf8(p.name), withUnit(newValue, p.unit)));
    }
    QJsonObject details;
    details.insert(QStringLiteral("changes"), changes);
    details.insert(QStringLiteral("ok"), ok);
    // Reached with no parts when the old values were known and every one equals the written one;
    // the entry is still made, with an empty changes array.
    const QString list = parts.isEmpty() ? QStringLiteral("без изменений") : parts.join(QStringLiteral("; "));
    return event(QStringLiteral("settings_written"),
                 (ok ? QStringLiteral("Записаны настройки: ") : QStringLiteral("Настройки не записаны: ")) + list,
                 details);
}

// An unknown old offset is left out of both the details and the text, so it cannot be mistaken for
// zero. With 125 before and 0 after, the text ends in "+125 с → 0 с".
HistoryEvent clockSet(bool oldKnown, qint64 oldOffsetSec, qint64 newOffsetSec, bool ok)
{
    QJsonObject details;
    if (oldKnown)
        details.insert(QStringLiteral("old_offset_s"), oldOffsetSec);
    details.insert(QStringLiteral("new_offset_s"), newOffsetSec);
    details.insert(QStringLiteral("ok"), ok);
    const QString change = oldKnown ? QStringLiteral("%1 → %2").arg(signedSeconds(oldOffsetSec), signedSeconds(newOffsetSec))
                                    : signedSeconds(newOffsetSec);
    return event(QStringLiteral("clock_set"),
                 (ok ? QStringLiteral("Установлены часы контроллера, расхождение с ПК: ")
                     : QStringLiteral("Часы контроллера не установлены, расхождение с ПК: ")) + change,
                 details);
}

HistoryEvent firmwareUploaded(const QString &fileName, const QByteArray &image, bool ok)
{
    QJsonObject details;
    details.insert(QStringLiteral("file"), fileName);
    details.insert(QStringLiteral("size"), image.size());
    // The hash identifies the image itself, whatever its file was called.
    details.insert(QStringLiteral("sha256"),
                   QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
    details.insert(QStringLiteral("ok"), ok);
    // The placeholder name is for the text only; details keep the empty file name.
    const QString name = fileName.isEmpty() ? QStringLiteral("без имени") : fileName;
    return event(QStringLiteral("firmware_uploaded"),
                 (ok ? QStringLiteral("Загружена прошивка «%1» (%2 байт)") : QStringLiteral("Прошивка «%1» (%2 байт) не загружена"))
                     .arg(name).arg(image.size()),
                 details);
}

HistoryEvent commandSent(quint8 command, bool ok)
{
    QJsonObject details;
    details.insert(QStringLiteral("command"), int(command));
    details.insert(QStringLiteral("ok"), ok);
    return event(QStringLiteral("command_sent"),
                 (ok ? QStringLiteral("Отправлена команда: %1") : QStringLiteral("Команда не выполнена: %1"))
                     .arg(commandName(command)),
                 details);
}

HistoryEvent linkLost(const QString &error)
{
    QJsonObject details;
    details.insert(QStringLiteral("error"), error);
    // Without an error the sentence ends before the colon, while details still carry the empty
    // string.
    const QString text = error.isEmpty() ? QStringLiteral("Связь с контроллером потеряна")
                                         : QStringLiteral("Связь с контроллером потеряна: %1").arg(error);
    return event(QStringLiteral("link_lost"), text, details);
}

HistoryEvent linkRestored()
{
    return event(QStringLiteral("link_restored"), QStringLiteral("Связь с контроллером восстановлена"));
}

HistoryEvent clockFrozen(const QDateTime &controllerClock)
{
    QJsonObject details;
    // Year-first form without a zone for the details; the text below uses the day-first form.
    details.insert(QStringLiteral("controller_time"), controllerClock.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    return event(QStringLiteral("controller_clock_frozen"),
                 QStringLiteral("Часы контроллера стоят на %1: данные не обновляются")
                     .arg(controllerClock.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))),
                 details);
}

HistoryEvent clockRunning()
{
    return event(QStringLiteral("controller_clock_running"), QStringLiteral("Часы контроллера снова идут"));
}

HistoryEvent restartedByReload()
{
    return event(QStringLiteral("agent_restarted"), QStringLiteral("Агент начал опрос заново: раздел контроллера изменён"));
}

HistoryEvent started(const QString &who)
{
    // The kind is built from who, so "agent" gives "agent_started", but the text knows two cases:
    // anything other than "agent" reads as the program. stopped works the same way.
    return event(who + QStringLiteral("_started"),
                 who == QLatin1String("agent") ? QStringLiteral("Агент запущен") : QStringLiteral("Программа запущена"));
}

HistoryEvent stopped(const QString &who)
{
    return event(who + QStringLiteral("_stopped"),
                 who == QLatin1String("agent") ? QStringLiteral("Агент остановлен") : QStringLiteral("Программа остановлена"));
}

}  // namespace LocalEvents
