/*
 * Maps numeric state codes and flags to fixed Russian wording, each function working from its
 * argument alone, so call order is free.
 */
#include "documents/shematexts.h"

QString batteryModeText(quint8 mode)
{
    switch (mode) {
    case 0: return QStringLiteral("разряд");
    case 1: return QStringLiteral("заряд");
    case 2: return QStringLiteral("содержание");
    case 3: return QStringLiteral("ускр. зар.");
    case 4: return QStringLiteral("огр. ток. зар.");
    case 5: return QStringLiteral("выр. заряд");
    case 6: return QStringLiteral("отключена");
    // Code 7 and above end here; isNull() on the result tells them from a known mode.
    default: return QString();
    }
}

QString testStatusText(quint8 status)
{
    switch (status) {
    case 0: return QStringLiteral("Режим ЭПУ");
    case 1: return QStringLiteral("Тест не запущен");
    case 2: return QStringLiteral("Идет тест");
    case 3: return QStringLiteral("Тест завершён");
    case 4: return QStringLiteral("Тест прекращен");
    default: return QString();
    }
}

bool testStatusHighlighted(quint8 status)
{
    // Must stay in step with testStatusText, where 2 is the running test.
    return status == 2;
}

QString mainsText(bool mainsFailed)
{
    // The flag reports failure, so true selects the alarm word.
    return mainsFailed ? QStringLiteral("АВАРИЯ") : QStringLiteral("НОРМА");
}

QString contactorText(bool closed)
{
    return closed ? QStringLiteral("замкнут") : QStringLiteral("разомкнут");
}
