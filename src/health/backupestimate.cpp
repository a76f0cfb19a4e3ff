/*
 * Turns an archive of battery tests into a backup time with a low and a high bound. The
 * constructor does the costly part once: it assesses the archive, picks the reference test, keeps
 * its discharge curve and, where two tests allow it, measures Peukert's exponent. estimate() then
 * only reads that state, scaling the test's capacity at 25 °C by age, temperature and load before
 * taking off the charge already used. When no test is usable, the result carries the gap and no
 * time.
 */
#include "health/backupestimate.h"

#include "health/batteryhealth.h"

#include <QtNumeric>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kReferenceTemperature = 25.0;
// Any rated capacity gives the same trend ratios; one is taken when the settings were not read.
constexpr double kStandInRatedAh = 100.0;
// Two tests tell Peukert's exponent only when their currents differ this much.
constexpr double kDistinctCurrents = 1.2;
constexpr double kLowestMeasuredExponent = 1.0;
constexpr double kHighestMeasuredExponent = 1.5;
constexpr double kMeasuredExponentSpread = 0.03;
// What the test itself and the load's ripple leave uncertain, relative.
constexpr double kBaseUncertainty = 0.05;
// A battery temperature not measured may stand this far from the test's, °C.
constexpr double kUnknownTemperatureSpread = 10.0;
// The state of charge read off the curve at another current is less sure the further off.
constexpr double kCurveChargeUncertainty = 0.10;
constexpr double kCurveChargePerLogCurrent = 0.25;
constexpr double kUnknownChargeUncertainty = 0.20;
constexpr double kLowestAgeFactor = 0.2;
constexpr double kHighestAgeFactor = 1.2;
constexpr double kLowestTemperatureFactor = 0.05;
constexpr double kSmallestLoadA = 0.05;

std::optional<double> finite(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !qIsFinite(value))
        return std::nullopt;
    return value;
}

// These conditions are what later code relies on: the capacity and the current are divisors and go
// into logarithms, so both must be present and above zero.
bool usable(const TestHealth &test)
{
    return test.completed && test.capacity25Ah && *test.capacity25Ah > 0 && test.meanCurrentA
           && *test.meanCurrentA > 0;
}

double square(double value)
{
    return value * value;
}

} // namespace

BackupEstimate::BackupEstimate(const QVector<TestData> &tests, const HealthInputs &inputs)
{
    HealthInputs assessed = inputs;
    if (!assessed.ratedCapacityAh)
        assessed.ratedCapacityAh = kStandInRatedAh;
    m_health = assessArchive(tests, assessed);
    // chooseTest has to run first: it sets m_gap, which available() reads, and m_test, which
    // measurePeukert uses as an index without checking it.
    chooseTest(tests);
    if (available())
        measurePeukert();
}

// The newest test that reached the end voltage; one that lacks its capacity or current
// is named as such rather than passed over for an older one.
void BackupEstimate::chooseTest(const QVector<TestData> &tests)
{
    for (int i = 0; i < m_health.tests.size(); ++i) {
        const TestHealth &test = m_health.tests.at(i);
        if (!test.completed)
            continue;
        // Written as "not earlier", so of two tests with the same begin the later one in the
        // archive wins.
        if (m_test < 0 || !(test.begin < m_health.tests.at(m_test).begin))
            m_test = i;
    }
    if (m_test < 0)
        return;
    const TestHealth &chosen = m_health.tests.at(m_test);
    if (!usable(chosen)) {
        m_gap = BackupGap::TestUnusable;
        return;
    }
    m_gap = BackupGap::None;
    // Dereferenced without a check because a usable test has capacity25Ah, and that is only
    // computed from a present deliveredAh.
    m_deliveredAh = *chosen.deliveredAh;
    double lowest = 0;
    for (const PointData &point : tests.at(chosen.testIndex).points) {
        const auto taken = finite(point.summ_capacity);
        const auto voltage = finite(point.voltage);
        if (!taken || !voltage)
            continue;
        // The running minimum keeps the curve from rising, which the search in
        // chargeTakenFromVoltage needs. Readings of 50, 48 and 49 V are stored as 50, 48 and 48.
        lowest = m_curve.isEmpty() ? *voltage : std::min(lowest, *voltage);
        m_curve.append(QPointF(*taken, lowest));
    }
}

// Two completed tests at clearly different currents, each carried to the same age by
// the trend, tell how much this battery's capacity falls with the current.
void BackupEstimate::measurePeukert()
{
    const TestHealth &latest = m_health.tests.at(m_test);
    for (int i = m_health.tests.size() - 1; i >= 0; --i) {
        const TestHealth &other = m_health.tests.at(i);
        if (i == m_test || !usable(other))
            continue;
        const double currents = *latest.meanCurrentA / *other.meanCurrentA;
        // Besides demanding a clear difference, this keeps currents away from 1, where its
        // logarithm would be a zero divisor.
        if (currents < kDistinctCurrents && currents > 1.0 / kDistinctCurrents)
            continue;
        double otherAh = *other.capacity25Ah;
        const HealthTrend &trend = m_health.trend;
        if (trend.hasLine && trend.percentAt(other.begin) > 0)
            otherAh *= trend.percentAt(latest.begin) / trend.percentAt(other.begin);
        // With 90 A·h at 20 A now and 100 A·h at 10 A before, currents is 2 and the exponent is 1
        // + ln(1.111) / ln(2), about 1.15. A result that is not finite fails the range test below.
        const double exponent = 1.0 + std::log(otherAh / *latest.capacity25Ah) / std::log(currents);
        if (exponent >= kLowestMeasuredExponent && exponent <= kHighestMeasuredExponent) {
            m_peukert = exponent;
            m_peukertMeasured = true;
        }
        // The first test with a distinct current decides, counting back from the archive's end. If
        // its exponent is out of range, the default stays and no older test is tried.
        return;
    }
}

double BackupEstimate::ageFactor(const QDateTime &now) const
{
    const HealthTrend &trend = m_health.trend;
    const QDateTime begin = m_health.tests.at(m_test).begin;
    if (!trend.hasLine || !begin.isValid() || trend.percentAt(begin) <= 0)
        return 1.0;
    const QDateTime moment = now.isValid() ? now : QDateTime::currentDateTime();
    // The trend is not carried backwards, so a clock standing before the test leaves its capacity
    // as measured.
    if (moment <= begin)
        return 1.0;
    return std::clamp(trend.percentAt(moment) / trend.percentAt(begin), kLowestAgeFactor, kHighestAgeFactor);
}

// Where the voltage stands on the test's curve: the ampere-hours the test had taken
// when its voltage fell to this one.
double BackupEstimate::chargeTakenFromVoltage(double voltage) const
{
    if (m_curve.isEmpty())
        return 0.0;
    if (voltage >= m_curve.constFirst().y())
        return m_curve.constFirst().x();
    for (int i = 1; i < m_curve.size(); ++i) {
        const QPointF &before = m_curve.at(i - 1);
        const QPointF &after = m_curve.at(i);
        // Earlier segments all ended above this voltage, so the first one whose end is not above
        // it contains it. From (10 A·h, 50 V) to (20 A·h, 48 V), a voltage of 48.8 V gives a share
        // of 0.6 and 16 A·h.
        if (voltage < after.y())
            continue;
        const double span = before.y() - after.y();
        const double share = span > 0 ? (before.y() - voltage) / span : 1.0;
        return before.x() + share * (after.x() - before.x());
    }
    // Below the whole curve, at least the full delivered charge counts as taken, so the caller
    // arrives at an empty battery.
    return std::max(m_deliveredAh, m_curve.constLast().x());
}

BackupResult BackupEstimate::describeTest() const
{
    BackupResult result;
    result.gap = m_gap;
    // An unusable test still gets described below, with 0 for a missing current or capacity, so
    // the result can say which test was at fault.
    if (m_test < 0)
        return result;
    const TestHealth &test = m_health.tests.at(m_test);
    result.testIndex = test.testIndex;
    result.testBegin = test.begin;
    result.testCurrentA = test.meanCurrentA.value_or(0.0);
    result.testCapacity25Ah = test.capacity25Ah.value_or(0.0);
    result.testTemperatureC = test.meanTemperatureC;
    result.curve = QVector<QPointF>(m_curve.cbegin(), m_curve.cend());
    result.peukertExponent = m_peukert;
    result.peukertMeasured = m_peukertMeasured;
    return result;
}

BackupResult BackupEstimate::estimate(const BackupConditions &conditions) const
{
    BackupResult result = describeTest();
    if (!available())
        return result;
    const TestHealth &test = m_health.tests.at(m_test);

    double load = result.testCurrentA;
    result.basis = BackupBasis::TestCurrent;
    if (conditions.discharging) {
        // Discharge current is negative, so -12 A is a load of 12 A. A charging or almost zero
        // current fails the same comparison, which also keeps a tiny load out of the divisions
        // below.
        if (!conditions.currentA || !qIsFinite(*conditions.currentA) || -*conditions.currentA < kSmallestLoadA) {
            result.gap = BackupGap::NoLoad;
            return result;
        }
        load = -*conditions.currentA;
        result.basis = BackupBasis::PresentCurrent;
    } else if (conditions.lastFailureLoadA && qIsFinite(*conditions.lastFailureLoadA)
               && *conditions.lastFailureLoadA >= kSmallestLoadA) {
        load = *conditions.lastFailureLoadA;
        result.basis = BackupBasis::LastMainsFailureLoad;
    }
    result.loadA = load;

    const bool temperatureKnown = conditions.temperatureC && qIsFinite(*conditions.temperatureC);
    const double temperature = temperatureKnown ? *conditions.temperatureC : test.meanTemperatureC;
    const double lambda = test.temperatureCoefficient;
    // At 10 °C and a coefficient of 0.006 the factor is 0.91. The floor keeps the capacity above
    // zero in extreme cold, since it is divided by later.
    const double temperatureFactor
        = std::max(kLowestTemperatureFactor, 1.0 + lambda * (temperature - kReferenceTemperature));
    result.ageFactor = ageFactor(conditions.now);
    const double at25Today = *test.capacity25Ah * result.ageFactor * temperatureFactor;
    // Peukert's law relative to the test: at half the test's current and an exponent of 1.15, the
    // capacity grows by 2^0.15, about 11 %.
    auto fullAt = [&](double exponent) { return at25Today * std::pow(result.testCurrentA / load, exponent - 1.0); };
    result.fullCapacityAh = fullAt(m_peukert);

    // The share of a full battery still in it.
    double remaining = 1.0;
    double chargeUncertainty = 0.0;
    if (conditions.discharging) {
        // A counted charge is preferred to one read from the voltage. With neither, the battery is
        // taken as full and the uncertainty is widened instead.
        if (conditions.takenAh && qIsFinite(*conditions.takenAh)) {
            remaining = 1.0 - std::max(0.0, *conditions.takenAh) / result.fullCapacityAh;
        } else if (conditions.voltageV && qIsFinite(*conditions.voltageV) && m_deliveredAh > 0) {
            // The divisor is what the test itself delivered, not fullCapacityAh, because the
            // curve's ampere-hours belong to the test's conditions.
            remaining = 1.0 - chargeTakenFromVoltage(*conditions.voltageV) / m_deliveredAh;
            result.chargeFromVoltage = true;
            chargeUncertainty = kCurveChargeUncertainty
                                + kCurveChargePerLogCurrent * std::abs(std::log(load / result.testCurrentA));
        } else {
            chargeUncertainty = kUnknownChargeUncertainty;
        }
    }
    remaining = std::clamp(remaining, 0.0, 1.0);
    // The percentage stays unset when the charge is unknown, and also when it was read from the
    // curve at a load about 1.5 times above or below the test's current. The time is still
    // computed from it.
    if (chargeUncertainty < kUnknownChargeUncertainty)
        result.chargePercent = remaining * 100.0;

    auto secondsAt = [&](double exponent) { return fullAt(exponent) * remaining / load * 3600.0; };
    result.seconds = secondsAt(m_peukert);
    const double low = m_peukertMeasured ? m_peukert - kMeasuredExponentSpread : kLowPeukertExponent;
    const double high = m_peukertMeasured ? m_peukert + kMeasuredExponentSpread : kHighPeukertExponent;
    // Independent errors add as squares. With an unmeasured temperature, a coefficient of 0.006
    // and no ageing or charge error, it is the root of 0.05² + 0.06², about 0.08.
    const double uncertainty = std::sqrt(square(kBaseUncertainty)
                                         + square(temperatureKnown ? 0.0 : lambda * kUnknownTemperatureSpread)
                                         + square((1.0 - result.ageFactor) / 2.0) + square(chargeUncertainty));
    // All three times are compared because a higher exponent lengthens the time below the test's
    // current and shortens it above.
    result.lowSeconds = std::min({result.seconds, secondsAt(low), secondsAt(high)}) * std::max(0.0, 1.0 - uncertainty);
    result.highSeconds = std::max({result.seconds, secondsAt(low), secondsAt(high)}) * (1.0 + uncertainty);
    result.available = true;
    return result;
}
