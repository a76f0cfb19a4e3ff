/*
 * Puts the assessment into Russian phrases for display: verdict, capacities, gaps, trend and float
 * drift. The functions hold no state and judge nothing; they choose the wording from flags and
 * values already worked out. Where there is nothing to tell, the capacity and month texts give a
 * dash to fill their place, while the trend and drift sentences come back empty so that a caller
 * can leave them out.
 */
#include "health/healthtexts.h"

#include "health/blockdrift.h"
#include "health/healthgap.h"
#include "health/healthtrend.h"

namespace {

QString amperHours(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral(" Ач");
}

} // namespace

QString verdictText(HealthVerdict verdict)
{
    switch (verdict) {
    case HealthVerdict::Normal:
        return QStringLiteral("Норма");
    case HealthVerdict::Attention:
        return QStringLiteral("Требует внимания");
    case HealthVerdict::Replace:
        return QStringLiteral("Замена");
    // Shares the final return, so a value outside the enum also reads as not assessed.
    case HealthVerdict::NotAssessed:
        break;
    }
    return QStringLiteral("Нет оценки");
}

// A test that was cut short proves at least the charge it delivered, so the figure gets "≥" and
// the reason in brackets.
QString deliveredCapacityText(const TestHealth &health)
{
    if (!health.deliveredAh)
        return QStringLiteral("—");
    if (health.isLowerBound())
        return QStringLiteral("≥ ") + amperHours(*health.deliveredAh) + QStringLiteral(" (тест не завершён)");
    return amperHours(*health.deliveredAh);
}

// Marks a lower bound as the delivered capacity does, but without the reason: 78.46 from an
// unfinished test gives "≥ 78.5 %".
QString capacityPercentText(const TestHealth &health)
{
    if (!health.capacityPercent)
        return QStringLiteral("—");
    const QString percent = QString::number(*health.capacityPercent, 'f', 1) + QStringLiteral(" %");
    return health.isLowerBound() ? QStringLiteral("≥ ") + percent : percent;
}

QStringList healthGapTexts(quint32 gaps)
{
    // The order of this table is the order of the sentences. Gaps of 18, which is 2 + 16, give the
    // capacity sentence and then the one on the assumed 25 °C; gaps of 0 give an empty list. A new
    // flag needs an entry here, or it goes unmentioned.
    static const QVector<QPair<quint32, const char *>> texts = {
        {HealthGap::NoPoints, "В тесте нет точек."},
        {HealthGap::CapacityNotNumber, "Ёмкость теста не является числом."},
        {HealthGap::DurationUnknown, "Длительность теста неизвестна."},
        {HealthGap::CurrentUnknown, "Разрядный ток неизвестен."},
        {HealthGap::TemperatureNotMeasured, "Температура не измерялась, принято 25 °C."},
        {HealthGap::TemperatureImplausible, "Температура вне пределов приведения к 25 °C."},
        {HealthGap::RatedCapacityUnknown, "Номинальная ёмкость неизвестна."},
        {HealthGap::NoBlocks, "Блоки в тесте не измерялись."},
        {HealthGap::BlocksIncomplete, "Нет точки с показаниями всех блоков."},
        {HealthGap::BlockTemperatureUnknown, "Температура блоков не измерялась."},
    };
    QStringList result;
    for (const auto &entry : texts)
        if (gaps & entry.first)
            result << QString::fromUtf8(entry.second);
    return result;
}

QString monthYearText(const QDate &date)
{
    static const char *const months[] = {"январь", "февраль", "март", "апрель", "май", "июнь",
                                         "июль", "август", "сентябрь", "октябрь", "ноябрь", "декабрь"};
    // Must come before the lookup: an invalid date has month 0, which would index the array at -1.
    if (!date.isValid())
        return QStringLiteral("—");
    return QString::fromUtf8(months[date.month() - 1]) + QLatin1Char(' ') + QString::number(date.year());
}

QString reaches80Text(const HealthTrend &trend)
{
    // Without a falling trend there is no date to tell.
    if (!trend.falling)
        return QString();
    const QString month = monthYearText(trend.reaches80);
    // A level already reached is worded as past and returns first, so the "within a year" warning
    // is added to a coming date alone.
    if (trend.reached80)
        return QStringLiteral("ёмкость 80 % по тренду достигнута: %1").arg(month);
    return QStringLiteral("ёмкость 80 % ожидается: %1").arg(month)
           + (trend.reaches80WithinYear ? QStringLiteral(" — менее чем через год") : QString());
}

// Gives a sentence for the two flagged states and an empty string for the rest. The threshold is
// passed in because the block's result doesn't hold it.
QString floatDriftText(const BlockDrift &drift, double thresholdMv)
{
    const QString dateFormat = QStringLiteral("dd.MM.yyyy");
    // The sign is dropped from the number since the words for below and above carry it: -62.4 mV
    // reads as 62 below the mean. Each arg() fills the lowest marker left, so the calls must keep
    // the order of the markers.
    if (drift.state == BlockDrift::State::Beyond)
        return QStringLiteral("Блок %1: на подзаряде %2 среднего на %3 мВ (порог %4 мВ) с %5")
            .arg(drift.block)
            .arg(drift.direction == BlockDrift::Direction::Below ? QStringLiteral("ниже") : QStringLiteral("выше"))
            .arg(qRound(qAbs(drift.deviationMv.value_or(0))))
            .arg(qRound(thresholdMv))
            .arg(drift.since.toString(dateFormat));
    // The weekly rate is given as a size without direction: -3.5 mV a week is shown as 4.
    if (drift.state == BlockDrift::State::Approaching)
        return QStringLiteral("Блок %1: отклонение растёт на %2 мВ в неделю, порог будет достигнут около %3")
            .arg(drift.block)
            .arg(qRound(qAbs(drift.trendMvPerWeek.value_or(0))))
            .arg(drift.expected.toString(dateFormat));
    return QString();
}

// The counterpart for a block that is no longer flagged; it needs just the number, as no deviation
// is quoted.
QString floatDriftClearedText(int block)
{
    return QStringLiteral("Блок %1: напряжение на подзаряде снова в пределах порога").arg(block);
}
