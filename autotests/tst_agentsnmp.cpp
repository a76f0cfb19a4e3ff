/*
 * Runs the agent against a simulated controller and a private SNMP master and checks what a
 * manager would read and which notifications it would receive. Apart from the check of the object
 * table against the docs, each test starts a simulator and the master, starts the agent pointed at
 * both, and waits until a context answers. It then changes the simulator, the master or the
 * configuration and polls walks and received traps until the expected state shows. Walks come back
 * as maps from OID to printed text, which the helpers at the top turn into numbers, alarm row ids
 * and trap counts.
 */
#include "agent/snmp/snmpobjects.h"
#include "documents/plantvariables.h"
#include "helpers/agentprocess.h"
#include "helpers/ctlrun.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/snmpmaster.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

// Milliseconds, and an upper bound rather than a pause: the waits that use it end as soon as their
// condition holds.
const int kWait = 60000;
// The serial of a simulator started without --serial. An agent started with --port serves its
// controller in the context of this name, so it is also the context most tests ask.
const QString kSerial = QStringLiteral("20231107");

// UPS-MIB, ENTITY-MIB and ENTITY-SENSOR-MIB by number, as a manager without MIB files asks.
const QString kUpsIdentModel = QStringLiteral("1.3.6.1.2.1.33.1.1.2.0");
// The closing .0 is the instance of a scalar. The names below that end in a bare dot are columns,
// completed with a row or entity index.
const QString kUpsIdentAttachedDevices = QStringLiteral("1.3.6.1.2.1.33.1.1.6.0");
const QString kUpsBatteryStatus = QStringLiteral("1.3.6.1.2.1.33.1.2.1.0");
const QString kUpsEstimatedMinutes = QStringLiteral("1.3.6.1.2.1.33.1.2.3.0");
const QString kUpsEstimatedCharge = QStringLiteral("1.3.6.1.2.1.33.1.2.4.0");
const QString kUpsBatteryVoltage = QStringLiteral("1.3.6.1.2.1.33.1.2.5.0");
const QString kUpsBatteryCurrent = QStringLiteral("1.3.6.1.2.1.33.1.2.6.0");
const QString kUpsBatteryTemperature = QStringLiteral("1.3.6.1.2.1.33.1.2.7.0");
const QString kUpsInputLineBads = QStringLiteral("1.3.6.1.2.1.33.1.3.1.0");
const QString kUpsAlarmsPresent = QStringLiteral("1.3.6.1.2.1.33.1.6.1.0");
const QString kUpsAlarmDescr = QStringLiteral("1.3.6.1.2.1.33.1.6.2.1.2.");
// Well-known alarms are compared with printed OID values, which start with a dot. The names used
// as map keys are written without one.
const QString kUpsAlarmOnBattery = QStringLiteral(".1.3.6.1.2.1.33.1.6.3.2");
const QString kUpsAlarmCommunicationsLost = QStringLiteral(".1.3.6.1.2.1.33.1.6.3.20");
const QString kTrapAdded = QStringLiteral("1.3.6.1.2.1.33.2.3");
const QString kTrapRemoved = QStringLiteral("1.3.6.1.2.1.33.2.4");
const QString kUpsAlarmTestInProgress = QStringLiteral(".1.3.6.1.2.1.33.1.6.3.24");
const QString kTrapTestCompleted = QStringLiteral("1.3.6.1.2.1.33.2.2");
const QString kUpsTestResultsSummary = QStringLiteral("1.3.6.1.2.1.33.1.7.3.0");
const QString kHeartbeat = QStringLiteral("1.3.6.1.4.1.8072.9999.9999.7290.0.1");
// Completed with an entity index: 101 is the voltage sensor of the first block, 102 its
// temperature sensor.
const QString kSensorValue = QStringLiteral("1.3.6.1.2.1.99.1.1.1.4.");
const QString kSensorOperStatus = QStringLiteral("1.3.6.1.2.1.99.1.1.1.5.");
const QString kEntPhysicalClass = QStringLiteral("1.3.6.1.2.1.47.1.1.1.1.5.");

// A missing OID and a value that is no plain number both give -999999, far outside what the tests
// expect, so comparing with an expected figure fails instead of passing on a default of zero.
qint64 number(const QMap<QString, QString> &values, const QString &oid)
{
    bool ok = false;
    const qint64 n = values.value(oid).toLongLong(&ok);
    return ok ? n : -999999;
}

// The rows of upsAlarmTable whose upsAlarmDescr is that well-known alarm: their ids.
QStringList alarmRows(const QMap<QString, QString> &table, const QString &alarm)
{
    // The id is what is left of the key after the column prefix, so a key ending in 33.1.6.2.1.2.7
    // gives "7". It is kept as text because the tests only put it back into OIDs.
    QStringList rows;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (it.key().startsWith(kUpsAlarmDescr) && it.value() == alarm)
            rows << it.key().mid(kUpsAlarmDescr.size());
    }
    return rows;
}

// The notifications of that trap for that row of the alarm table.
int trapsForRow(const SnmpMaster &master, const QString &trap, const QString &row, const QString &alarm)
{
    // The closing space is part of the match: without it the on-battery alarm, ending in .2, would
    // also be found in the alarms ending in .20 and .24. Requiring the row id as well keeps an
    // earlier or later raising of the same alarm out of the count.
    const QString varbind = QStringLiteral(".%1%2 = OID: %3 ").arg(kUpsAlarmDescr, row, alarm);
    int count = 0;
    for (const QString &entry : master.trapsOf(trap))
        count += entry.contains(varbind) ? 1 : 0;
    return count;
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test function, also after a failed one, so
// every test starts with new helpers and an empty list of traps. init() only creates the helpers.
// Each test starts those it needs, because some give the simulator or the master arguments of
// their own.
class TestAgentSnmp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void valuesEqualTheStatusCommandsInTheMibsUnits();
    void mainsFailureRaisesOnBatteryWithItsTrapAndTheReturnRemovesBoth();
    void cleanStopClearsEveryRaisedAlarmByItsOwnTrap();
    void stoppedSimulatorMakesSensorsUnavailableAndTheStatusUnknown();
    void restartedSnmpdIsServedAgainWithinFifteenSeconds();
    void heartbeatTrapComesAtItsInterval();
    void twoControllersOfAFleetAnswerInTwoContexts();
    void everyNumberIsAPlantVariablesAndDocumented();
    void alarmGoneWhileTheLinkWasDownIsClearedByItsTrapWhenTheLinkReturns();
    void testInProgressIsAnAlarmAndTheEndedTestSendsItsTrap();
    void controllerRemovedByAReloadClearsItsAlarmsAndItsContext();

private:
    // Serves the one controller of m_sim. Tests with several controllers, or with a simulator on a
    // TCP port, call m_agent->start() with their own arguments.
    bool startAgent(const QStringList &extra = QStringList());
    bool waitServed(const QString &context);

    std::unique_ptr<PrivateRuntime> m_runtime;
    std::unique_ptr<QTemporaryDir> m_workDir;
    std::unique_ptr<SnmpMaster> m_master;
    std::unique_ptr<SimulatorProcess> m_sim;
    std::unique_ptr<AgentProcess> m_agent;
};

void TestAgentSnmp::init()
{
    // Nothing is started here. The agent gets the temporary directory as its working directory
    // now, since a process takes its working directory when it starts.
    m_runtime.reset(new PrivateRuntime);
    m_workDir.reset(new QTemporaryDir);
    m_master.reset(new SnmpMaster);
    m_sim.reset(new SimulatorProcess);
    m_agent.reset(new AgentProcess);
    m_agent->process().setWorkingDirectory(m_workDir->path());
}

void TestAgentSnmp::cleanup()
{
    // The reverse of the order in init(): the agent goes before the simulator and the master it
    // was pointed at, and the directory it works in goes after it.
    m_agent.reset();
    m_sim.reset();
    m_master.reset();
    m_workDir.reset();
    m_runtime.reset();
}

bool TestAgentSnmp::startAgent(const QStringList &extra)
{
    // The simulator must be running already, as its port path is read here. The short poll
    // interval lets a change in the simulator show up in SNMP well within kWait. The extra
    // arguments come last.
    return m_agent->start(QStringList{"--port", m_sim->portPath(), "--snmp-agentx", m_master->agentxSocket(),
                                      "--poll-interval", "0.3"}
                          + extra);
}

// Asks one context for the UPS model until the agent's answer comes through the master. Started
// processes alone do not show that the subagent has registered, so tests call this before reading
// values that must already be there.
bool TestAgentSnmp::waitServed(const QString &context)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWait) {
        // String values arrive with their quotation marks, which therefore belong to the expected
        // text. An unanswered request leaves the key out of the map, and value() then gives an
        // empty string that does not match.
        if (m_master->get(context, {kUpsIdentModel}).value(kUpsIdentModel) == QLatin1String("\"VIRMA-V\""))
            return true;
        // qWait() keeps the event loop running between requests, which a plain sleep would not.
        // The time is checked between requests only, so a slow last one can take the wait somewhat
        // past kWait.
        QTest::qWait(200);
    }
    return false;
}

// What a manager reads is what `zarionctl status --json` says, in the MIB's units: 0.1 V,
// 0.1 A, whole degrees, minutes and per cent; each block a battery with two sensors.
void TestAgentSnmp::valuesEqualTheStatusCommandsInTheMibsUnits()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    // The command runs to its end before the agent is started, so the two do not use the
    // simulator's port at the same time. Its JSON is the reference for everything compared below.
    const CtlRun status = CtlRun::run({"status", "--port", m_sim->portPath(), "--json", "--read-archive"},
                                      m_workDir->path(), 180000);
    QVERIFY2(status.exitCode == 0, qPrintable(status.err));
    const QJsonObject json = status.json();
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    QVERIFY(startAgent());
    QVERIFY2(waitServed(kSerial), qPrintable(m_agent->log() + m_master->log()));
    QMap<QString, QString> ups;
    // The agent reads the archive after its first poll; the estimate follows.
    QTRY_VERIFY_WITH_TIMEOUT((ups = m_master->walk(kSerial, "1.3.6.1.2.1.33")).contains(kUpsEstimatedMinutes), kWait);
    QCOMPARE(ups.value(kUpsIdentAttachedDevices), QStringLiteral("\"%1\"").arg(kSerial));
    // In the UPS-MIB 1 is an unknown battery status and 2 a normal one.
    QCOMPARE(number(ups, kUpsBatteryStatus), 2);
    // The plant's values wander by a few hundredths between the two reads.
    QVERIFY(std::abs(number(ups, kUpsBatteryVoltage) - std::lround(json.value("battery_voltage_v").toDouble() * 10)) <= 2);
    // The reference is scaled and rounded to the MIB's integer before comparing: 1.26 A becomes
    // 13. The margin of 3 is thus 0.3 A, as the 2 for the voltage is 0.2 V.
    QVERIFY(std::abs(number(ups, kUpsBatteryCurrent) - std::lround(json.value("battery_current_a").toDouble() * 10)) <= 3);
    QVERIFY(std::abs(number(ups, kUpsBatteryTemperature) - std::lround(json.value("battery_temperature_c").toDouble())) <= 1);
    QCOMPARE(number(ups, kUpsEstimatedCharge), std::lround(json.value("battery_charge_percent").toDouble()));
    const double minutes = json.value("battery_runtime_s").toDouble() / 60;
    // The reference stays a fraction of a minute here, so the margin of two minutes also covers
    // whichever way the agent rounds.
    QVERIFY2(std::abs(number(ups, kUpsEstimatedMinutes) - minutes) <= 2, qPrintable(QString::number(minutes)));
    QCOMPARE(number(ups, kUpsAlarmsPresent), qint64(json.value("active_alarms").toArray().size()));
    QCOMPARE(number(ups, kUpsInputLineBads), 0);

    const QMap<QString, QString> entities = m_master->walk(kSerial, "1.3.6.1.2.1.47.1.1.1");
    const QMap<QString, QString> sensors = m_master->walk(kSerial, "1.3.6.1.2.1.99.1.1");
    const QJsonArray blocks = json.value("blocks").toArray();
    QVERIFY(!blocks.isEmpty());
    // Entity 1 is the plant itself, of class chassis (3) in the ENTITY-MIB. The blocks are of
    // class battery (14).
    QCOMPARE(number(entities, kEntPhysicalClass + "1"), 3);
    for (int i = 0; i < blocks.size(); ++i) {
        // Block i has entity index 100 * (i + 1), and its sensors follow directly: the first block
        // is 100 with voltage 101 and temperature 102, the second 200 with 201 and 202. Managers
        // store these indexes, so a change of the scheme shows here.
        const QString block = QString::number(100 * (i + 1));
        QCOMPARE(number(entities, kEntPhysicalClass + block), 14);
        const QString voltage = QString::number(100 * (i + 1) + 1);
        const QString temperature = QString::number(100 * (i + 1) + 2);
        QCOMPARE(number(sensors, kSensorOperStatus + voltage), 1);
        QCOMPARE(number(sensors, kSensorOperStatus + temperature), 1);
        const QJsonObject b = blocks.at(i).toObject();
        // Block voltages are served in hundredths of a volt and temperatures in tenths of a
        // degree, so 13.52 V reads 1352 and 22.9 degrees reads 229. The same margin of 10
        // therefore means 0.1 V for the one and 1 degree for the other.
        QVERIFY(std::abs(number(sensors, kSensorValue + voltage) - std::lround(b.value("voltage_v").toDouble() * 100)) <= 10);
        QVERIFY(std::abs(number(sensors, kSensorValue + temperature) - std::lround(b.value("temperature_c").toDouble() * 10)) <= 10);
    }
    // The index one block past the last must be absent. With four blocks that is 501.
    QVERIFY(!sensors.contains(kSensorValue + QString::number(100 * (blocks.size() + 1) + 1)));
    QVERIFY(m_agent->terminate(10000));
    // The subagent reads no MIB file, so none is missed in the log.
    QVERIFY2(!m_agent->log().contains(QLatin1String("Cannot find module")), qPrintable(m_agent->log()));
}

// Follows one alarm row through its life. The id read from the table when the alarm appears is
// used to find both traps, which shows that table and notifications speak of the same row.
void TestAgentSnmp::mainsFailureRaisesOnBatteryWithItsTrapAndTheReturnRemovesBoth()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    QVERIFY(startAgent());
    QVERIFY2(waitServed(kSerial), qPrintable(m_agent->log()));
    // The starting point without the alarm, so the row found below can only come from the command
    // that follows.
    QCOMPARE(alarmRows(m_master->walk(kSerial, "1.3.6.1.2.1.33.1.6"), kUpsAlarmOnBattery), QStringList());

    QVERIFY(m_sim->commandOk("alarm mains on"));
    QStringList rows;
    // The assignment inside the macro keeps the walk that met the condition. Reading the table
    // again afterwards could give a different state.
    QTRY_COMPARE_WITH_TIMEOUT((rows = alarmRows(m_master->walk(kSerial, "1.3.6.1.2.1.33.1.6"), kUpsAlarmOnBattery)).size(), 1, kWait);
    const QString row = rows.first();
    QTRY_COMPARE_WITH_TIMEOUT(trapsForRow(*m_master, kTrapAdded, row, kUpsAlarmOnBattery), 1, kWait);
    QCOMPARE(number(m_master->get(kSerial, {kUpsInputLineBads}), kUpsInputLineBads), 1);

    QVERIFY(m_sim->commandOk("alarm mains off"));
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(m_master->walk(kSerial, "1.3.6.1.2.1.33.1.6"), kUpsAlarmOnBattery), QStringList(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(trapsForRow(*m_master, kTrapRemoved, row, kUpsAlarmOnBattery), 1, kWait);
    // Counted again at the end: the many polls made while the alarm stood must not have sent the
    // added trap a second time.
    QCOMPARE(trapsForRow(*m_master, kTrapAdded, row, kUpsAlarmOnBattery), 1);
    QVERIFY(m_agent->terminate(10000));
}

void TestAgentSnmp::cleanStopClearsEveryRaisedAlarmByItsOwnTrap()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    // Set before the agent starts, so the failure is there from its first poll.
    QVERIFY(m_sim->commandOk("alarm mains on"));
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    QVERIFY(startAgent());
    QVERIFY2(waitServed(kSerial), qPrintable(m_agent->log()));
    QStringList rows;
    QTRY_COMPARE_WITH_TIMEOUT((rows = alarmRows(m_master->walk(kSerial, "1.3.6.1.2.1.33.1.6"), kUpsAlarmOnBattery)).size(), 1, kWait);
    // The added trap has to be in before the agent is stopped, as the last check compares the
    // numbers of added and removed traps.
    QTRY_COMPARE_WITH_TIMEOUT(trapsForRow(*m_master, kTrapAdded, rows.first(), kUpsAlarmOnBattery), 1, kWait);

    QVERIFY(m_agent->terminate(10000));
    // The row id saved earlier is needed here, since the stopped agent no longer serves a table to
    // read it from.
    QTRY_COMPARE_WITH_TIMEOUT(trapsForRow(*m_master, kTrapRemoved, rows.first(), kUpsAlarmOnBattery), 1, kWait);
    // Compares totals over all alarms, because a mains failure raises more than the on-battery row
    // and each raised row needs its own removal.
    QCOMPARE(m_master->trapsOf(kTrapAdded).size(), m_master->trapsOf(kTrapRemoved).size());
}

// Old values are never served as current: the sensors say unavailable, the battery's
// status is unknown, its measurements are gone, and the lost link is an alarm.
void TestAgentSnmp::stoppedSimulatorMakesSensorsUnavailableAndTheStatusUnknown()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    QVERIFY(startAgent());
    QVERIFY2(waitServed(kSerial), qPrintable(m_agent->log()));
    // Entity 101, the first block's voltage. It must have read 1 (ok) first, or the change to 2
    // (unavailable) would prove nothing.
    const QString firstVoltage = kSensorOperStatus + QStringLiteral("101");
    QTRY_COMPARE_WITH_TIMEOUT(number(m_master->walk(kSerial, "1.3.6.1.2.1.99.1.1"), firstVoltage), 1, kWait);

    // Killed rather than stopped, so the simulator gets no chance to end the connection in an
    // orderly way.
    m_sim->process().kill();
    QVERIFY(m_sim->process().waitForFinished(kWait));
    QMap<QString, QString> sensors;
    // The walk that first shows the sensor unavailable is kept and examined as a whole below, so
    // all sensors are judged at the same moment.
    QTRY_COMPARE_WITH_TIMEOUT(number(sensors = m_master->walk(kSerial, "1.3.6.1.2.1.99.1.1"), firstVoltage), 2, kWait);
    int unavailable = 0;
    for (auto it = sensors.constBegin(); it != sensors.constEnd(); ++it) {
        if (it.key().startsWith(kSensorOperStatus)) {
            QCOMPARE(it.value(), QStringLiteral("2"));
            ++unavailable;
        }
    }
    // Guards against a loop that matched nothing: one block alone has two sensors.
    QVERIFY(unavailable >= 2);
    const QMap<QString, QString> ups = m_master->walk(kSerial, "1.3.6.1.2.1.33.1");
    QCOMPARE(number(ups, kUpsBatteryStatus), 1);
    // The battery's measurements are left out altogether. A zero would read as a real voltage or
    // temperature.
    QVERIFY(!ups.contains(kUpsBatteryVoltage));
    QVERIFY(!ups.contains(kUpsBatteryTemperature));
    QCOMPARE(alarmRows(ups, kUpsAlarmCommunicationsLost).size(), 1);
    QVERIFY(m_agent->terminate(10000));
}

// The agent keeps running while the master is replaced, so it has to find the new one by itself at
// the socket path it was given at its start.
void TestAgentSnmp::restartedSnmpdIsServedAgainWithinFifteenSeconds()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    QVERIFY(startAgent());
    QVERIFY2(waitServed(kSerial), qPrintable(m_agent->log()));

    m_master->kill();
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    QVERIFY2(waitServed(kSerial), qPrintable(m_agent->log()));
    // This is the actual limit of 15 seconds, counted from the return of the master's second
    // start. waitServed() on its own would accept up to a minute.
    QVERIFY2(sinceRestart.elapsed() < 15000, qPrintable(QString::number(sinceRestart.elapsed())));
    QVERIFY(m_agent->terminate(10000));
}

void TestAgentSnmp::heartbeatTrapComesAtItsInterval()
{
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    QVERIFY(startAgent({"--snmp-heartbeat", "1"}));
    // Three traps show that the heartbeat repeats, where one could be a single notification at the
    // start. It also makes last() below valid, as the list cannot be empty.
    QTRY_VERIFY_WITH_TIMEOUT(m_master->trapsOf(kHeartbeat).size() >= 3, kWait);
    // The number of controllers served and of those on the link come with it.
    QVERIFY2(m_master->trapsOf(kHeartbeat).last().contains(".1.3.6.1.4.1.8072.9999.9999.7290.1.3.0 = Gauge32: 1 "),
             qPrintable(m_master->trapsOf(kHeartbeat).last()));
    QVERIFY(m_agent->terminate(10000));
}

// Each [controller] section is a context of its own name, reached here through a
// community that snmpd maps to it.
void TestAgentSnmp::twoControllersOfAFleetAnswerInTwoContexts()
{
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    QStringList sections;
    for (const QString &name : {QStringLiteral("north"), QStringLiteral("south")}) {
        // The port is chosen here and not left to the simulator, because the same number goes into
        // the controller's section of the configuration.
        const quint16 port = freeLoopbackPort();
        sims.emplace_back(new SimulatorProcess);
        // Taken after the simulator was added, so the first gets 4201 and the second 4202. The
        // pairs checked below rely on that order.
        const QString serial = QString::number(4200 + sims.size());
        QVERIFY2(sims.back()->start({"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--serial", serial}),
                 qPrintable(sims.back()->errorString()));
        sections << QStringLiteral("[controller %1]\nport = tcp://127.0.0.1:%2\n").arg(name).arg(port);
    }
    QVERIFY2(m_master->start({{"pub-north", "north"}, {"pub-south", "south"}}), qPrintable(m_master->errorString()));
    const QString config = m_workDir->filePath("fleet.conf");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[agent]\nsnmp_agentx = %1\npoll_interval = 0.3\nno_history = yes\n\n%2")
                   .arg(m_master->agentxSocket(), sections.join('\n'))
                   .toUtf8());
    file.close();
    // The ports, the AgentX socket and the poll interval come from the configuration file here,
    // not from options. Each section's name becomes the name of its context.
    QVERIFY(m_agent->start({"--config", config}));
    for (const auto &[community, serial] : {std::pair<QString, QString>{"pub-north", "4201"}, {"pub-south", "4202"}}) {
        QMap<QString, QString> ups;
        // The battery voltage is present only once the controller has been read, so waiting for it
        // makes the checks of this context independent of how fast the other one came up.
        QTRY_VERIFY_WITH_TIMEOUT((ups = m_master->walkCommunity(community, "1.3.6.1.2.1.33.1.2")).contains(kUpsBatteryVoltage),
                                 kWait);
        QCOMPARE(number(ups, kUpsBatteryStatus), 2);
        const QMap<QString, QString> ident = m_master->walkCommunity(community, "1.3.6.1.2.1.33.1.1");
        QCOMPARE(ident.value(kUpsIdentAttachedDevices), QStringLiteral("\"%1\"").arg(serial));
        QCOMPARE(ident.value(QStringLiteral("1.3.6.1.2.1.33.1.1.5.0")).isEmpty(), false);
    }
    // The same plants over SNMPv3 by context name.
    QCOMPARE(m_master->get("south", {kUpsIdentAttachedDevices}).value(kUpsIdentAttachedDevices), QStringLiteral("\"4202\""));
    QVERIFY(m_agent->terminate(10000));
}

// The one table names each value's plant variable by its real name, and docs/snmp.md
// gives every number the subagent serves or sends.
void TestAgentSnmp::everyNumberIsAPlantVariablesAndDocumented()
{
    // One block is enough to produce the names of all per-block variables. They carry the number
    // 1, which is why .N. in the object table is replaced by .1. before the lookup.
    LiveState state;
    state.values.upkbs.resize(1);
    QStringList names;
    for (const PlantVariable &v : PlantVariables::ofLiveState(state) + PlantVariables::ofBackup(BackupResult()))
        names << v.name;
    QFile file(QStringLiteral(ZARION_SOURCE_DIR "/docs/snmp.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString docs = QString::fromUtf8(file.readAll());
    for (const SnmpObject &object : SnmpObjects::all()) {
        const QString variable = QString::fromLatin1(object.variable).replace(QStringLiteral(".N."), QStringLiteral(".1."));
        // An object may have no variable at all. Otherwise its name must be one the plant's state
        // or backup really produces, or the name of a setting.
        QVERIFY2(variable.isEmpty() || names.contains(variable) || PlantVariables::isSettingsName(variable),
                 object.name);
        // One line of the docs names the object and gives its number, whole.
        const QRegularExpression number(QStringLiteral("(^|[^0-9.])%1(\\.0)?([^0-9.]|$)")
                                            .arg(QRegularExpression::escape(QLatin1String(object.oid))));
        bool documented = false;
        for (const QString &line : docs.split(QLatin1Char('\n')))
            documented = documented || (line.contains(QLatin1String(object.name)) && number.match(line).hasMatch());
        QVERIFY2(documented, object.name);
    }
}

// The alarms stay raised while nothing is known; the controller back without the mains
// failure clears it by its own trap, and the lost link's alarm by its own.
void TestAgentSnmp::alarmGoneWhileTheLinkWasDownIsClearedByItsTrapWhenTheLinkReturns()
{
    // A fixed TCP port lets a second simulator come up later at the address the agent keeps
    // trying.
    const quint16 port = freeLoopbackPort();
    const QStringList listen{"--listen", QStringLiteral("127.0.0.1:%1").arg(port)};
    QVERIFY2(m_sim->start(listen), qPrintable(m_sim->errorString()));
    QVERIFY(m_sim->commandOk("alarm mains on"));
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    QVERIFY(m_agent->start({"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "--snmp-agentx",
                            m_master->agentxSocket(), "--poll-interval", "0.3"}));
    QVERIFY2(waitServed(kSerial), qPrintable(m_agent->log()));
    QStringList rows;
    QTRY_COMPARE_WITH_TIMEOUT((rows = alarmRows(m_master->walk(kSerial, "1.3.6.1.2.1.33.1.6"), kUpsAlarmOnBattery)).size(), 1, kWait);
    const QString onBattery = rows.first();

    QVERIFY(m_sim->stop());
    QMap<QString, QString> table;
    // One walk serves both lookups, so the lost link and the alarm from before it are seen side by
    // side in the same table.
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(table = m_master->walk(kSerial, "1.3.6.1.2.1.33.1.6"), kUpsAlarmCommunicationsLost).size(), 1, kWait);
    const QString lost = alarmRows(table, kUpsAlarmCommunicationsLost).first();
    // The same row id as before, not merely the same alarm: a row taken away and raised again
    // would have a new id and an extra pair of traps.
    QCOMPARE(alarmRows(table, kUpsAlarmOnBattery), QStringList{onBattery});
    QCOMPARE(trapsForRow(*m_master, kTrapRemoved, onBattery, kUpsAlarmOnBattery), 0);

    // A new simulator knows nothing of the mains alarm set in the old one, so to the agent the
    // failure ended while the link was down.
    m_sim.reset(new SimulatorProcess);
    QVERIFY2(m_sim->start(listen), qPrintable(m_sim->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(trapsForRow(*m_master, kTrapRemoved, onBattery, kUpsAlarmOnBattery), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(trapsForRow(*m_master, kTrapRemoved, lost, kUpsAlarmCommunicationsLost), 1, kWait);
    // Checked after both removal traps have arrived, when neither alarm may be counted any more.
    QCOMPARE(number(m_master->get(kSerial, {kUpsAlarmsPresent}), kUpsAlarmsPresent), 0);
    QVERIFY(m_agent->terminate(10000));
}

// A test that reaches the end voltage ends in about half a minute at a high end voltage.
void TestAgentSnmp::testInProgressIsAnAlarmAndTheEndedTestSendsItsTrap()
{
    QVERIFY2(m_sim->start({"--end-voltage", "50"}), qPrintable(m_sim->errorString()));
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    QVERIFY(startAgent());
    QVERIFY2(waitServed(kSerial), qPrintable(m_agent->log()));
    // The archive is read once before the test: its newest test is no news.
    QTRY_VERIFY_WITH_TIMEOUT(number(m_master->get(kSerial, {kUpsTestResultsSummary}), kUpsTestResultsSummary) != 6, kWait);
    QVERIFY(m_sim->commandOk("test start"));
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(m_master->walk(kSerial, "1.3.6.1.2.1.33.1.6"), kUpsAlarmTestInProgress).size(), 1, kWait);
    // The start of a test raises the alarm but must not send the trap for a completed one.
    QCOMPARE(m_master->trapsOf(kTrapTestCompleted).size(), 0);
    // In upsTestResultsSummary 5 means in progress. The finished results are 1 for passed, 2 for a
    // warning and 3 for an error.
    QTRY_COMPARE_WITH_TIMEOUT(number(m_master->get(kSerial, {kUpsTestResultsSummary}), kUpsTestResultsSummary), 5, kWait);

    // Twice the usual wait, as the simulated discharge has to run to its end voltage first.
    QTRY_VERIFY_WITH_TIMEOUT(!m_master->trapsOf(kTrapTestCompleted).isEmpty(), 2 * kWait);
    // Completed at the end voltage: passed, with a warning or failed by its capacity, in the
    // trap and in the table.
    const QString trap = m_master->trapsOf(kTrapTestCompleted).first();
    const QRegularExpression summaryInTrap(QStringLiteral("\\.%1 = INTEGER: ([0-9]+) ").arg(QRegularExpression::escape(kUpsTestResultsSummary)));
    // Without a match the captured text is empty and converts to 0, which the range check below
    // turns down as well.
    const qint64 summary = summaryInTrap.match(trap).captured(1).toLongLong();
    QVERIFY2(summary >= 1 && summary <= 3, qPrintable(trap));
    qint64 table = 0;
    // The table may still say 5 when the trap arrives, so it is polled until it holds a finished
    // result.
    QTRY_VERIFY_WITH_TIMEOUT((table = number(m_master->get(kSerial, {kUpsTestResultsSummary}), kUpsTestResultsSummary)) >= 1
                                 && table <= 3,
                             kWait);
    QTRY_COMPARE_WITH_TIMEOUT(alarmRows(m_master->walk(kSerial, "1.3.6.1.2.1.33.1.6"), kUpsAlarmTestInProgress), QStringList(), kWait);
    // Counted after the alarm has gone, so a second trap sent by the polls in between would be
    // noticed.
    QVERIFY2(m_master->trapsOf(kTrapTestCompleted).size() == 1, qPrintable(m_master->trapsOf(kTrapTestCompleted).join('\n')));
    QVERIFY(m_agent->terminate(10000));
}

// Two controllers are served, the one with a raised alarm is taken out of the configuration, and
// the agent reloads without a restart. The removed one must clear its alarm by trap and stop
// answering, while the other goes on being served.
void TestAgentSnmp::controllerRemovedByAReloadClearsItsAlarmsAndItsContext()
{
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    QStringList sections;
    for (const QString &name : {QStringLiteral("north"), QStringLiteral("south")}) {
        const quint16 port = freeLoopbackPort();
        sims.emplace_back(new SimulatorProcess);
        QVERIFY2(sims.back()->start({"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--serial",
                                     QString::number(4300 + sims.size())}),
                 qPrintable(sims.back()->errorString()));
        sections << QStringLiteral("[controller %1]\nport = tcp://127.0.0.1:%2\n").arg(name).arg(port);
    }
    // Only the first simulator, north, gets the alarm, so the removal traps looked at below belong
    // to the controller that is taken out.
    QVERIFY(sims.front()->commandOk("alarm mains on"));
    QVERIFY2(m_master->start(), qPrintable(m_master->errorString()));
    const QString head = QStringLiteral("[agent]\nsnmp_agentx = %1\npoll_interval = 0.3\nno_history = yes\n\n")
                             .arg(m_master->agentxSocket());
    const QString config = m_workDir->filePath("fleet.conf");
    // The file object is local to the lambda and closes when it returns, so the text is written
    // out before the agent is started or told to reload.
    const auto writeConfig = [&](const QStringList &controllers) {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((head + controllers.join('\n')).toUtf8());
    };
    writeConfig(sections);
    QVERIFY(m_agent->start({"--config", config}));
    QStringList rows;
    QTRY_COMPARE_WITH_TIMEOUT((rows = alarmRows(m_master->walk("north", "1.3.6.1.2.1.33.1.6"), kUpsAlarmOnBattery)).size(), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(trapsForRow(*m_master, kTrapAdded, rows.first(), kUpsAlarmOnBattery), 1, kWait);
    // South must answer before the reload too. Otherwise the last check could not tell a
    // controller that was kept from one that came up late.
    QVERIFY(waitServed("south"));

    writeConfig({sections.at(1)});
    // SIGHUP makes the running agent read its configuration again. The process stays the same, so
    // the alarm rows it holds have to be withdrawn and cannot just vanish with it.
    QVERIFY(::kill(pid_t(m_agent->process().processId()), SIGHUP) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(trapsForRow(*m_master, kTrapRemoved, rows.first(), kUpsAlarmOnBattery), 1, kWait);
    // The trap names the context it comes from, which lets a manager tell which controller of the
    // fleet cleared its alarm.
    QVERIFY2(m_master->trapsOf(kTrapRemoved).first().contains(QStringLiteral("= STRING: \"north\" ")),
             qPrintable(m_master->trapsOf(kTrapRemoved).first()));
    // An empty answer means the context is no longer served, not that its values have become
    // unknown.
    QTRY_VERIFY_WITH_TIMEOUT(m_master->get("north", {kUpsIdentModel}).isEmpty(), kWait);
    QVERIFY(waitServed("south"));
    QVERIFY(m_agent->terminate(10000));
}

QTEST_GUILESS_MAIN(TestAgentSnmp)
#include "tst_agentsnmp.moc"
