// The agent as a systemd service sees it: the notify socket receives READY=1 once the agent
// polls, STATUS= with the link's state, WATCHDOG=1 while it runs and STOPPING=1 on SIGTERM;
// a log that is the journal's stream carries the journal's priorities, any other none.

#include "helpers/agentprocess.h"
#include "helpers/notifylistener.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const int kWait = 60000;

// The watchdog's period is longer than the longest wait of one exchange with a silent
// controller (five empty waits of a second each, and its retries), as WatchdogSec= must be.
QProcessEnvironment serviceEnvironment(const QString &socket)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), socket);
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("20000000"));
    environment.remove(QStringLiteral("WATCHDOG_PID"));
    return environment;
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class TestAgentService : public QObject
{
    Q_OBJECT

private slots:
    void notifySocketHearsReadyTheLinksStatusKeepAlivesAndStopping();
    void silentControllerIsStatusNoLinkAndTheServiceStillReady();
    void journalStreamGetsPriorityMarksAndOtherLogsNone_data();
    void journalStreamGetsPriorityMarksAndOtherLogsNone();
};

void TestAgentService::notifySocketHearsReadyTheLinksStatusKeepAlivesAndStopping()
{
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    NotifyListener listener(workDir.filePath(QStringLiteral("notify")));
    QVERIFY(listener.isBound());
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0"}, serviceEnvironment(listener.path())));

    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("READY=1")) == 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("STATUS=контроллер на связи, порт ") + sim.portPath()) >= 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("WATCHDOG=1")) >= 4, kWait);
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
    QCOMPARE(listener.count(QStringLiteral("STOPPING=1")), 1);
    QCOMPARE(listener.count(QStringLiteral("READY=1")), 1);
}

void TestAgentService::silentControllerIsStatusNoLinkAndTheServiceStillReady()
{
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    NotifyListener listener(workDir.filePath(QStringLiteral("notify")));
    QVERIFY(listener.isBound());
    SimulatorProcess sim;
    QVERIFY2(sim.start({"--fault", "silence"}), qPrintable(sim.errorString()));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0"}, serviceEnvironment(listener.path())));

    // Ready as soon as it polls, whether or not the controller answers; a link that never
    // came up is "no link" and the keep-alives go on, the agent being well.
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("READY=1")) == 1, kWait);
    QVERIFY(listener.count(QStringLiteral("STATUS=нет связи с контроллером")) >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("WATCHDOG=1")) >= 4, kWait);
    QCOMPARE(listener.count(QStringLiteral("STATUS=контроллер на связи")), 0);
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
}

void TestAgentService::journalStreamGetsPriorityMarksAndOtherLogsNone_data()
{
    QTest::addColumn<bool>("journal");
    QTest::newRow("standard error is the journal") << true;
    QTest::newRow("standard error is a file") << false;
}

void TestAgentService::journalStreamGetsPriorityMarksAndOtherLogsNone()
{
    QFETCH(bool, journal);
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // The log is a file whose device and inode stand for the journal's stream.
    const QString logPath = workDir.filePath(QStringLiteral("agent.log"));
    QFile created(logPath);
    QVERIFY(created.open(QIODevice::WriteOnly));
    created.close();
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(logPath).constData(), &status), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (journal)
        environment.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino));
    else
        environment.remove(QStringLiteral("JOURNAL_STREAM"));

    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    agent.process().setStandardErrorFile(logPath, QIODevice::Append);
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0"}, environment));
    QTRY_VERIFY_WITH_TIMEOUT(fileText(logPath).contains(QStringLiteral("контроллер № ")), kWait);
    // The controller falls silent: a warning.
    QVERIFY(sim.commandOk("fault silence on"));
    QTRY_VERIFY_WITH_TIMEOUT(fileText(logPath).contains(QStringLiteral("контроллер не отвечает")), kWait);
    QVERIFY(agent.terminate());

    const QStringList lines = fileText(logPath).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString info = lines.filter(QStringLiteral("контроллер № ")).value(0);
    const QString warning = lines.filter(QStringLiteral("контроллер не отвечает")).value(0);
    if (journal) {
        QVERIFY2(info.startsWith(QStringLiteral("<6>zarionctl agent: ")), qPrintable(info));
        QVERIFY2(warning.startsWith(QStringLiteral("<4>zarionctl agent: ")), qPrintable(warning));
        for (const QString &line : lines.filter(QStringLiteral("zarionctl agent: ")))
            QVERIFY2(QRegExp(QStringLiteral("<[346]>zarionctl agent: .*")).exactMatch(line), qPrintable(line));
    } else {
        QVERIFY2(info.startsWith(QStringLiteral("zarionctl agent: ")), qPrintable(info));
        QVERIFY2(warning.startsWith(QStringLiteral("zarionctl agent: ")), qPrintable(warning));
    }
}

QTEST_GUILESS_MAIN(TestAgentService)
#include "tst_agentservice.moc"
