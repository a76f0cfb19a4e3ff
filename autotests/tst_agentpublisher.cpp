// What the agent hands its protocol servers: one controller's snapshot after each
// change, judged once (current, stale, link down), the plant withdrawn when it goes,
// and a client's command sent on to the controller. A real simulator on a real
// pseudo-terminal, the agent in this process.

#include "agent/plantagent.h"
#include "agent/plantpublisher.h"
#include "helpers/waituntil.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const int kWait = 60000;

// A protocol server of the test's own that keeps what it is handed.
class RecordingPublisher : public PlantPublisher
{
public:
    void publishPlant(const PlantSnapshot &snapshot) override { snapshots.append(snapshot); }
    void withdrawPlant(const QString &name, bool agentStopping) override { withdrawn.append({name, agentStopping}); }
    bool command(const QString &name, PlantCommand command) const { return sendCommand(name, command); }

    QVector<PlantSnapshot> snapshots;
    QVector<QPair<QString, bool>> withdrawn;
};

QString textOf(const PlantSnapshot &snapshot, const QString &name)
{
    const PlantVariable *variable = snapshot.variable(name);
    return variable ? PlantVariables::text(variable->value) : QStringLiteral("<нет>");
}

} // namespace

class TestAgentPublisher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstSnapshotIsCurrentAndNamedBySerial();
    void stoppedControllerIsNeverServedAsCurrent();
    void cleanStopWithdrawsThePlantAsTheAgentStops();
    void clientCommandStartsTheControllersTest();

private:
    bool startAgent();
    const PlantSnapshot *last() const { return m_publisher.snapshots.isEmpty() ? nullptr : &m_publisher.snapshots.constLast(); }

    PrivateRuntime m_runtime;
    QTemporaryDir m_folder;
    SimulatorProcess *m_simulator = nullptr;
    std::unique_ptr<PlantAgent> m_agent;
    RecordingPublisher m_publisher;
};

void TestAgentPublisher::init()
{
    m_publisher = RecordingPublisher();
    m_simulator = new SimulatorProcess(this);
    QVERIFY2(m_simulator->start({QStringLiteral("--no-publish")}), qPrintable(m_simulator->errorString()));
    QVERIFY(startAgent());
}

void TestAgentPublisher::cleanup()
{
    m_agent.reset();
    delete m_simulator;
    m_simulator = nullptr;
}

bool TestAgentPublisher::startAgent()
{
    AgentOptions options;
    options.port = m_simulator->portPath();
    options.pollIntervalMs = 500;
    options.history.enabled = false;
    options.stateDirectory = m_folder.path();
    m_agent = std::make_unique<PlantAgent>(options);
    m_agent->addPublisher(&m_publisher);
    m_publisher.setCommandHandler([agent = m_agent.get()](const QString &name, PlantCommand command) {
        return name == agent->publishedName() && agent->sendCommand(command);
    });
    QString error;
    if (!m_agent->start(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

void TestAgentPublisher::firstSnapshotIsCurrentAndNamedBySerial()
{
    QVERIFY(waitUntil([this] { return last() && last()->isCurrent(); }));
    // Nothing is served before the serial number that names the plant is known.
    for (const PlantSnapshot &snapshot : qAsConst(m_publisher.snapshots))
        QVERIFY(!snapshot.name.isEmpty());
    const PlantSnapshot &s = *last();
    QCOMPARE(s.name, s.serial);
    QVERIFY(s.linkUp);
    QVERIFY(s.state.has_value());
    QVERIFY(s.ageMs >= 0);
    bool number = false;
    textOf(s, QStringLiteral("battery.voltage")).toDouble(&number);
    QVERIFY2(number, qPrintable(textOf(s, QStringLiteral("battery.voltage"))));
    QVERIFY(s.testEndVoltage.has_value());
    QCOMPARE(*s.testEndVoltage, 45.6);
    // Once the archive is read, the backup time rides with the live values and the last test with them.
    QVERIFY(waitUntil([this] { return last()->variable(QStringLiteral("battery.runtime")) && last()->lastTest; }));
    QVERIFY(last()->lastTest->completed);
}

void TestAgentPublisher::stoppedControllerIsNeverServedAsCurrent()
{
    QVERIFY(waitUntil([this] { return last() && last()->isCurrent(); }));
    QVERIFY(m_simulator->stop());
    QVERIFY(waitUntil([this] { return !last()->isCurrent(); }));
    // The last values stay with the snapshot, marked, for servers that must say how old they are.
    QVERIFY(last()->state.has_value());
    QVERIFY(last()->quality == PlantSnapshot::Quality::Stale || last()->quality == PlantSnapshot::Quality::LinkDown);
}

void TestAgentPublisher::cleanStopWithdrawsThePlantAsTheAgentStops()
{
    QVERIFY(waitUntil([this] { return last() && last()->isCurrent(); }));
    const QString name = last()->name;
    m_agent->stop();
    QCOMPARE(m_publisher.withdrawn.size(), 1);
    QCOMPARE(m_publisher.withdrawn.first().first, name);
    QVERIFY(m_publisher.withdrawn.first().second);
    // Once withdrawn the plant is not served again.
    const int served = m_publisher.snapshots.size();
    QTest::qWait(300);
    QCOMPARE(m_publisher.snapshots.size(), served);
}

void TestAgentPublisher::clientCommandStartsTheControllersTest()
{
    QVERIFY(waitUntil([this] { return last() && last()->isCurrent(); }));
    QVERIFY(!m_publisher.command(QStringLiteral("нет-такого"), PlantCommand::StartTest));
    QCOMPARE(textOf(*last(), QStringLiteral("test.running")), QStringLiteral("0"));
    QVERIFY(m_publisher.command(last()->name, PlantCommand::StartTest));
    QVERIFY(waitUntil([this] { return textOf(*last(), QStringLiteral("test.running")) == QLatin1String("1"); }));
    QVERIFY(m_publisher.command(last()->name, PlantCommand::StopTest));
    QVERIFY(waitUntil([this] { return textOf(*last(), QStringLiteral("test.running")) == QLatin1String("0"); }));
}

QTEST_GUILESS_MAIN(TestAgentPublisher)
#include "tst_agentpublisher.moc"
