#include "helpers/agentprocess.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kBase = QStringLiteral("zarion/20231107/");
// 9600 bit/s and an archive of two short tests: a slow line to the agent.
const QStringList kSlowLine{QStringLiteral("--line-speed"), QStringLiteral("960"), QStringLiteral("--archive-tests"),
                            QStringLiteral("2"), QStringLiteral("--archive-points"), QStringLiteral("4")};
constexpr int kReadArchive = 5;
constexpr int kWait = 30000;

} // namespace

// The agent publishes the tests of the archive it kept from its last read at once,
// without reading the archive again over a slow line.
class TestAgentKeptArchive : public QObject
{
    Q_OBJECT

private slots:
    void restartedAgent_publishesTheKeptTestsWithoutARead()
    {
        PrivateRuntime runtime;
        QTemporaryDir workDir;
        QTemporaryDir history;
        SimulatorProcess sim;
        QVERIFY2(sim.start(kSlowLine), qPrintable(sim.errorString()));
        const QStringList arguments{QStringLiteral("--port"), sim.portPath(), QStringLiteral("--history-dir"), history.path(),
                                    QStringLiteral("--poll-interval"), QStringLiteral("0.3")};
        {
            MosquittoBroker broker;
            QVERIFY2(broker.start(), qPrintable(broker.errorString()));
            AgentProcess agent;
            agent.process().setWorkingDirectory(workDir.path());
            QVERIFY(agent.start(arguments + QStringList{QStringLiteral("--mqtt"), broker.url()}));
            QTRY_VERIFY_WITH_TIMEOUT(!QDir(history.path()).entryList({QStringLiteral("*.archive")}).isEmpty(), kWait);
            QTRY_COMPARE_WITH_TIMEOUT(broker.retained(kBase + "tests/+").size(), 2, kWait);
            QVERIFY(agent.terminate());
        }
        const int readsBefore = requestsInLog(sim, kReadArchive);

        // A new broker that holds nothing: every test must come from the kept copy.
        MosquittoBroker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorString()));
        AgentProcess agent;
        agent.process().setWorkingDirectory(workDir.path());
        QVERIFY(agent.start(arguments + QStringList{QStringLiteral("--mqtt"), broker.url()}));
        QTRY_COMPARE_WITH_TIMEOUT(broker.retained(kBase + "tests/+").size(), 2, kWait);
        QTest::qWait(4000); // past the read the start of polling would bring
        QCOMPARE(requestsInLog(sim, kReadArchive), readsBefore);
        QVERIFY(agent.terminate());
    }
};

QTEST_GUILESS_MAIN(TestAgentKeptArchive)
#include "tst_agentkeptarchive.moc"
