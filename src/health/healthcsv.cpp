/*
 * Builds the table as text, line by line, and encodes it once at the end. Each line, header, test
 * or trend, passes through the same helper, which escapes the fields and adds the separators and
 * line end. The header and the test row are two separate lists matched by position alone, so a
 * column added, moved or removed in one needs the same change in the other.
 */
#include "health/healthcsv.h"

#include "documents/csvcell.h"
#include "documents/testtexts.h"
#include "health/healthtexts.h"

#include <QStringList>

#include <optional>

namespace {

// Seconds are kept, and the text is independent of the system's date format.
const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

QString csvLine(const QStringList &fields)
{
    QStringList line;
    for (const QString &field : fields)
        line << csvCell(field);
    return line.join(QLatin1Char(';')) + QStringLiteral("\r\n");
}

// Gives an empty field for an unknown value, which keeps the columns after it in place.
// QString::number ignores the system locale, hence the decimal point on any PC.
QString number(const std::optional<double> &value, int decimals)
{
    return value ? QString::number(*value, 'f', decimals) : QString();
}

QStringList header()
{
    return {QStringLiteral("№"), QStringLiteral("Начало"), QStringLiteral("Окончание"),
            QStringLiteral("C, Ач"), QStringLiteral("Тест завершён"), QStringLiteral("t, ч"),
            QStringLiteral("I, А"), QStringLiteral("θ, °C"), QStringLiteral("Температура измерена"),
            QStringLiteral("C25, Ач"), QStringLiteral("Cn, Ач"), QStringLiteral("Ёмкость, %"),
            QStringLiteral("Оценка"), QStringLiteral("Падение более 10 п."), QStringLiteral("Блоки от слабого"),
            QStringLiteral("Слабые блоки"), QStringLiteral("Порог, мВ"), QStringLiteral("Средний блок, В"),
            QStringLiteral("Самый горячий блок"), QStringLiteral("Выше среднего, °C"), QStringLiteral("Примечания")};
}

// Block numbers share one cell, parted by spaces rather than the field separator: 3, 1, 2 becomes
// "3 1 2".
QString numbers(const QVector<int> &values)
{
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(QLatin1Char(' '));
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("да") : QStringLiteral("нет");
}

// The fields follow the order of header(). The index is stored from 0 and shown from 1, and the
// start is given in the PC's local time.
QStringList testRow(const TestHealth &test)
{
    const BlocksHealth &blocks = test.blocks;
    return {QString::number(test.testIndex + 1), test.begin.toLocalTime().toString(kTimeFormat),
            endCodeText(test.endCode), number(test.deliveredAh, 2), yesNo(test.completed),
            number(test.durationHours, 2), number(test.meanCurrentA, 2), QString::number(test.meanTemperatureC, 'f', 1),
            yesNo(test.temperatureMeasured), number(test.capacity25Ah, 2), number(test.ratedCapacityAh, 1),
            number(test.capacityPercent, 1), verdictText(test.verdict), yesNo(test.droppedSharply),
            numbers(blocks.ranking), numbers(blocks.weakBlocks),
            blocks.available ? QString::number(blocks.weakThresholdMv, 'f', 0) : QString(),
            blocks.available ? QString::number(blocks.meanVoltage, 'f', 3) : QString(),
            blocks.hottestKnown ? QString::number(blocks.hottestBlock) : QString(),
            blocks.hottestKnown ? QString::number(blocks.hottestAboveMean, 'f', 1) : QString(),
            healthGapTexts(test.gaps).join(QLatin1Char(' '))};
}

// Two fields a line, name and value. The slope needs just a fitted line, but the 80 % date and the
// within-a-year answer need a falling one; otherwise the name stays and the value is empty.
QString trendLines(const HealthTrend &trend)
{
    QString text = csvLine({QStringLiteral("Тренд, % в год"),
                            trend.hasLine ? QString::number(trend.slopePercentPerYear, 'f', 1) : QString()});
    text += csvLine({QStringLiteral("Ёмкость 80 %"), trend.falling ? monthYearText(trend.reaches80) : QString()});
    text += csvLine({QStringLiteral("Менее чем через год"), trend.falling ? yesNo(trend.reaches80WithinYear) : QString()});
    return text;
}

} // namespace

QByteArray buildHealthCsv(const ArchiveHealth &health)
{
    QString text = csvLine(header());
    for (const TestHealth &test : health.tests)
        text += csvLine(testRow(test));
    // The bare line end makes the empty line that sets the trend apart from the table.
    text += QStringLiteral("\r\n") + trendLines(health.trend);
    // The byte-order mark must come first in the output: spreadsheet programs use it to recognise
    // UTF-8, and without it the Cyrillic text may be misread.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}
