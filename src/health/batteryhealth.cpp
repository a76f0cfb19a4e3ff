/*
 * Judges battery tests by the capacity they delivered. measureTest turns one test's texts into
 * numbers, corrects the capacity to 25 °C, relates it to the rated one and examines the blocks,
 * recording what was lacking as gap flags. judge then gives a verdict, comparing with the nearest
 * earlier completed test that has a capacity percentage. assessArchive does this for the whole
 * list and fits a straight line through the completed tests to find when capacity reaches 80 %,
 * while assessTest does it for a single test without the trend.
 */
#include "health/batteryhealth.h"

#include "documents/controllernumber.h"

#include "documents/settingsdocument.h"

#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kReferenceTemperature = 25.0;
constexpr double kLongDischargeHours = 3.0;
constexpr double kLongDischargeCoefficient = 0.006;
constexpr double kShortDischargeCoefficient = 0.01;
// Verdict limits are in tenths of a percent, so 900 means 90.0 %. Comparing whole numbers keeps
// floating-point noise from deciding at a limit.
constexpr int kNormalTenths = 900;
constexpr int kAttentionTenths = 800;
constexpr int kSharpDropTenths = 100;
constexpr double kWeakShareOfMean = 0.02;
constexpr double kYearDays = 365.25;
constexpr double kDayMs = 24.0 * 3600.0 * 1000.0;
// Ten thousand years either way: far inside what a date's milliseconds can hold.
constexpr double kFarthestCrossingDays = 10000 * kYearDays;

// Integers of up to 15 digits, and the powers of ten up to 1e15, are held exactly by a double. A
// higher limit would break the single rounding finiteNumber depends on.
constexpr int kFastDigits = 15;
constexpr double kPowersOfTen[kFastDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A controller's text as a number only when it is one and finite: the assessment
// makes up no values.
std::optional<double> anyFiniteNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !qIsFinite(value))
        return std::nullopt;
    return value;
}

// The same for the controller's usual plain decimals ("-10.5", "12.34"), read without
// the general conversion: the archive holds hundreds of thousands of them. With at most
// 15 digits the quotient of two exact numbers is rounded once, as the general one rounds.
std::optional<double> finiteNumber(const QString &text)
{
    const QChar *chars = text.constData();
    const int size = text.size();
    int i = 0;
    bool negative = false;
    if (i < size && (chars[i] == QLatin1Char('-') || chars[i] == QLatin1Char('+')))
        negative = chars[i++] == QLatin1Char('-');
    qint64 mantissa = 0;
    int digits = 0;
    // -1 means no decimal point was seen yet; after the point it counts the digits. "-10.5" ends
    // with mantissa 105 and decimals 1, giving 105 / 10 and then the sign.
    int decimals = -1;
    for (; i < size; ++i) {
        const ushort code = chars[i].unicode();
        if (code >= '0' && code <= '9' && digits < kFastDigits) {
            mantissa = mantissa * 10 + (code - '0');
            ++digits;
            decimals += decimals >= 0 ? 1 : 0;
        } else if (code == '.' && decimals < 0) {
            decimals = 0;
        } else {
            // Exponents, blanks, a second point or a sixteenth digit all land here, and the whole
            // text is read again from its start.
            return anyFiniteNumber(text);
        }
    }
    if (digits == 0)
        return anyFiniteNumber(text);
    const double value = double(mantissa) / kPowersOfTen[std::max(0, decimals)];
    return negative ? -value : value;
}

std::optional<double> mean(const QVector<double> &values)
{
    if (values.isEmpty())
        return std::nullopt;
    return std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

int tenths(double percent)
{
    // A percentage that controllerInteger yields no value for counts as 0 tenths.
    return controllerInteger(percent * 10.0).value_or(0);
}

std::optional<double> deliveredCapacity(const TestData &test)
{
    // The summary's figure goes first; the last point's running capacity stands in when that text
    // is not a finite number.
    if (const auto capacity = finiteNumber(test.summ_capacity))
        return capacity;
    if (!test.points.isEmpty())
        return finiteNumber(test.points.constLast().summ_capacity);
    return std::nullopt;
}

std::optional<double> durationHours(const TestData &test)
{
    // Both sources are in seconds. The fallback can yield 0 hours, which measureTest flags and
    // measureCurrent refuses as a divisor.
    if (test.duration > 0)
        return test.duration / 3600.0;
    if (!test.points.isEmpty())
        return test.points.constLast().test_timer / 3600.0;
    return std::nullopt;
}

std::optional<double> meanDischargeCurrent(const TestData &test)
{
    QVector<double> currents;
    for (const PointData &point : test.points) {
        const auto current = finiteNumber(point.amperage);
        // Only discharge readings count, turned positive. Readings of -10, 0 and -12 A give a mean
        // of 11 A, so pauses and charging do not dilute it.
        if (current && *current < 0)
            currents.append(-*current);
    }
    return mean(currents);
}

QVector<double> pointTemperatures(const TestData &test)
{
    QVector<double> values;
    for (const PointData &point : test.points)
        if (const auto value = finiteNumber(point.temperature))
            values.append(*value);
    return values;
}

QVector<double> blockTemperatures(const TestData &test)
{
    QVector<double> values;
    for (const PointData &point : test.points)
        for (const UpkbData &reading : point.upkb)
            if (const auto value = finiteNumber(reading.block_temperature))
                values.append(*value);
    return values;
}

void measureCurrent(const TestData &test, TestHealth &health)
{
    health.meanCurrentA = meanDischargeCurrent(test);
    // Without usable current readings the mean follows from charge over time: 50 A·h in 5 h is 10
    // A.
    if (!health.meanCurrentA && health.deliveredAh && health.durationHours && *health.durationHours > 0)
        health.meanCurrentA = *health.deliveredAh / *health.durationHours;
    if (!health.meanCurrentA)
        health.gaps |= HealthGap::CurrentUnknown;
}

void measureTemperature(const TestData &test, TestHealth &health)
{
    auto temperature = mean(pointTemperatures(test));
    if (!temperature)
        temperature = mean(blockTemperatures(test));
    health.temperatureMeasured = temperature.has_value();
    // Assuming the reference temperature makes the correction factor exactly 1, so an unmeasured
    // temperature leaves the capacity unchanged.
    health.meanTemperatureC = temperature.value_or(kReferenceTemperature);
    if (!health.temperatureMeasured)
        health.gaps |= HealthGap::TemperatureNotMeasured;
}

void correctToReference(TestHealth &health)
{
    const double hours = health.durationHours.value_or(0.0);
    // A test of exactly 3 hours, or of unknown duration, takes the short-discharge coefficient.
    health.temperatureCoefficient = hours > kLongDischargeHours ? kLongDischargeCoefficient
                                                                 : kShortDischargeCoefficient;
    // A 5-hour test at 15 °C gives 1 - 0.006 × 10 = 0.94, so 47 A·h delivered counts as 50 A·h at
    // 25 °C.
    const double factor = 1.0 + health.temperatureCoefficient * (health.meanTemperatureC - kReferenceTemperature);
    // A zero or negative factor would give an infinite or negative capacity. Leaving capacity25Ah
    // unset also leaves the percentage unset, and so judge gives no verdict.
    if (factor <= 0.0) {
        health.gaps |= HealthGap::TemperatureImplausible;
        return;
    }
    if (health.deliveredAh)
        health.capacity25Ah = *health.deliveredAh / factor;
}

void relateToRated(const HealthInputs &inputs, TestHealth &health)
{
    if (inputs.ratedCapacityAh && qIsFinite(*inputs.ratedCapacityAh) && *inputs.ratedCapacityAh > 0)
        health.ratedCapacityAh = inputs.ratedCapacityAh;
    else
        health.gaps |= HealthGap::RatedCapacityUnknown;
    if (health.capacity25Ah && health.ratedCapacityAh)
        health.capacityPercent = tenths(*health.capacity25Ah / *health.ratedCapacityAh * 100.0) / 10.0;
}

// The number of blocks the test reads: the controller's figure, or the most readings
// a point carries when that figure wrapped to 0.
int blockCount(const TestData &test)
{
    // The figure is kept modulo 256, so a test of 256 blocks reports 0 here.
    if (test.blocks_nb > 0)
        return test.blocks_nb;
    int most = 0;
    for (const PointData &point : test.points)
        most = std::max(most, int(point.upkb.size()));
    return most;
}

QVector<double> blockVoltagesAt(const PointData &point, int blocks)
{
    QVector<double> voltages;
    // An empty list means the point is incomplete. A single missing or unreadable block rejects
    // the whole point, because the mean must cover the same blocks as the ranking.
    if (point.upkb.size() < blocks)
        return voltages;
    for (int i = 0; i < blocks; ++i) {
        const auto voltage = finiteNumber(point.upkb.at(i).block_voltage);
        if (!voltage)
            return {};
        voltages.append(*voltage);
    }
    return voltages;
}

// Compared in microvolts, so that a block exactly at the threshold is not weak whatever
// the rounding of its mean.
bool belowByMore(double deviationMv, double thresholdMv)
{
    // The comparison is strict: 40 mV below the mean with a 40 mV threshold is not weak.
    return std::llround(-deviationMv * 1000.0) > std::llround(thresholdMv * 1000.0);
}

void rankBlocks(BlocksHealth &blocks)
{
    // A copy is sorted, so blocks.blocks stays in block order while ranking and weakBlocks run
    // from the lowest voltage up. Equal voltages keep their block order.
    QVector<BlockEndVoltage> sorted = blocks.blocks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const BlockEndVoltage &a, const BlockEndVoltage &b) { return a.voltage < b.voltage; });
    for (const BlockEndVoltage &block : sorted) {
        blocks.ranking.append(block.block);
        if (block.weak)
            blocks.weakBlocks.append(block.block);
    }
}

void judgeEndVoltages(const QVector<double> &voltages, const HealthInputs &inputs, BlocksHealth &blocks)
{
    // Needs at least one voltage, since the mean of an empty list has no value; findEndVoltages
    // skips such points before calling.
    blocks.meanVoltage = *mean(voltages);
    blocks.thresholdFromSettings = inputs.blockVdownMv && qIsFinite(*inputs.blockVdownMv) && *inputs.blockVdownMv > 0;
    // Without a positive setting the threshold is 2 % of the mean in millivolts: 40 mV for a mean
    // of 2.0 V.
    blocks.weakThresholdMv = blocks.thresholdFromSettings ? *inputs.blockVdownMv
                                                          : kWeakShareOfMean * blocks.meanVoltage * 1000.0;
    for (int i = 0; i < voltages.size(); ++i) {
        BlockEndVoltage block;
        block.block = i + 1;
        block.voltage = voltages.at(i);
        block.deviationMv = (block.voltage - blocks.meanVoltage) * 1000.0;
        block.weak = belowByMore(block.deviationMv, blocks.weakThresholdMv);
        blocks.blocks.append(block);
    }
    rankBlocks(blocks);
}

void findEndVoltages(const TestData &test, int count, const HealthInputs &inputs, BlocksHealth &blocks)
{
    // Searching from the end finds the last point with every block readable, so a gap in the final
    // readings does not lose the end voltages.
    for (int p = test.points.size() - 1; p >= 0; --p) {
        const QVector<double> voltages = blockVoltagesAt(test.points.at(p), count);
        if (voltages.isEmpty())
            continue;
        blocks.available = true;
        blocks.pointIndex = p;
        judgeEndVoltages(voltages, inputs, blocks);
        return;
    }
}

// The hottest block reading of the whole test, and how far above the mean of the
// blocks it stood at its point.
void findHottest(const TestData &test, int count, BlocksHealth &blocks)
{
    for (const PointData &point : test.points) {
        double sum = 0;
        int readings = 0;
        int hottest = -1;
        double highest = 0;
        // Unlike the voltages, temperatures are also taken from points where some blocks are
        // missing.
        for (int i = 0; i < std::min(count, int(point.upkb.size())); ++i) {
            const auto value = finiteNumber(point.upkb.at(i).block_temperature);
            if (!value)
                continue;
            sum += *value;
            ++readings;
            if (hottest < 0 || *value > highest) {
                hottest = i;
                highest = *value;
            }
        }
        // A later point must be strictly hotter to replace the result, so on a tie the earliest
        // point stays.
        if (hottest < 0 || (blocks.hottestKnown && highest <= blocks.hottestTemperature))
            continue;
        blocks.hottestKnown = true;
        blocks.hottestBlock = hottest + 1;
        blocks.hottestTemperature = highest;
        // The mean includes the hottest block itself: readings of 30, 25 and 26 °C have a mean of
        // 27, so it stands 3 °C above.
        blocks.hottestAboveMean = highest - sum / readings;
    }
}

void assessBlocks(const TestData &test, const HealthInputs &inputs, TestHealth &health)
{
    // The same count serves both searches below, so block numbers mean the same in voltages and
    // temperatures.
    const int count = blockCount(test);
    if (count == 0) {
        health.gaps |= HealthGap::NoBlocks;
        return;
    }
    findEndVoltages(test, count, inputs, health.blocks);
    if (!health.blocks.available)
        health.gaps |= HealthGap::BlocksIncomplete;
    findHottest(test, count, health.blocks);
    if (!health.blocks.hottestKnown)
        health.gaps |= HealthGap::BlockTemperatureUnknown;
}

// Everything one test measures by itself, before it is compared with the tests before it.
TestHealth measureTest(const TestData &test, int index, const HealthInputs &inputs)
{
    TestHealth health;
    health.testIndex = index;
    health.begin = test.begin_datetime;
    health.endCode = test.end_code;
    health.completed = test.end_code == 0;
    if (test.points.isEmpty())
        health.gaps |= HealthGap::NoPoints;
    // The order from here on matters. measureCurrent needs the capacity and duration,
    // correctToReference the duration and temperature, and relateToRated the corrected capacity.
    health.deliveredAh = deliveredCapacity(test);
    if (!health.deliveredAh)
        health.gaps |= HealthGap::CapacityNotNumber;
    health.durationHours = durationHours(test);
    if (!health.durationHours || *health.durationHours <= 0)
        health.gaps |= HealthGap::DurationUnknown;
    measureCurrent(test, health);
    measureTemperature(test, health);
    correctToReference(health);
    relateToRated(inputs, health);
    assessBlocks(test, inputs, health);
    return health;
}

bool measuresCapacity(const TestHealth &health)
{
    return health.completed && health.capacityPercent.has_value();
}

HealthVerdict verdictByCapacity(int capacityTenths)
{
    // 900 tenths is still normal, 899 asks for attention, and 799 means replace.
    if (capacityTenths >= kNormalTenths)
        return HealthVerdict::Normal;
    if (capacityTenths >= kAttentionTenths)
        return HealthVerdict::Attention;
    return HealthVerdict::Replace;
}

// A test that did not reach the end voltage only shows that the battery holds at least
// what it gave: enough to call it normal, never enough to condemn it.
void judge(TestHealth &health, const TestHealth *previousCompleted)
{
    if (!health.capacityPercent)
        return;
    const int capacity = tenths(*health.capacityPercent);
    if (!health.completed) {
        if (capacity >= kNormalTenths)
            health.verdict = HealthVerdict::Normal;
        // Below 90 % an unfinished test leaves the verdict as it was and is not compared with the
        // previous one.
        return;
    }
    health.verdict = verdictByCapacity(capacity);
    if (!previousCompleted)
        return;
    health.previousCapacityPercent = previousCompleted->capacityPercent;
    // previousCompleted must have a percentage, which both callers ensure through
    // measuresCapacity. A fall from 105.0 to 95.0 % is exactly 100 tenths and not sharp; to 94.9 %
    // it is, and a normal verdict becomes attention.
    health.droppedSharply = tenths(*previousCompleted->capacityPercent) - capacity > kSharpDropTenths;
    if (health.droppedSharply && health.verdict == HealthVerdict::Normal)
        health.verdict = HealthVerdict::Attention;
}

double daysBetween(const QDateTime &from, const QDateTime &to)
{
    return from.msecsTo(to) / kDayMs;
}

void fitLine(HealthTrend &trend)
{
    const int n = trend.points.size();
    // The points must be sorted and not empty, so that the origin is the earliest test and day
    // counts are not negative.
    trend.origin = trend.points.constFirst().begin;
    double sumX = 0, sumY = 0;
    for (const TrendPoint &point : qAsConst(trend.points)) {
        sumX += daysBetween(trend.origin, point.begin);
        sumY += point.capacityPercent;
    }
    const double meanX = sumX / n, meanY = sumY / n;
    double sxx = 0, sxy = 0;
    for (const TrendPoint &point : qAsConst(trend.points)) {
        const double dx = daysBetween(trend.origin, point.begin) - meanX;
        sxx += dx * dx;
        sxy += dx * (point.capacityPercent - meanY);
    }
    // When all tests share one moment there is no spread in time to divide by, and hasLine stays
    // false.
    if (sxx <= 0)
        return;
    // Least squares around the means. From 100 % to 90 % a year later, the slope is -10 % per year
    // and originPercent is 100.
    const double slopePerDay = sxy / sxx;
    trend.hasLine = true;
    trend.slopePercentPerYear = slopePerDay * kYearDays;
    trend.originPercent = meanY - slopePerDay * meanX;
}

void findReaches80(HealthTrend &trend, const QDateTime &now)
{
    trend.falling = trend.slopePercentPerYear < 0;
    if (!trend.falling)
        return;
    // Only a falling line gets here, so the divisor is not zero. A line from 100 % at -10 % per
    // year gives (80 - 100) / -10 = 2 years, or 730.5 days after the origin.
    const double days = (80.0 - trend.originPercent) / trend.slopePercentPerYear * kYearDays;
    // A line so nearly flat that it meets 80 % beyond any calendar gives no month for it.
    if (!std::isfinite(days) || std::abs(days) > kFarthestCrossingDays) {
        // A negative count means the line already lay below 80 % at its origin, so the crossing is
        // past even though it has no date.
        trend.reached80 = days < 0;
        return;
    }
    const QDateTime crossing = trend.origin.addMSecs(static_cast<qint64>(days * kDayMs));
    trend.reaches80 = crossing.date();
    const QDateTime from = now.isValid() ? now : QDateTime::currentDateTime();
    // Also true when the crossing has already passed, because the day count is then negative.
    trend.reaches80WithinYear = daysBetween(from, crossing) < kYearDays;
    trend.reached80 = crossing < from;
}

} // namespace

double HealthTrend::percentAt(const QDateTime &moment) const
{
    // 0 here means "no line" and not an empty battery, so callers check hasLine first. With a line
    // the result is not limited and can leave the range from 0 to 100.
    if (!hasLine)
        return 0.0;
    return originPercent + slopePercentPerYear * daysBetween(origin, moment) / kYearDays;
}

TestHealth assessTest(const QVector<TestData> &tests, int index, const HealthInputs &inputs)
{
    if (index < 0 || index >= tests.size())
        return TestHealth();
    TestHealth health = measureTest(tests.at(index), index, inputs);
    for (int i = index - 1; i >= 0; --i) {
        // Tests with a nonzero end code are skipped before measuring, since they could not serve
        // as the reference anyway.
        if (tests.at(i).end_code != 0)
            continue;
        const TestHealth previous = measureTest(tests.at(i), i, inputs);
        if (measuresCapacity(previous)) {
            judge(health, &previous);
            return health;
        }
    }
    judge(health, nullptr);
    return health;
}

ArchiveHealth assessArchive(const QVector<TestData> &tests, const HealthInputs &inputs)
{
    ArchiveHealth archive;
    archive.tests.reserve(tests.size());
    int previousCompleted = -1;
    for (int i = 0; i < tests.size(); ++i) {
        TestHealth health = measureTest(tests.at(i), i, inputs);
        // The address is used only during this call, before the append below. Keeping the index
        // between rounds spares measuring earlier tests again, as assessTest has to.
        judge(health, previousCompleted >= 0 ? &archive.tests.at(previousCompleted) : nullptr);
        if (measuresCapacity(health))
            previousCompleted = i;
        // Every test is appended, even one with gaps, so positions here match those in the input
        // list.
        archive.tests.append(health);
    }
    archive.trend = healthTrend(archive.tests, inputs.now);
    return archive;
}

HealthTrend healthTrend(const QVector<TestHealth> &tests, const QDateTime &now)
{
    HealthTrend trend;
    for (const TestHealth &health : tests)
        if (measuresCapacity(health) && health.begin.isValid())
            trend.points.append(TrendPoint{health.testIndex, health.begin, *health.capacityPercent});
    // The archive's order is not relied on for time; fitLine takes the first point as its origin.
    std::stable_sort(trend.points.begin(), trend.points.end(),
                     [](const TrendPoint &a, const TrendPoint &b) { return a.begin < b.begin; });
    // With fewer than two points the trend still carries them, but no line.
    if (trend.points.size() < 2)
        return trend;
    fitLine(trend);
    if (trend.hasLine)
        findReaches80(trend, now);
    return trend;
}

HealthInputs healthInputsFromSettings(const SettingsDocument &settings)
{
    HealthInputs inputs;
    const auto capacity = finiteNumber(settings.value(SettingsParamId::BatteryGrpCapacity));
    // A zero, negative or unreadable setting stays unset, so relateToRated reports the gap instead
    // of dividing by it.
    if (capacity && *capacity > 0)
        inputs.ratedCapacityAh = capacity;
    const auto vdown = finiteNumber(settings.value(SettingsParamId::BatblockVdown));
    // Left unset, judgeEndVoltages falls back to its share of the mean voltage.
    if (vdown && *vdown > 0)
        inputs.blockVdownMv = vdown;
    return inputs;
}
