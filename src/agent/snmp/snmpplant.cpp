/*
 * Turns one plant's snapshot into the map of SNMP values and tells which alarms came, which went
 * and whether a test ended. update() does this in a fixed order: it follows the mains, compares
 * the present conditions with the alarm rows it holds, checks the last test and then rebuilds the
 * map from the result. The alarm rows, the next alarm id, the mains counters and the last test
 * seen live on between updates, while the map is made afresh. Without current data, live readings
 * are left out or marked unavailable instead of being repeated.
 */
#include "agent/snmp/snmpplant.h"

#include "agent/snmp/snmpobjects.h"
#include "documents/alarmclassification.h"
#include "documents/controllernumber.h"

#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <cmath>

namespace {

constexpr quint8 kTestRunning = 2;
// The largest signed 32-bit number; after it the alarm ids start again at 1.
constexpr qint64 kLargestId = 2147483647;

// entPhysicalIndex of the plant, of block N (100·N) and of its two sensors (100·N + 1, + 2).
constexpr quint32 kPlantEntity = 1;
// Block 3 gets index 300 and its sensors 301 and 302. The first block starts at 100, clear of the
// plant's own index 1.
constexpr quint32 kBlockStride = 100;

// PhysicalClass, EntitySensorDataType and the sensors' oper status by the MIBs' numbers.
constexpr int kChassis = 3;
constexpr int kSensor = 8;
constexpr int kBattery = 14;
constexpr int kVoltsDc = 4;
constexpr int kCelsius = 8;
// Values are in whole units, with no power-of-ten prefix; the decimals are told by the precision
// column.
constexpr int kScaleUnits = 9;
constexpr int kSensorOk = 1;
constexpr int kSensorUnavailable = 2;

// A figure no 32-bit integer holds reads as 0, as an unknown value does in these tables.
qint64 rounded(double value)
{
    return controllerInteger(value).value_or(0);
}

// A test's time as sysUpTime would have read then; 0 for a time before the subagent ran.
qint64 ticksAt(const QDateTime &when, qint64 uptimeTicks, const QDateTime &now)
{
    if (!when.isValid())
        return 0;
    // Milliseconds become hundredths of a second. With an uptime of 100000 ticks, a test begun 300
    // s ago gives 100000 - 300000 / 10 = 70000; with an uptime of 5000 the result would be
    // negative and becomes 0.
    return std::max<qint64>(0, uptimeTicks - when.msecsTo(now) / 10);
}

int testSummary(const TestHealth &test)
{
    // Looked at before the verdict: a test that was not completed is reported as aborted whatever
    // its verdict says.
    if (!test.completed)
        return 4;  // aborted: stopped before the end voltage
    switch (test.verdict) {
    case HealthVerdict::Normal: return 1;
    case HealthVerdict::Replace: return 3;
    case HealthVerdict::Attention:
    // Both end as doneWarning(2), so a completed test that could not be assessed does not read as
    // passed.
    case HealthVerdict::NotAssessed: break;
    }
    return 2;
}

QByteArray testDetail(const TestHealth &test)
{
    QByteArray detail = test.begin.toUTC().toString(Qt::ISODate).toLatin1();
    // An interrupted test proves only a lower bound, so the text reads "capacity at least 61.0%"
    // there and "capacity 61.0%" after a full one. Without a figure the detail is the start time
    // alone.
    if (test.capacityPercent)
        detail += (test.completed ? " capacity " : " capacity at least ")
                  + QByteArray::number(*test.capacityPercent, 'f', 1) + '%';
    return detail;
}

}  // namespace

SnmpPlant::Changes SnmpPlant::update(const PlantSnapshot &snapshot, qint64 uptimeTicks, const QDateTime &now)
{
    // Borrowed for the length of this call and reset at the end. The private methods below read
    // the snapshot through it, so they may be called only from here.
    m_snapshot = &snapshot;
    m_linkUp = snapshot.linkUp;
    // Goes before build(), because addBattery() serves the count and the time on battery that are
    // noted here.
    trackMains(uptimeTicks);
    // The conditions are worked out from the rows still held, then those rows are replaced;
    // build() afterwards serves the new ones.
    Changes changes = applyConditions(conditionsNow(), uptimeTicks);
    changes.testCompleted = newTestCompleted();
    build(uptimeTicks, now);
    m_snapshot = nullptr;
    return changes;
}

// Hands the raised rows over to the caller and empties the map until the next update(). The next
// alarm id and the mains counters are kept, so later alarms go on with the numbering.
std::vector<UpsAlarmRow> SnmpPlant::clearAlarms()
{
    std::vector<UpsAlarmRow> removed;
    removed.swap(m_alarms);
    m_values.clear();
    return removed;
}

// Without current data the plant's alarms are unknown: those raised stay raised, beside
// the lost communication, and are cleared only when the controller says they are gone.
// A controller not read yet (the agent just started) has lost nothing.
std::vector<SnmpPlant::Condition> SnmpPlant::conditionsNow() const
{
    if (m_snapshot->isCurrent())
        return currentConditions();
    if (!m_snapshot->state)
        return {};
    const SnmpOid lost = SnmpObjects::oid("upsAlarmCommunicationsLost");
    std::vector<Condition> kept;
    for (const UpsAlarmRow &row : m_alarms) {
        // The lost-communication row is left out here and added once below with fresh text, since
        // its reason can change while it stays raised.
        if (row.descr != lost)
            kept.push_back({row.descr, row.text});
    }
    kept.push_back({lost, m_snapshot->linkUp ? QStringLiteral("Данные контроллера устарели")
                                         : QStringLiteral("Нет связи с контроллером")});
    return kept;
}

std::vector<SnmpPlant::Condition> SnmpPlant::currentConditions() const
{
    std::vector<Condition> conditions;
    if (!m_snapshot->state)
        return conditions;
    const LiveState &state = *m_snapshot->state;
    const AlarmClassification::Context context = AlarmClassification::contextOf(state);
    // One mains failure raises two of the MIB's alarms, with the same text.
    if (context.mainsFailed) {
        const QString mains = AlarmClassification::flagText(AlarmClassification::Mains);
        conditions.push_back({SnmpObjects::oid("upsAlarmOnBattery"), mains});
        conditions.push_back({SnmpObjects::oid("upsAlarmInputBad"), mains});
    }
    const std::optional<double> runtime = currentNumber("battery.runtime");
    // The runtime is in seconds and the limit in minutes. addBattery() uses the same comparison,
    // so the alarm and batteryLow(3) agree; change them together.
    if (runtime && *runtime <= kLowBatteryMinutes * 60)
        conditions.push_back({SnmpObjects::oid("upsAlarmLowBattery"), QStringLiteral("Резерв батареи меньше %1 минут").arg(kLowBatteryMinutes)});
    QStringList battery;
    QStringList temperature;
    QStringList general;
    // The remaining flags are sorted into three groups, and each group becomes a single condition
    // with its texts joined. applyConditions() tells rows apart by the alarm's number alone, so
    // two conditions with the same number would leave just the first one's text.
    const AlarmFlags own = AlarmClassification::ownAlarms(state.alarms, context);
    for (std::size_t flag = 0; flag < own.size(); ++flag) {
        // The mains flag has been dealt with above, through the context.
        if (!own[flag] || flag == AlarmClassification::Mains)
            continue;
        const QString text = AlarmClassification::alarmText(flag);
        if (flag == AlarmClassification::Disconnected || flag == AlarmClassification::Block)
            battery << text;
        else if (flag == AlarmClassification::Overheat)
            temperature << text;
        else
            general << text;
    }
    if (!battery.isEmpty())
        conditions.push_back({SnmpObjects::oid("upsAlarmBatteryBad"), battery.join(QStringLiteral("; "))});
    if (!temperature.isEmpty())
        conditions.push_back({SnmpObjects::oid("upsAlarmTempBad"), temperature.join(QStringLiteral("; "))});
    if (state.values.status == kTestRunning)
        conditions.push_back({SnmpObjects::oid("upsAlarmTestInProgress"), QStringLiteral("Идет тест")});
    if (!general.isEmpty())
        conditions.push_back({SnmpObjects::oid("upsAlarmGeneralFault"), general.join(QStringLiteral("; "))});
    return conditions;
}

// upsSecondsOnBattery and upsInputLineBads count from what the controller said, never
// from a guess while its data are old.
void SnmpPlant::trackMains(qint64 uptimeTicks)
{
    // The last known mains state is kept through a gap in the data, so an outage that lasts across
    // the gap is not counted a second time.
    if (!m_snapshot->isCurrent() || !m_snapshot->state)
        return;
    const bool failed = AlarmClassification::contextOf(*m_snapshot->state).mainsFailed;
    // Counts the change from good to failed, not the readings: good, failed, failed, good, failed
    // adds 2. The start time is that of the first failed reading.
    if (failed && !m_mainsFailed) {
        ++m_lineBads;
        m_onBatterySinceTicks = uptimeTicks;
    }
    m_mainsFailed = failed;
}

// Compares the rows held with the present conditions, matching them by the alarm's number. A row
// with no condition left is removed, a condition with no row gets one, and the rest stay.
SnmpPlant::Changes SnmpPlant::applyConditions(const std::vector<Condition> &conditions, qint64 uptimeTicks)
{
    Changes changes;
    std::vector<UpsAlarmRow> kept;
    for (const UpsAlarmRow &row : m_alarms) {
        const auto same = std::find_if(conditions.begin(), conditions.end(),
                                       [&](const Condition &c) { return c.descr == row.descr; });
        if (same == conditions.end()) {
            changes.removed.push_back(row);
            continue;
        }
        // The row keeps its id and the time it was raised. A changed text is taken over without
        // being reported as a change.
        kept.push_back(row);
        kept.back().text = same->text;
    }
    for (const Condition &condition : conditions) {
        // Looks in the list as it grows, so a number that occurs twice among the conditions still
        // gets one row.
        const bool raised = std::any_of(kept.begin(), kept.end(),
                                        [&](const UpsAlarmRow &row) { return row.descr == condition.descr; });
        if (raised)
            continue;
        UpsAlarmRow row{m_nextAlarmId, condition.descr, condition.text, uptimeTicks};
        // The id is a row index in the alarm table, so it has to stay a positive 32-bit number.
        m_nextAlarmId = m_nextAlarmId >= kLargestId ? 1 : m_nextAlarmId + 1;
        kept.push_back(row);
        changes.added.push_back(row);
    }
    m_alarms = std::move(kept);
    return changes;
}

// A test newer than the one the archive held when it was first read has ended.
bool SnmpPlant::newTestCompleted()
{
    if (!m_snapshot->lastTest)
        return false;
    const QDateTime begin = m_snapshot->lastTest->begin;
    // The test is known by its begin time. The first one seen just sets the mark; after that a
    // different begin time reports true once, and the same one seen again reports false.
    const bool completed = m_testSeen && begin != m_lastTestBegin;
    m_testSeen = true;
    m_lastTestBegin = begin;
    return completed;
}

void SnmpPlant::build(qint64 uptimeTicks, const QDateTime &now)
{
    // Starting from an empty map makes a reading that is now missing disappear, so a GET for it is
    // answered with noSuchInstance rather than an old figure.
    m_values.clear();
    addIdentity();
    addBattery(uptimeTicks);
    addAlarms();
    addTest(uptimeTicks, now);
    addEntities(uptimeTicks);
}

void SnmpPlant::set(const char *scalar, const SnmpValue &value)
{
    m_values[SnmpObjects::scalar(scalar)] = value;
}

// Gives nothing when the data are old, the variable is missing or its value is not a number.
// Callers then leave the object out or fall back to a default.
std::optional<double> SnmpPlant::currentNumber(const char *variable) const
{
    if (!m_snapshot->isCurrent())
        return std::nullopt;
    const PlantVariable *v = m_snapshot->variable(QString::fromLatin1(variable));
    if (!v || !v->value.isDouble())
        return std::nullopt;
    return v->value.toDouble();
}

// Needs no current data, so the plant can be recognised before its controller has been read.
void SnmpPlant::addIdentity()
{
    set("upsIdentManufacturer", SnmpValue::text("Olmarit"));
    set("upsIdentModel", SnmpValue::text("VIRMA-V"));
    // The controller does not report its firmware's version.
    set("upsIdentUPSSoftwareVersion", SnmpValue::text(QByteArray()));
    set("upsIdentAgentSoftwareVersion", SnmpValue::text("zarionctl " ZARION_VERSION));
    // The name stored in the controller is preferred; the plant's own name stands in when that is
    // empty.
    const QString name = m_snapshot->controllerName.isEmpty() ? m_snapshot->name : m_snapshot->controllerName;
    set("upsIdentName", SnmpValue::text(name.toUtf8()));
    set("upsIdentAttachedDevices", SnmpValue::text(m_snapshot->serial.toUtf8()));
    set("upsConfigLowBattTime", SnmpValue::integer(kLowBatteryMinutes));
    set("zarionPlantName", SnmpValue::text(m_snapshot->name.toUtf8()));
}

// The time on battery is the ticks since trackMains() noted the failure, divided by 100: 12000
// ticks are 120 s. With the mains present it is 0.
void SnmpPlant::addBattery(qint64 uptimeTicks)
{
    set("upsInputLineBads", SnmpValue::counter(m_lineBads));
    // The line count above is our own and stays valid with old data. The remaining battery
    // readings do not, so the status says unknown(1) and the other objects are left out.
    if (!m_snapshot->isCurrent() || !m_snapshot->state) {
        set("upsBatteryStatus", SnmpValue::integer(1));
        return;
    }
    const bool disconnected = m_snapshot->state->alarms[AlarmClassification::Disconnected];
    const std::optional<double> voltage = currentNumber("battery.voltage");
    const std::optional<double> runtime = currentNumber("battery.runtime");
    // A disconnected battery counts as depleted, and so does a voltage at or below the test's end
    // voltage when both are known. Depleted wins over low when both hold.
    const bool depleted = disconnected || (voltage && m_snapshot->testEndVoltage && *voltage <= *m_snapshot->testEndVoltage);
    const bool low = runtime && *runtime <= kLowBatteryMinutes * 60;
    set("upsBatteryStatus", SnmpValue::integer(depleted ? 4 : low ? 3 : 2));
    set("upsSecondsOnBattery", SnmpValue::integer(m_mainsFailed ? std::max<qint64>(0, (uptimeTicks - m_onBatterySinceTicks) / 100) : 0));
    set("upsOutputSource", SnmpValue::integer(m_mainsFailed ? 5 : 3));
    // Whole minutes, rounded down but at least 1: 150 s give 2, and 40 s give 1 instead of 0.
    if (runtime)
        set("upsEstimatedMinutesRemaining", SnmpValue::integer(std::max<qint64>(1, qint64(std::floor(*runtime / 60)))));
    if (const std::optional<double> charge = currentNumber("battery.charge"))
        set("upsEstimatedChargeRemaining", SnmpValue::integer(std::clamp<qint64>(rounded(*charge), 0, 100)));
    // In tenths of a volt, so 54.3 V are served as 543; a reading below zero becomes 0.
    if (voltage)
        set("upsBatteryVoltage", SnmpValue::integer(std::max<qint64>(0, rounded(*voltage * 10))));
    // The sign is kept, unlike the voltage's.
    if (const std::optional<double> current = currentNumber("battery.current"))
        set("upsBatteryCurrent", SnmpValue::integer(rounded(*current * 10)));
    if (const std::optional<double> temperature = currentNumber("battery.temperature"))
        set("upsBatteryTemperature", SnmpValue::integer(rounded(*temperature)));
}

void SnmpPlant::addAlarms()
{
    set("upsAlarmsPresent", SnmpValue::gauge(qint64(m_alarms.size())));
    // The three columns share the row's id as their index, so a manager can join the text to the
    // standard alarm entry. The id stays with the alarm as long as it is raised.
    for (const UpsAlarmRow &row : m_alarms) {
        m_values[snmpOid(SnmpObjects::oid("upsAlarmDescr"), {row.id})] = SnmpValue::objectId(row.descr);
        m_values[snmpOid(SnmpObjects::oid("upsAlarmTime"), {row.id})] = SnmpValue::timeTicks(row.raisedTicks);
        m_values[snmpOid(SnmpObjects::oid("zarionAlarmText"), {row.id})] = SnmpValue::text(row.text.toUtf8());
    }
}

void SnmpPlant::addTest(qint64 uptimeTicks, const QDateTime &now)
{
    // Done even while a test is running, so the archived result is ready for the first update
    // after the test stops.
    setLastTest(uptimeTicks, now);
    const std::optional<double> running = currentNumber("test.status");
    // Old data count as not running, so a lost link shows the last archived test instead of one
    // said to be in progress.
    if (!running || *running != kTestRunning) {
        m_values.insert(m_lastTestValues.begin(), m_lastTestValues.end());
        return;
    }
    // Seconds become hundredths: 90 s are 9000 ticks, and with an uptime of 50000 the start reads
    // as 41000. A start before the subagent ran is held at 0.
    const qint64 elapsed = rounded(currentNumber("test.duration").value_or(0) * 100);
    set("upsTestId", SnmpValue::objectId(SnmpObjects::oid("upsTestDeepBatteryCalibration")));
    set("upsTestResultsSummary", SnmpValue::integer(5));
    set("upsTestResultsDetail", SnmpValue::text("in progress"));
    set("upsTestStartTime", SnmpValue::timeTicks(std::max<qint64>(0, uptimeTicks - elapsed)));
    set("upsTestElapsedTime", SnmpValue::integer(elapsed));
}

// Both branches write the same five scalars, so nothing of an earlier test is left behind in
// m_lastTestValues, which build() does not clear.
void SnmpPlant::setLastTest(qint64 uptimeTicks, const QDateTime &now)
{
    const auto put = [this](const char *scalar, const SnmpValue &value) {
        m_lastTestValues[SnmpObjects::scalar(scalar)] = value;
    };
    if (!m_snapshot->lastTest) {
        put("upsTestId", SnmpValue::objectId(SnmpObjects::oid("upsTestNoTestsInitiated")));
        put("upsTestResultsSummary", SnmpValue::integer(6));
        put("upsTestResultsDetail", SnmpValue::text(QByteArray()));
        put("upsTestStartTime", SnmpValue::timeTicks(0));
        put("upsTestElapsedTime", SnmpValue::integer(0));
        return;
    }
    const TestHealth &test = *m_snapshot->lastTest;
    put("upsTestId", SnmpValue::objectId(SnmpObjects::oid("upsTestDeepBatteryCalibration")));
    put("upsTestResultsSummary", SnmpValue::integer(testSummary(test)));
    put("upsTestResultsDetail", SnmpValue::text(testDetail(test)));
    // Worked out anew at each update from the wall clock and the uptime. Both move on together, so
    // the figure stays steady unless the clock is set.
    put("upsTestStartTime", SnmpValue::timeTicks(ticksAt(test.begin, uptimeTicks, now)));
    // Hours become hundredths of a second: 1.5 h are 540000. An unknown duration reads as 0.
    put("upsTestElapsedTime", SnmpValue::integer(rounded(test.durationHours.value_or(0) * 360000)));
}

void SnmpPlant::addEntities(qint64 uptimeTicks)
{
    // Contained in 0 and position -1 mark the top of the tree, an entity with no parent.
    addEntity(kPlantEntity, QStringLiteral("Контроллер батареи ВИРМА-В").toUtf8(), kChassis, 0, -1,
              m_snapshot->name.toUtf8(), false);
    // Must follow addEntity(), which has just written an empty serial number for this index.
    m_values[snmpOid(SnmpObjects::oid("entPhysicalSerialNum"), {kPlantEntity})] = SnmpValue::text(m_snapshot->serial.toUtf8());
    if (!m_snapshot->state)
        return;
    // The blocks come from the last state read, current or not: with old data the rows stay in the
    // table and their sensors turn unavailable.
    const QVector<UpkbValues> &blocks = m_snapshot->state->values.upkbs;
    for (int i = 0; i < blocks.size(); ++i) {
        // Blocks are numbered from 1, so the first gets index 100 and its sensors 101 and 102.
        const quint32 n = quint32(i + 1);
        const quint32 block = kBlockStride * n;
        const QByteArray name = "block." + QByteArray::number(n);
        addEntity(block, QStringLiteral("Батарейный блок %1").arg(n).toUtf8(), kBattery, kPlantEntity, int(n), name, true);
        addEntity(block + 1, QStringLiteral("Напряжение блока %1").arg(n).toUtf8(), kSensor, block, 1, name + ".voltage", false);
        addEntity(block + 2, QStringLiteral("Температура блока %1").arg(n).toUtf8(), kSensor, block, 2, name + ".temperature", false);
        // An empty QJsonValue is not a number, which is how addSensor() learns that there is no
        // current reading.
        const QJsonValue voltage = m_snapshot->isCurrent() ? PlantVariables::measured(blocks.at(i).voltage) : QJsonValue();
        const QJsonValue temperature = m_snapshot->isCurrent() ? PlantVariables::measured(blocks.at(i).temperature) : QJsonValue();
        addSensor(block + 1, kVoltsDc, 2, voltage, QStringLiteral("В").toUtf8(), uptimeTicks);
        addSensor(block + 2, kCelsius, 1, temperature, QStringLiteral("°C").toUtf8(), uptimeTicks);
    }
}

// Writes one row of the physical table under the given index. The columns without data get empty
// strings, so that a manager walking the table finds no holes.
void SnmpPlant::addEntity(quint32 index, const QByteArray &descr, int physicalClass, quint32 containedIn, int relPos,
                          const QByteArray &name, bool replaceable)
{
    const auto column = [&](const char *object, const SnmpValue &value) {
        m_values[snmpOid(SnmpObjects::oid(object), {index})] = value;
    };
    column("entPhysicalDescr", SnmpValue::text(descr));
    // 0.0 is the standard null number: the vendor type is not known.
    column("entPhysicalVendorType", SnmpValue::objectId({0, 0}));
    column("entPhysicalContainedIn", SnmpValue::integer(containedIn));
    column("entPhysicalClass", SnmpValue::integer(physicalClass));
    column("entPhysicalParentRelPos", SnmpValue::integer(relPos));
    column("entPhysicalName", SnmpValue::text(name));
    for (const char *empty : {"entPhysicalHardwareRev", "entPhysicalFirmwareRev", "entPhysicalSoftwareRev",
                              "entPhysicalSerialNum", "entPhysicalAlias", "entPhysicalAssetID"})
        column(empty, SnmpValue::text(QByteArray()));
    column("entPhysicalMfgName", SnmpValue::text(physicalClass == kChassis ? "Olmarit" : ""));
    column("entPhysicalModelName", SnmpValue::text(physicalClass == kChassis ? "VIRMA-V" : ""));
    // SNMP's truth values are 1 for true and 2 for false, not 1 and 0.
    column("entPhysicalIsFRU", SnmpValue::integer(replaceable ? 1 : 2));
}

// Old values are never served as current: without current data a sensor says
// unavailable and its value is 0.
void SnmpPlant::addSensor(quint32 index, int type, int precision, const QJsonValue &value, const QByteArray &units,
                          qint64 uptimeTicks)
{
    const auto column = [&](const char *object, const SnmpValue &v) {
        m_values[snmpOid(SnmpObjects::oid(object), {index})] = v;
    };
    const bool known = value.isDouble();
    // The decimals are moved into the integer: 24.5 °C at precision 1 becomes 245, and 12.34 V at
    // precision 2 becomes 1234. The limits are those the MIB allows for a sensor value.
    const qint64 number = known ? std::clamp<qint64>(rounded(value.toDouble() * std::pow(10.0, precision)), -1000000000, 1000000000) : 0;
    // The time of the reading, not of this update: at 8000 ticks a reading 2500 ms old is stamped
    // 8000 - 250 = 7750. A negative age counts as 0, so a stamp cannot lie ahead of the uptime.
    const qint64 takenTicks = known ? std::max<qint64>(0, uptimeTicks - std::max<qint64>(0, m_snapshot->ageMs) / 10) : 0;
    column("entPhySensorType", SnmpValue::integer(type));
    column("entPhySensorScale", SnmpValue::integer(kScaleUnits));
    column("entPhySensorPrecision", SnmpValue::integer(precision));
    column("entPhySensorValue", SnmpValue::integer(number));
    column("entPhySensorOperStatus", SnmpValue::integer(known ? kSensorOk : kSensorUnavailable));
    column("entPhySensorUnitsDisplay", SnmpValue::text(units));
    column("entPhySensorValueTimeStamp", SnmpValue::timeTicks(takenTicks));
    column("entPhySensorValueUpdateRate", SnmpValue::gauge(0));
}
