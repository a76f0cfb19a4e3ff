#include "plantmodel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxPoints = 255;          // the archive's limit per test
constexpr int kMaxArchivedTests = 20;    // the controller forgets older tests
// A battery settles to a new load over tens of seconds, not at once.
constexpr double kVoltageTimeConstant = 30.0;
constexpr double kCurrentTimeConstant = 2.0;
constexpr double kThermalTimeConstant = 900.0;
constexpr double kBlockDeviationAlarm = 0.4;  // volts off the block mean

// First-order settling, exact for any span: the plant takes the same course whether its
// time comes in many short steps or, after the simulator was kept waiting, in a few long ones.
double approach(double value, double target, double seconds, double timeConstant)
{
    return target + (value - target) * std::exp(-seconds / timeConstant);
}

constexpr double kLowestHealth = 0.2;
// Peukert's law is stated against the ten-hour current; below a hundredth of that it stops.
constexpr double kTenHourRate = 0.1;
constexpr double kSmallestRate = 0.001;
constexpr double kLowestTemperatureShare = 0.05;
constexpr double kReferenceTemperature = 25.0;

// How far a cell's voltage under load has fallen at this depth of discharge, steeply near the end.
double loadedSag(double depth)
{
    return 0.17 * depth + 0.35 * std::pow(depth, 6);
}

} // namespace

PlantModel::PlantModel(const PlantParameters &parameters)
    : m_parameters(parameters), m_random(parameters.seed)
{
    m_parameters.blocks = std::max(1, m_parameters.blocks);
    m_voltage = m_parameters.floatVoltage;
    m_current = 0.2;
    m_temperature = m_parameters.ambientTemperature;
    m_pointInterval = std::max(1, m_parameters.pointIntervalSeconds);
    m_parameters.stateOfHealth = std::clamp(m_parameters.stateOfHealth, kLowestHealth, 1.0);
    if (m_parameters.weakBlock > m_parameters.blocks)
        m_parameters.weakBlock = 0;
    if (m_parameters.driftBlock > m_parameters.blocks)
        m_parameters.driftBlock = 0;

    // Every block ages a little differently; the seed makes a plant reproducible.
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    m_blocks.resize(m_parameters.blocks);
    for (Block &block : m_blocks) {
        block.resistanceFactor = 1.0 + 0.15 * spread(m_random);
        block.voltageOffset = 0.03 * spread(m_random);
        block.temperatureOffset = 0.8 * spread(m_random);
        block.temperatureGain = 1.05 + 0.25 * spread(m_random);
    }
    updateBlocks();
}

void PlantModel::applyParameters(const PlantParameters &parameters)
{
    const int blocks = m_parameters.blocks;
    const int weakBlock = m_parameters.weakBlock;
    const int driftBlock = m_parameters.driftBlock;
    const double drift = m_parameters.driftMvPerDay;
    const double health = m_parameters.stateOfHealth;
    m_parameters = parameters;
    m_parameters.blocks = blocks;  // the blocks are wired, not configured
    m_parameters.weakBlock = weakBlock;
    m_parameters.driftBlock = driftBlock;
    m_parameters.driftMvPerDay = drift;
    m_parameters.stateOfHealth = health;  // the battery ages, no setting changes that
}

void PlantModel::setContactorClosed(bool closed)
{
    m_contactorClosed = closed;
}

void PlantModel::advance(double seconds, qint64 stampMs)
{
    while (seconds > 1e-9) {
        const double span = std::min(seconds, 1.0);
        seconds -= span;
        step(span, stampMs - static_cast<qint64>(seconds * 1000.0));
    }
}

void PlantModel::step(double seconds, qint64 stampMs)
{
    m_plantSeconds += seconds;
    if (m_phase == Phase::Charging) {
        m_phaseSeconds += seconds;
        if (m_phaseSeconds >= m_parameters.chargeSeconds)
            beginDischarge(stampMs);
    }
    updateCurrent(seconds);
    updateVoltage(seconds);
    updateTemperatures(seconds);
    updateBlocks();
    updateMode();
    followTest(seconds, stampMs);
}

// Depth against the charge the battery can give now, so that an aged, a cold or a
// heavily loaded battery empties sooner.
double PlantModel::depthOfDischarge() const
{
    return m_dischargedAh / availableCapacity();
}

double PlantModel::availableCapacity() const
{
    const double rated = m_parameters.capacityAh;
    double capacity = rated * m_parameters.stateOfHealth
                      * std::max(kLowestTemperatureShare,
                                 1.0 + m_parameters.capacityPerDegree * (m_temperature - kReferenceTemperature));
    if (m_current < 0 && m_parameters.peukertExponent != 1.0) {
        const double current = std::max(-m_current, kSmallestRate * rated);
        capacity *= std::pow(kTenHourRate * rated / current, m_parameters.peukertExponent - 1.0);
    }
    return capacity;
}

double PlantModel::dischargeLoad() const
{
    if (m_phase != Phase::Discharging && m_parameters.failureLoadCurrent > 0)
        return m_parameters.failureLoadCurrent;
    return m_parameters.loadCurrent;
}

// A weak block holds less than the others: deeper into the discharge its cells fall
// further below theirs, and more so the emptier the battery.
double PlantModel::weakCellSag() const
{
    if (m_parameters.weakBlock == 0)
        return 0.0;
    const double depth = std::min(1.0, depthOfDischarge());
    return m_parameters.weakBlockSag * depth * depth;
}

double PlantModel::openCircuitCellVoltage() const
{
    return 2.12 - 0.12 * depthOfDischarge();
}

// The battery current the plant is driven to: negative while the battery carries the load.
double PlantModel::targetCurrent() const
{
    const double capacity = m_parameters.capacityAh;
    const double limit = m_parameters.chargeLimit * capacity;
    if (!m_contactorClosed)
        return 0.0;
    if (m_phase == Phase::Discharging || m_mainsFailed)
        return -dischargeLoad();
    if (m_phase == Phase::Charging) {
        // The charge before the test: full limit, tapering as the stage goes on.
        const double tau = std::max(1.0, m_parameters.chargeSeconds / 3.0);
        return 0.5 + limit * std::exp(-m_phaseSeconds / tau);
    }
    // Recharge of what is missing, limited, tapering to the float trickle.
    const double recharge = std::min(limit, 0.3 + 0.5 * m_dischargedAh);
    return m_equalizing ? recharge + 0.6 : recharge;
}

void PlantModel::updateCurrent(double seconds)
{
    const double target = targetCurrent();
    // Once the rectifier carries the load again (a test over, the mains back) the battery
    // stops giving current at once; only its charge current builds up over seconds.
    if (target >= 0.0)
        m_current = std::max(m_current, 0.0);
    m_current = approach(m_current, target, seconds, kCurrentTimeConstant);
    if (target > 0.0)
        m_current = std::max(0.0, m_current + noise(0.02 + 0.002 * target));
    else if (target < 0.0)
        m_current += noise(0.02 + 0.002 * -target);
    else
        m_current = 0.0;
    m_dischargedAh -= m_current * seconds / 3600.0;
    m_dischargedAh = std::clamp(m_dischargedAh, 0.0, 1.2 * m_parameters.capacityAh);
}

void PlantModel::updateVoltage(double seconds)
{
    const int cells = m_parameters.cells;
    const double rate = std::abs(m_current) / m_parameters.capacityAh;
    double target = 0;
    if (!m_contactorClosed) {
        target = cells * openCircuitCellVoltage();
    } else if (m_current < 0) {
        // Under load the cell voltage sags with the rate and falls steeply near the end.
        target = cells * (2.10 - 0.6 * rate - loadedSag(depthOfDischarge()) - weakCellSag() / m_blocks.size());
    } else {
        double setpoint = m_parameters.floatVoltage;
        if (m_phase == Phase::Charging)
            setpoint = m_parameters.boostVoltage;
        else if (m_equalizing)
            setpoint = m_parameters.equalVoltage;
        // The rectifier holds its set voltage; only while the charge current is at its
        // limit does the battery hold the voltage below it.
        const double limit = m_parameters.chargeLimit * m_parameters.capacityAh;
        const bool currentLimited = m_phase == Phase::Idle && targetCurrent() >= limit - 1e-6;
        target = currentLimited ? std::min(setpoint, cells * (openCircuitCellVoltage() + 0.9 * rate))
                                : setpoint;
    }
    m_voltage = approach(m_voltage, target, seconds, kVoltageTimeConstant) + noise(0.004);
}

void PlantModel::updateTemperatures(double seconds)
{
    const double rate = std::abs(m_current) / m_parameters.capacityAh;
    double target = m_parameters.ambientTemperature + 6.0 * rate;
    if (m_current < 0)
        target += 3.0 * depthOfDischarge();
    m_temperature = approach(m_temperature, target, seconds, kThermalTimeConstant);
}

// Block voltages share the battery voltage; a block with more internal resistance sags
// more under load and rises more on charge, so the blocks drift apart as a test goes on.
void PlantModel::updateBlocks()
{
    const double rate = m_current / m_parameters.capacityAh;
    const double dod = depthOfDischarge();
    const double stress = m_current < 0 ? -(0.4 * -rate + 0.2 * dod * dod) : 0.2 * rate;
    const double share = m_voltage / m_blocks.size();
    QVector<double> weights(m_blocks.size());
    double sum = 0;
    for (int i = 0; i < m_blocks.size(); ++i) {
        const Block &block = m_blocks[i];
        weights[i] = 1.0 + block.voltageOffset / std::max(1.0, share)
                     + (block.resistanceFactor - 1.0) * stress;
        if (m_current < 0 && i + 1 == m_parameters.weakBlock)
            weights[i] *= 1.0 - weakCellSag() / (2.10 - loadedSag(dod));
        sum += weights[i];
    }
    const double heat = m_temperature - m_parameters.ambientTemperature;
    for (int i = 0; i < m_blocks.size(); ++i) {
        Block &block = m_blocks[i];
        block.voltage = m_voltage * weights[i] / sum + noise(0.002);
        block.temperature = m_temperature + block.temperatureOffset + block.temperatureGain * heat
                            + noise(0.02);
    }
    driftBlock();
    for (Block &block : m_blocks)
        block.state = std::abs(block.voltage - share) > kBlockDeviationAlarm ? 1 : 0;
}

// A block going bad floats away from the others day by day; the charger holds the
// battery's voltage, so the others share the difference and the mean stays.
void PlantModel::driftBlock()
{
    const int drifting = m_parameters.driftBlock;
    if (drifting < 1 || m_blocks.size() < 2)
        return;
    const double shift = m_parameters.driftMvPerDay / 1000.0 * m_plantSeconds / 86400.0;
    for (int i = 0; i < m_blocks.size(); ++i)
        m_blocks[i].voltage += i + 1 == drifting ? shift : -shift / (m_blocks.size() - 1);
}

void PlantModel::updateMode()
{
    if (!m_contactorClosed)
        m_mode = Disconnected;
    else if (m_current < -0.5)
        m_mode = Discharge;
    else if (m_phase == Phase::Charging)
        m_mode = Charge;
    else if (m_equalizing)
        m_mode = Equalizing;
    else if (m_dischargedAh > 1.0)
        m_mode = Charge;
    else
        m_mode = Float;
}

void PlantModel::followTest(double seconds, qint64 stampMs)
{
    if (m_phase != Phase::Discharging)
        return;
    m_testSeconds += seconds;
    if (m_current < 0)
        m_testCapacityAh += -m_current * seconds / 3600.0;
    if (!m_contactorClosed) {
        finishTest(Finished, BatteryDisconnected, stampMs);
        return;
    }
    if (m_voltage <= m_parameters.testEndVoltage) {
        finishTest(Finished, Success, stampMs);
        return;
    }
    if (m_testSeconds >= m_parameters.maxTestSeconds) {
        finishTest(Finished, Timeout, stampMs);
        return;
    }
    if (m_testSeconds >= m_nextPointSeconds)
        recordPoint(stampMs);
}

bool PlantModel::startTest(qint64 stampMs)
{
    if (m_phase != Phase::Idle || !m_contactorClosed)
        return false;
    m_equalizing = false;
    beginDischarge(stampMs);
    return true;
}

bool PlantModel::startTestAfterCharge(qint64 stampMs)
{
    if (m_phase != Phase::Idle || !m_contactorClosed)
        return false;
    m_equalizing = false;
    m_phase = Phase::Charging;
    m_phaseSeconds = 0;
    m_status = Running;
    m_testSeconds = 0;
    m_testCapacityAh = 0;
    if (m_parameters.chargeSeconds <= 0)
        beginDischarge(stampMs);
    return true;
}

bool PlantModel::stopTest(qint64 stampMs)
{
    if (m_phase == Phase::Idle)
        return false;
    if (m_phase == Phase::Charging) {
        // Stopped before the discharge began: nothing to archive.
        m_phase = Phase::Idle;
        m_status = Stopped;
        return true;
    }
    finishTest(Stopped, StoppedByUser, stampMs);
    return true;
}

bool PlantModel::startEqualizing()
{
    if (m_phase != Phase::Idle || m_equalizing)
        return false;
    m_equalizing = true;
    return true;
}

bool PlantModel::stopEqualizing()
{
    if (!m_equalizing)
        return false;
    m_equalizing = false;
    return true;
}

void PlantModel::beginDischarge(qint64 stampMs)
{
    m_phase = Phase::Discharging;
    m_status = Running;
    m_testSeconds = 0;
    m_testCapacityAh = 0;
    m_pointInterval = std::max(1, m_parameters.pointIntervalSeconds);
    m_nextPointSeconds = 0;
    m_test = TestRecord();
    m_test.beginMs = stampMs;
    recordPoint(stampMs);
}

void PlantModel::finishTest(Status status, EndCode code, qint64 stampMs)
{
    recordPoint(stampMs);
    m_test.durationSeconds = static_cast<quint32>(m_testSeconds);
    m_test.endCode = code;
    m_test.capacityAh = m_testCapacityAh;
    m_archive.append(m_test);
    m_parameters.stateOfHealth = std::max(kLowestHealth, m_parameters.stateOfHealth - m_parameters.fadePerTest);
    while (m_archive.size() > kMaxArchivedTests)
        m_archive.removeFirst();
    m_test = TestRecord();
    m_phase = Phase::Idle;
    m_status = status;
}

// A test keeps at most 255 points: when it outgrows them, every other point goes and
// the spacing doubles, so a long test is still covered from start to end.
void PlantModel::recordPoint(qint64 stampMs)
{
    if (m_test.points.size() >= kMaxPoints) {
        QVector<TestPoint> thinned;
        for (int i = 0; i < m_test.points.size(); i += 2)
            thinned.append(m_test.points[i]);
        m_test.points = thinned;
        m_pointInterval *= 2;
    }
    TestPoint point;
    point.stampMs = stampMs;
    point.timerSeconds = static_cast<quint32>(m_testSeconds);
    point.capacityAh = m_testCapacityAh;
    point.voltage = m_voltage;
    point.current = m_current;
    point.temperature = m_temperature;
    for (const Block &block : m_blocks)
        point.blocks.append(BlockReading{block.voltage, block.temperature});
    m_test.points.append(point);
    m_nextPointSeconds = (std::floor(m_testSeconds / m_pointInterval) + 1) * m_pointInterval;
}

double PlantModel::rectifierCurrent() const
{
    if (m_mainsFailed)
        return 0.0;
    const double load = m_phase == Phase::Discharging ? 0.0 : m_parameters.loadCurrent;
    return load + std::max(0.0, m_current);
}

bool PlantModel::alarm(Alarm which) const
{
    if (m_manualAlarms[which])
        return true;
    switch (which) {
    case AlarmDischarge:
        return m_mode == Discharge;
    case AlarmCharge:
        return m_mode == Charge;
    case AlarmBatOverheat:
        return m_temperature > m_parameters.maxTemperature;
    case AlarmNoBattery:
        return !m_contactorClosed;
    case AlarmMains:
        return m_mainsFailed;
    case AlarmUpkbs:
        return std::any_of(m_blocks.begin(), m_blocks.end(),
                           [](const Block &block) { return block.state != 0; });
    default:
        return false;
    }
}

QStringList PlantModel::alarmNames()
{
    return {QStringLiteral("controller"), QStringLiteral("virma"), QStringLiteral("discharge"),
            QStringLiteral("charge"), QStringLiteral("fast_charge"), QStringLiteral("bat_overheat"),
            QStringLiteral("noBattery"), QStringLiteral("vbv"), QStringLiteral("mains"),
            QStringLiteral("temperature"), QStringLiteral("upkbs"), QStringLiteral("block")};
}

QString PlantModel::alarmName(Alarm which)
{
    return alarmNames().value(which);
}

QString PlantModel::modeName(Mode mode)
{
    static const char *const names[] = {"discharge", "charge", "float", "boost",
                                        "limited-charge", "equalizing", "disconnected"};
    return QString::fromLatin1(names[mode]);
}

QString PlantModel::statusName(Status status)
{
    static const char *const names[] = {"epu", "not-started", "running", "finished", "stopped"};
    return QString::fromLatin1(names[status]);
}

double PlantModel::noise(double amplitude)
{
    std::uniform_real_distribution<double> distribution(-amplitude, amplitude);
    return distribution(m_random);
}
