// How often the agent sends the plant's state when its polls are unattended: the poll
// nearest each state interval sends it, so an interval equal to or a little above the poll
// interval sends every poll's state, and a longer one thins them out. Run against the
// simulator over loopback TCP and a real mosquitto.

#include "helpers/agentprocess.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
const int kReadValues = 4;
}

class TestAgentStatePace : public QObject
{
    Q_OBJECT

private slots:
    void statesFollowThePollNearestEachInterval_data();
    void statesFollowThePollNearestEachInterval();
};

void TestAgentStatePace::statesFollowThePollNearestEachInterval_data()
{
    QTest::addColumn<QString>("pollSeconds");
    QTest::addColumn<QString>("stateSeconds");
    QTest::addColumn<int>("fewest");
    QTest::addColumn<int>("most");

    // Twelve polls once a second: about twelve states, or six when every other
    // poll's state is held back. The bounds leave room for a busy machine.
    QTest::newRow("interval as long as the poll: every poll") << "1" << "1" << 9 << 14;
    QTest::newRow("interval a little over the poll: every poll") << "1" << "1.2" << 9 << 14;
    QTest::newRow("interval of two polls: every other poll") << "1" << "2" << 4 << 8;
}

void TestAgentStatePace::statesFollowThePollNearestEachInterval()
{
    QFETCH(QString, pollSeconds);
    QFETCH(QString, stateSeconds);
    QFETCH(int, fewest);
    QFETCH(int, most);
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    SimulatorProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--serial"),
                        QStringLiteral("5101")}), qPrintable(sim.errorString()));
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber subscriber(broker.port(), QStringLiteral("zarion/5101/state"));
    QVERIFY(subscriber.waitStarted());

    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    QVERIFY(agent.start({QStringLiteral("--port"), sim.portPath(), QStringLiteral("--mqtt"), broker.url(),
                         QStringLiteral("--poll-interval"), pollSeconds, QStringLiteral("--state-interval"), stateSeconds,
                         QStringLiteral("--no-history")}));
    // The first state comes with the first poll; the count starts from there, and runs
    // over twelve polls the simulator answered, however long a loaded machine takes for them.
    QVERIFY(!subscriber.waitFor(QStringLiteral("/state"), 30000).isEmpty());
    const int before = subscriber.messagesOn(QStringLiteral("/state")).size();
    const int pollsBefore = requestsInLog(sim, kReadValues);
    QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(sim, kReadValues) >= pollsBefore + 12, 120000);
    // The twelfth poll's state, if it sends one, is on its way to the broker still.
    QTest::qWait(500);
    const int states = subscriber.messagesOn(QStringLiteral("/state")).size() - before;
    QVERIFY2(states >= fewest && states <= most,
             qPrintable(QStringLiteral("%1 states in 12 polls, wanted %2 to %3").arg(states).arg(fewest).arg(most)));
    QVERIFY(agent.terminate());
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(TestAgentStatePace)
#include "tst_agentstatepace.moc"
