// The agent keeps the plant's history as the program does: against virma-sim and a
// real mosquitto, a mains failure is written to the history file, published once on
// the events topic (not retained) and handed to the --on-event command; a controller
// renamed on the same port moves the history file, the metrics' labels and the command's
// number to the new serial.

#include "helpers/agentprocess.h"
#include "helpers/metricsscrape.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include "history/historydatabase.h"
#include "history/historypaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The serial the tests expect from a simulator started without --serial. It is part of the events
// topic, the history file's path and the metrics' labels, so the topic here is
// zarion/20231107/events.
const QString kSerial = QStringLiteral("20231107");

// A file that cannot be opened reads as an empty string, so the timed waits may call this before
// the command has written its first line.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// The tests build their own runtime, folder, simulator and agent as locals. The folder is declared
// before the processes that use it, so it is removed after they are gone. The history file is
// looked at once the agent has ended, so that the records of its stop count too.
class TestHistoryAgent : public QObject
{
    Q_OBJECT

private slots:
    void mainsFailureIsRecordedPublishedAndHandedToTheCommand();
    void noHistoryRecordsNothing();
    void historyAloneIsRecordedAndHandedToTheCommand();
    void renamedControllerOnTheSamePortMovesTheHistoryLabelsAndCommand();
};

void TestHistoryAgent::mainsFailureIsRecordedPublishedAndHandedToTheCommand()
{
    PrivateRuntime runtime;
    QTemporaryDir dir;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    // The subscription must stand before the agent starts: events are not retained, so
    // agent_started, expected below, would be lost to a later subscriber.
    MqttSubscriber subscriber(broker.port(), QStringLiteral("zarion/%1/events").arg(kSerial));
    QVERIFY(subscriber.waitStarted());
    const QString folder = dir.filePath(QStringLiteral("history"));
    const QString kinds = dir.filePath(QStringLiteral("kinds"));
    const QString script = dir.filePath(QStringLiteral("on-event"));
    QFile scriptFile(script);
    QVERIFY(scriptFile.open(QIODevice::WriteOnly));
    // Appends one line per event, such as "mains_failed 20231107". Appending matters because
    // agent_started runs the same script first, and its line must not be overwritten nor overwrite
    // a later one.
    scriptFile.write(QStringLiteral("#!/bin/sh\necho \"$ZARION_EVENT_KIND $ZARION_SERIAL\" >> '%1'\n").arg(kinds).toUtf8());
    // Closing flushes QFile's buffer, so the agent finds the whole script when it runs it.
    scriptFile.close();
    // A newly created file has no execute permission, and the script is run by its path.
    QVERIFY(scriptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    AgentProcess agent;
    agent.process().setWorkingDirectory(dir.path());
    QVERIFY(agent.start({"--port", sim.portPath(), "--mqtt", broker.url(), "--history-dir", folder, "--on-event", script}));
    QVERIFY(agent.waitForLog(QStringLiteral("брокер MQTT на связи"), 60000));
    // Leaves time for polls with the mains still present. A failure is recorded as a change from
    // an earlier state, so one must have been seen first.
    QTest::qWait(1000);
    QVERIFY(sim.commandOk(QStringLiteral("mains fail")));
    const QByteArray payload = subscriber.waitFor(QStringLiteral("/events"), 60000, 2);
    QVERIFY2(!payload.isEmpty(), qPrintable(agent.log()));
    QStringList published;
    for (const QString &line : subscriber.messagesOn(QStringLiteral("/events"))) {
        QVERIFY2(line.startsWith(QLatin1String("0 ")), qPrintable(line));
        // The payload is everything from the third field on, so blanks inside the JSON survive: a
        // line "0 topic {"kind": "x"}" gives {"kind": "x"}.
        published << QJsonDocument::fromJson(line.section(QLatin1Char(' '), 2).toUtf8()).object().value("kind").toString();
    }
    QVERIFY2(published.contains(QStringLiteral("agent_started")), qPrintable(published.join(',')));
    // The list above is a snapshot taken once, and the mains event may come after it. The messages
    // are therefore read anew until the event's text appears.
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.messagesOn(QStringLiteral("/events")).join('\n').contains(QStringLiteral("Авария сети")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(kinds).contains(QStringLiteral("mains_failed %1").arg(kSerial)), 30000);
    QVERIFY(agent.terminate(10000));
    // A broker clears the retain flag on messages it forwards to a standing subscription, so what
    // the subscriber received cannot show this. Asking the broker what it kept for the topic does.
    QVERIFY(broker.retained(QStringLiteral("zarion/%1/events").arg(kSerial)).isEmpty());

    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(folder, kSerial), false), HistoryDatabase::OpenResult::Opened);
    EventQuery query;
    query.kinds = QStringList{QStringLiteral("mains_failed"), QStringLiteral("agent_stopped")};
    // One failure and one stop make 2. A failure recorded twice, or a stop not recorded when the
    // agent was terminated, changes the sum.
    QCOMPARE(db.eventCount(query), qint64(2));
    // No exact number is possible: how many minutes the run touches depends on how long the waits
    // above took.
    QVERIFY(db.minuteCount() >= 1);
}

void TestHistoryAgent::noHistoryRecordsNothing()
{
    PrivateRuntime runtime;
    QTemporaryDir dir;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString folder = dir.filePath(QStringLiteral("history"));
    AgentProcess agent;
    agent.process().setWorkingDirectory(dir.path());
    // The folder is given together with --no-history, so the test knows where a file would appear
    // and the switch has to win over it. The metrics page leaves the agent a job to do.
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0", "--history-dir", folder, "--no-history"}));
    QVERIFY(agent.waitForLog(QStringLiteral("контроллер № "), 60000));
    // The file's name contains the serial, so it could not exist before the number was read. The
    // pause after that gives a recorder time to create it, and the check after the stop covers a
    // last write too.
    QTest::qWait(1500);
    QVERIFY(agent.terminate(10000));
    QVERIFY(!QFile::exists(HistoryPaths::databasePath(folder, kSerial)));
}

// No broker, no metrics page: recording the history and running the command is the whole job.
void TestHistoryAgent::historyAloneIsRecordedAndHandedToTheCommand()
{
    PrivateRuntime runtime;
    QTemporaryDir dir;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString folder = dir.filePath(QStringLiteral("history"));
    const QString runs = dir.filePath(QStringLiteral("runs"));
    AgentProcess agent;
    agent.process().setWorkingDirectory(dir.path());
    // The command is one string that the agent splits into words itself. The single quotes make
    // the script one word, and the path after it reaches the shell as $0, outside the script's
    // text.
    QVERIFY(agent.start({"--port", sim.portPath(), "--history-dir", folder, "--on-event",
                         QStringLiteral("/bin/sh -c 'echo \"$ZARION_EVENT_KIND $ZARION_SERIAL\" >> \"$0\"' %1").arg(runs)}));
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(runs).contains(QStringLiteral("agent_started %1").arg(kSerial)), qPrintable(agent.log()), 60000);
    // The plant's changes are judged against a state the history has already seen.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(HistoryPaths::databasePath(folder, kSerial)), 30000);
    QTest::qWait(2000);
    QVERIFY(sim.commandOk("mains fail"));
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(runs).contains(QStringLiteral("mains_failed %1").arg(kSerial)), qPrintable(agent.log() + readFile(runs)), 60000);
    QVERIFY2(agent.terminate(10000), qPrintable(agent.log()));
    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(folder, kSerial), false), HistoryDatabase::OpenResult::Opened);
    EventQuery query;
    query.kinds = QStringList{QStringLiteral("agent_started"), QStringLiteral("mains_failed"), QStringLiteral("agent_stopped")};
    // One start, one failure and one stop. The start is counted in this serial's file although the
    // agent began before it had read the number.
    QCOMPARE(db.eventCount(query), qint64(3));
}

QTEST_GUILESS_MAIN(TestHistoryAgent)
// Another controller (or this one renamed) answers on the same address after an outage.
void TestHistoryAgent::renamedControllerOnTheSamePortMovesTheHistoryLabelsAndCommand()
{
    PrivateRuntime runtime;
    QTemporaryDir dir;
    const QString renamed = QStringLiteral("77001");
    // Held by pointer so that this simulator can be destroyed in mid-test, freeing its address
    // while the agent goes on running.
    auto first = std::make_unique<SimulatorProcess>();
    QVERIFY2(first->start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}), qPrintable(first->errorString()));
    const QString address = first->portPath();
    const QString folder = dir.filePath(QStringLiteral("history"));
    const QString told = dir.filePath(QStringLiteral("told"));
    const QString script = dir.filePath(QStringLiteral("on-event"));
    QFile scriptFile(script);
    QVERIFY(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write(QStringLiteral("#!/bin/sh\necho \"$ZARION_EVENT_KIND $ZARION_SERIAL\" >> '%1'\n").arg(told).toUtf8());
    scriptFile.close();
    QVERIFY(scriptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    AgentProcess agent;
    agent.process().setWorkingDirectory(dir.path());
    QVERIFY(agent.start({"--port", address, "--metrics", "127.0.0.1:0", "--history-dir", folder, "--on-event", script}));
    const quint16 metrics = agent.metricsPort();
    QVERIFY(metrics != 0);
    QVERIFY2(agent.waitForLog(QStringLiteral("контроллер № %1").arg(kSerial), 60000), qPrintable(agent.log()));

    QVERIFY(first->stop());
    first.reset();
    // The second simulator may start only after the agent has noticed the outage, so the new
    // number is met on a reconnection.
    QVERIFY2(agent.waitForLog(QStringLiteral("новая попытка"), 60000), qPrintable(agent.log()));
    SimulatorProcess second;
    QVERIFY2(second.start({QStringLiteral("--listen"), address.mid(int(qstrlen("tcp://"))), QStringLiteral("--serial"), renamed}),
             qPrintable(second.errorString()));
    QVERIFY2(agent.waitForLog(QStringLiteral("№ %1 → № %2").arg(kSerial, renamed), 60000), qPrintable(agent.log()));
    // The new number's file holds a poll or two of the mains present before they fail.
    const QString polls = QStringLiteral("zarion_polls_total{serial=\"%1\"}").arg(renamed);
    const auto pollsSoFar = [&] { return MetricsScrape::sample(MetricsScrape::scrape(metrics), polls); };
    QTRY_VERIFY_WITH_TIMEOUT(pollsSoFar() >= 1, 60000);
    const double before = pollsSoFar();
    // Counts from the value just read: with before = 1 it waits for 3, so two more polls are done
    // under the new number.
    QTRY_VERIFY_WITH_TIMEOUT(pollsSoFar() >= before + 2, 60000);
    QVERIFY(second.commandOk(QStringLiteral("mains fail")));
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(told).contains(QStringLiteral("mains_failed %1").arg(renamed)),
                              qPrintable(readFile(told) + agent.log()), 60000);
    // The whole page is searched, so a single series still labelled with the old number fails the
    // test.
    QVERIFY(!MetricsScrape::scrape(metrics).contains(QStringLiteral("serial=\"%1\"").arg(kSerial).toUtf8()));
    QVERIFY(agent.terminate(10000));

    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(folder, renamed), false), HistoryDatabase::OpenResult::Opened);
    EventQuery query;
    query.kinds = QStringList{QStringLiteral("mains_failed")};
    QCOMPARE(db.eventCount(query), qint64(1));
}

#include "tst_historyagent.moc"
