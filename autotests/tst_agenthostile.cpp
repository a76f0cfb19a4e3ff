// The agent against hostile or unlucky peers on loopback: a broker that lets it write
// but not read, a second agent with the same serial number, a controller whose serial
// number is not fit for a topic or changes behind its back, a broker port nobody
// listens on, a refused or reset controller connection, slow metrics clients, and
// spoiled data that has to be kept somewhere the service may write.

#include "agent/agentlog.h"
#include "agent/plantagent.h"
#include "helpers/waituntil.h"
#include "helpers/agentprocess.h"
#include "helpers/ctlrun.h"
#include "helpers/metricsscrape.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/recordedcontroller.h"
#include "helpers/simulatorprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using MetricsScrape::sample;
using MetricsScrape::scrape;

// Upper bound in milliseconds for one awaited event. Tests that wait through a longer chain of
// steps pass 2 * kWait or 3 * kWait, 60 or 90 seconds.
const int kWait = 30000;

// Counts lines, not occurrences: for "x" the log "x x\ny\nx" gives 2. The tests use it to prove
// that a repeated condition is told once.
int linesWith(const QString &log, const QString &text)
{
    int count = 0;
    for (const QString &line : log.split(QLatin1Char('\n')))
        count += line.contains(text) ? 1 : 0;
    return count;
}

// A device server that takes each connection and resets it at once, in a thread of its
// own so that it answers while the test waits for zarionctl.
class ResettingServer : public QThread
{
public:
    // run() looks at the interruption flag between connections, so wait() may take the 100 ms of
    // an idle accept or about a second more while a client is being served. The wait must stay: a
    // QThread must not be destroyed while it runs, and run() still uses m_port.
    ~ResettingServer() override
    {
        requestInterruption();
        wait();
    }
    // Hides QThread::start() so that the caller gets the port in one call. It blocks until run()
    // has stored a port, with 0 standing for "not listening yet".
    quint16 start()
    {
        QThread::start();
        while (m_port == 0)
            QThread::msleep(10);
        return m_port;
    }

protected:
    void run() override
    {
        // The server is created here and not as a member because a Qt socket object belongs to the
        // thread that creates it. The blocking waitFor calls below need no event loop in this
        // thread.
        QTcpServer server;
        // Port 0 lets the system pick a free port, which is then read back with serverPort().
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        while (!isInterruptionRequested()) {
            // The short timeout bounds how long the destructor waits when no client comes.
            if (!server.waitForNewConnection(100))
                continue;
            QTcpSocket *socket = server.nextPendingConnection();
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // Gives the client up to a second to send its request, and goes on as soon as data
            // arrives, so that the connection is lost after it was set up and not while
            // connecting.
            socket->waitForReadyRead(1000);
            socket->abort();
            // The socket is a child of the server and would otherwise stay until run() ends.
            delete socket;
        }
    }

private:
    // Written by the server thread and polled by the test thread in start(), hence atomic.
    std::atomic<quint16> m_port{0};
};

}  // namespace

// Qt Test finds the private slots by name and runs init() and cleanup() around each test function,
// once per data row, so no process or directory is carried from one row to the next. A slot ending
// in _data fills the table for the slot of the same name without the suffix.
class TestAgentHostile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void serialNumberFitsATopicLevelOnly_data();
    void serialNumberFitsATopicLevelOnly();
    void logShowsOutsideTextEscaped();
    void testsArePublishedWhenTheBrokerLetsTheAgentWriteOnly();
    void twoAgentsWithOneSerialKeepTheirSessionsAndTellOfTheClash();
    void hostileSerialIsRefusedEscapedAndReadAgain_data();
    void hostileSerialIsRefusedEscapedAndReadAgain();
    void changedSerialAfterAnOutageStartsANewSession();
    void closedBrokerPortIsLoggedWithItsCauseAndCounted();
    void refusedAndResetConnectionsKeepTheirCause();
    void slowMetricsClientsDoNotStarveTheScrape();
    void spoiledDataGoesToTheStateDirectory();
    void replayedStateWithAStandingClockIsStaleEverywhere();

private:
    // Puts the common arguments first and the test's own after them.
    QStringList agentArguments(const QString &port, const QStringList &extra = QStringList()) const;

    // The fixture is built in this order by init() and released in the reverse order by cleanup();
    // keep both in step when adding a member.
    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<MosquittoBroker> broker;
};

// The simulator is started here, but the broker is only constructed: a test starts it openly,
// starts it with access rules, or leaves it stopped.
void TestAgentHostile::init()
{
    runtime.reset(new PrivateRuntime);
    workDir.reset(new QTemporaryDir);
    sim.reset(new SimulatorProcess);
    QVERIFY2(sim->start(), qPrintable(sim->errorString()));
    broker.reset(new MosquittoBroker);
}

void TestAgentHostile::cleanup()
{
    broker.reset();
    // The check lets cleanup() run when there is no simulator to stop.
    if (sim)
        sim->stop();
    sim.reset();
    workDir.reset();
    runtime.reset();
}

QStringList TestAgentHostile::agentArguments(const QString &port, const QStringList &extra) const
{
    // A state interval of 1 keeps the tests short, and the state directory vanishes with workDir.
    // For port P and extra {"--mqtt", U} the agent gets --port P --state-interval 1
    // --state-directory DIR --mqtt U.
    return QStringList{"--port", port, "--state-interval", "1", "--state-directory", workDir->path()} + extra;
}

void TestAgentHostile::serialNumberFitsATopicLevelOnly_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("fits");
    QTest::newRow("digits") << "20231107" << true;
    QTest::newRow("letters, dot, dash, underscore") << "VB-7.a_1" << true;
    // This row and the next pin the length limit from both sides: 32 characters pass, 33 fail.
    QTest::newRow("32 characters") << QString(32, QLatin1Char('7')) << true;
    QTest::newRow("33 characters") << QString(33, QLatin1Char('7')) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("delete") << QStringLiteral("2023\u007F") << false;
    QTest::newRow("C1 control") << QStringLiteral("2023\u0085") << false;
    QTest::newRow("non-character") << QStringLiteral("2023\uFFFE") << false;
    // A letter is not enough: it has to be one of the plain Latin kind, although the log may show
    // Cyrillic as it is.
    QTest::newRow("Cyrillic") << QStringLiteral("2023Б") << false;
    // In MQTT a slash would split the serial number into two topic levels, and the plus of the
    // next row is a wildcard that may not stand in a published topic.
    QTest::newRow("topic separator") << "2023/11" << false;
    QTest::newRow("wildcard") << "2023+" << false;
    QTest::newRow("space") << "2023 11" << false;
}

void TestAgentHostile::serialNumberFitsATopicLevelOnly()
{
    QFETCH(QString, serial);
    QFETCH(bool, fits);
    QCOMPARE(PlantAgent::isSafeTopicLevel(serial), fits);
}

void TestAgentHostile::logShowsOutsideTextEscaped()
{
    // Printable text outside ASCII must come through unchanged, or the agent's own language would
    // be unreadable in the log.
    QCOMPARE(AgentLog::escaped(QStringLiteral("№ 2023 Б")), QStringLiteral("№ 2023 Б"));
    QCOMPARE(AgentLog::escaped(QStringLiteral("a\u007Fb\u0085c\uFFFEd\ne\u202Ef\\")),
             QStringLiteral("a\\u007Fb\\u0085c\\uFFFEd\\u000Ae\\u202Ef\\\\"));
}

// The agent's publications reach the broker, but nothing it subscribes to comes back, so it cannot
// confirm delivery by reading its own message. The test results must still go out once, and the
// agent must stop waiting for them.
void TestAgentHostile::testsArePublishedWhenTheBrokerLetsTheAgentWriteOnly()
{
    // Anonymous clients (the agent) may only write; the user "reader" (this test) may read.
    QVERIFY2(broker->startWithAcl("topic write zarion/#\nuser reader\ntopic read zarion/#\n"),
             qPrintable(broker->errorString()));
    // Subscribed before the agent starts, so the count covers its messages from the first one.
    MqttSubscriber subscriber(broker->port(), "zarion/20231107/tests/+", {"-u", "reader"});
    QVERIFY(subscriber.waitStarted());
    AgentProcess agent;
    QVERIFY(agent.start(agentArguments(sim->portPath(), {"--mqtt", broker->url(), "--metrics", "127.0.0.1:0"})));
    const quint16 metrics = agent.metricsPort();
    QVERIFY(metrics != 0);
    QVERIFY2(agent.waitForLog("брокер MQTT на связи", kWait), qPrintable(agent.log()));
    // The comparison is for equality: a further message arriving before the check would keep the
    // condition false.
    QVERIFY(waitUntil([&] { return subscriber.messages().size() == 3; }, 2 * kWait));
    // The log line says that the broker did not return the agent's mark; it must be told once, not
    // per test result.
    QCOMPARE(linesWith(agent.log(), "не вернул агенту его метку"), 1);
    // The gauge has to fall to 0 although the agent never saw its messages come back; otherwise
    // the results would count as undelivered.
    QVERIFY(waitUntil([&] { return sample(scrape(metrics), "zarion_tests_waiting{serial=\"20231107\"}") == 0; }, kWait));
}

// Both simulators report the same serial number, so the two agents publish under the same topics.
// They must live side by side on the broker and each must log that another agent publishes there.
void TestAgentHostile::twoAgentsWithOneSerialKeepTheirSessionsAndTellOfTheClash()
{
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    SimulatorProcess twin;
    QVERIFY2(twin.start(), qPrintable(twin.errorString()));
    AgentProcess first;
    QVERIFY(first.start(agentArguments(sim->portPath(), {"--mqtt", broker->url()})));
    QVERIFY2(first.waitForLog("брокер MQTT на связи", kWait), qPrintable(first.log()));
    // The first agent is already connected at this point, so an offline status seen from here on
    // would come from a lost session.
    MqttSubscriber status(broker->port(), "zarion/20231107/status");
    QVERIFY(status.waitStarted());
    AgentProcess second;
    QVERIFY(second.start(agentArguments(twin.portPath(), {"--mqtt", broker->url()})));
    QVERIFY2(second.waitForLog("брокер MQTT на связи", kWait), qPrintable(second.log()));

    // Each agent keeps its session: no one is thrown off, the status never says offline.
    QTest::qWait(8000);
    // Mosquitto logs "already connected" when a client arrives with the identifier of a connected
    // one, and closes the older connection. Its absence shows that the agents' client identifiers
    // differ.
    QVERIFY2(!broker->log().contains("already connected"), qPrintable(broker->log()));
    for (const QString &line : status.messages())
        QVERIFY2(!line.endsWith(" offline"), qPrintable(status.messages().join('\n')));
    QVERIFY(first.waitForLog("публикует ещё один агент", kWait));
    QVERIFY(second.waitForLog("публикует ещё один агент", kWait));
    // Both agents go on publishing, yet the clash is told once.
    QCOMPARE(linesWith(first.log(), "публикует ещё один агент"), 1);
    twin.stop();
}

// The serial is given as raw bytes, as the controller would send it, and the second column holds
// what the log must show for it.
void TestAgentHostile::hostileSerialIsRefusedEscapedAndReadAgain_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QString>("escaped");
    // The bytes C2 85 are UTF-8 for U+0085.
    QTest::newRow("C1 control at the end") << QByteArray("2023\xC2\x85") << "2023\\u0085";
    // The literal is split because a hex escape takes all hex digits that follow: in one piece it
    // would be read as \x7F23.
    QTest::newRow("delete within") << QByteArray("20\x7F" "23") << "20\\u007F23";
    // The bytes EF B7 90 decode to U+FDD0: F, 37 and 10 hex are the payload bits of the three
    // bytes.
    QTest::newRow("non-character") << QByteArray("2023\xEF\xB7\x90") << "2023\\uFDD0";
    // Printable, so the log shows it unchanged, but still unfit for one topic level.
    QTest::newRow("topic separator") << QByteArray("2023/11") << "2023/11";
}

// The agent talks to the recorded controller, whose serial number can be changed while it runs. An
// unfit number must keep the agent away from the broker without ending its attempts, and a fit one
// must be taken up without a restart.
void TestAgentHostile::hostileSerialIsRefusedEscapedAndReadAgain()
{
    QFETCH(QByteArray, serial);
    QFETCH(QString, escaped);
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    RecordedController controller;
    QVERIFY(controller.record(sim->portPath()));
    controller.setSerial(serial);
    AgentProcess agent;
    // The settings are read again half a second after each refusal, not five seconds.
    QVERIFY(agent.start(agentArguments(controller.portPath(),
                                       {"--mqtt", broker->url(), "--metrics", "127.0.0.1:0", "--retry-pause", "0.5"})));
    const quint16 metrics = agent.metricsPort();
    QVERIFY(metrics != 0);
    QVERIFY2(agent.waitForLog("не годится для имени темы", kWait), qPrintable(agent.log()));
    QVERIFY2(agent.log().contains("новая попытка через 0.5 с"), qPrintable(agent.log()));
    QVERIFY2(agent.log().contains(QStringLiteral("«%1»").arg(escaped)), qPrintable(agent.log()));
    // The raw bytes may not reach the log. The slash row is excepted because its escaped form
    // equals the raw one.
    QVERIFY(!agent.log().toUtf8().contains(serial) || serial == "2023/11");
    QVERIFY(!scrape(metrics).contains(serial));
    // The log must not say that MQTT was not started: the refusal is a state to retry from, not a
    // final decision.
    QVERIFY(!agent.log().contains("MQTT не запущен"));
    // Read again while it stays unfit, and taken once it is fit.
    const int reads = controller.settingsReads();
    QVERIFY2(waitUntil([&] { return controller.settingsReads() >= reads + 2; }, kWait),
             qPrintable(QStringLiteral("%1 reads\n").arg(controller.settingsReads()) + agent.log()));
    // Nothing may be retained under any topic of the agent while the serial number is unfit.
    QVERIFY(broker->retained("zarion/#").isEmpty());
    controller.setSerial("20231108");
    QVERIFY2(agent.waitForLog("контроллер № 20231108", kWait), qPrintable(agent.log()));
    QVERIFY(waitUntil([&] { return broker->retained("zarion/20231108/status") == QStringList{"zarion/20231108/status online"}; }, kWait));
}

void TestAgentHostile::changedSerialAfterAnOutageStartsANewSession()
{
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    RecordedController controller;
    QVERIFY(controller.record(sim->portPath()));
    AgentProcess agent;
    QVERIFY(agent.start(agentArguments(controller.portPath(), {"--mqtt", broker->url(), "--metrics", "127.0.0.1:0"})));
    const quint16 metrics = agent.metricsPort();
    QVERIFY(waitUntil([&] { return broker->retained("zarion/20231107/status") == QStringList{"zarion/20231107/status online"}; }, kWait));

    // The controller is renamed (settings written with another identity) during an outage.
    controller.setSerial("77001");
    // Silence makes the agent lose the controller, and the serial number is compared when the link
    // comes back. Without the outage the new number would not have to be noticed.
    controller.setSilent(true);
    QVERIFY2(agent.waitForLog("новая попытка", 3 * kWait), qPrintable(agent.log()));
    controller.setSilent(false);
    QVERIFY2(agent.waitForLog("заводской номер контроллера сменился: № 20231107 → № 77001", 2 * kWait), qPrintable(agent.log()));
    QVERIFY(waitUntil([&] { return broker->retained("zarion/77001/status") == QStringList{"zarion/77001/status online"}; }, kWait));
    // Compared at once, without waiting: by the time the new status is online, the old one must
    // already be retained as offline.
    QCOMPARE(broker->retained("zarion/20231107/status"), QStringList{"zarion/20231107/status offline"});
    // The test results have to appear again under the new number, as its topics start out empty.
    QVERIFY(waitUntil([&] { return !broker->retained("zarion/77001/tests/+").isEmpty(); }, kWait));
    const QByteArray page = scrape(metrics);
    QVERIFY(page.contains("serial=\"77001\""));
    // The old series must leave the page, or one controller would show up as two.
    QVERIFY(!page.contains("serial=\"20231107\""));
}

void TestAgentHostile::closedBrokerPortIsLoggedWithItsCauseAndCounted()
{
    const quint16 closed = freeLoopbackPort();
    AgentProcess agent;
    QVERIFY(agent.start(agentArguments(sim->portPath(), {"--mqtt", QStringLiteral("mqtt://127.0.0.1:%1").arg(closed),
                                                         "--metrics", "127.0.0.1:0"})));
    const quint16 metrics = agent.metricsPort();
    QVERIFY2(agent.waitForLog(QStringLiteral("брокер MQTT 127.0.0.1:%1 недоступен: в соединении отказано").arg(closed), kWait),
             qPrintable(agent.log()));
    // At least two reconnects are awaited first, so that the single log line checked below stands
    // against several failed attempts.
    QVERIFY(waitUntil([&] { return sample(scrape(metrics), "zarion_mqtt_reconnects_total{serial=\"20231107\"}") >= 2; }, kWait));
    const QByteArray page = scrape(metrics);
    QCOMPARE(sample(page, "zarion_mqtt_connected{serial=\"20231107\"}"), 0.0);
    // Every attempt failed, yet one line tells it until a minute has passed.
    QCOMPARE(linesWith(agent.log(), "недоступен"), 1);

    // The broker comes: connected, and the gauge says so.
    broker.reset(new MosquittoBroker);
    QVERIFY(waitUntil([&] {
        return sample(scrape(metrics), "zarion_mqtt_reconnects_total{serial=\"20231107\"}") >= 3;
    }, 2 * kWait));
}

// The cause of a failed connection must survive up to the user, both in the error output of
// zarionctl and in the agent's log.
void TestAgentHostile::refusedAndResetConnectionsKeepTheirCause()
{
    const quint16 closed = freeLoopbackPort();
    const QString refusedPort = QStringLiteral("tcp://127.0.0.1:%1").arg(closed);
    const CtlRun refused = CtlRun::run({"status", "--port", refusedPort}, workDir->path());
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("Сетевой порт %1: в соединении отказано").arg(refusedPort)), qPrintable(refused.err));

    ResettingServer server;
    const QString resetPort = QStringLiteral("tcp://127.0.0.1:%1").arg(server.start());
    const CtlRun reset = CtlRun::run({"status", "--port", resetPort}, workDir->path());
    QCOMPARE(reset.exitCode, 1);
    // Only the beginning is compared: the message must name the port, while the wording of the
    // cause after it is left open.
    QVERIFY2(reset.err.contains(QStringLiteral("Сетевой порт %1: ").arg(resetPort)), qPrintable(reset.err));

    AgentProcess agent;
    QVERIFY(agent.start(agentArguments(refusedPort, {"--metrics", "127.0.0.1:0"})));
    // The agent must use the same words for a refused port as zarionctl did above.
    QVERIFY2(agent.waitForLog(QStringLiteral("Сетевой порт %1: в соединении отказано").arg(refusedPort), kWait),
             qPrintable(agent.log()));
}

void TestAgentHostile::slowMetricsClientsDoNotStarveTheScrape()
{
    AgentProcess agent;
    QVERIFY(agent.start(agentArguments(sim->portPath(), {"--metrics", "127.0.0.1:0"})));
    const quint16 metrics = agent.metricsPort();
    QVERIFY(metrics != 0);

    int status = 0;
    QByteArray allow;
    // A method other than the two allowed must get 405, with the Allow header naming those that
    // work.
    scrape(metrics, QStringLiteral("/metrics"), &status, "POST", &allow);
    QCOMPARE(status, 405);
    QCOMPARE(allow, QByteArray("GET, HEAD"));

    // Sixteen clients that send their request one byte a second, for ever.
    const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 16; ++i) {
        slow.emplace_back(new QTcpSocket);
        slow.back()->connectToHost(QHostAddress::LocalHost, metrics);
    }
    QTimer trickle;
    int sent = 0;
    // The timer fires only while an event loop runs, here inside qWait(), so the trickle depends
    // on the test waiting that way.
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (auto &socket : slow)
            socket->write(request.mid(sent % request.size(), 1));
        ++sent;
    });
    trickle.start(1000);
    // Lets the sixteen connections be set up and their first bytes go out before the scrape
    // competes with them.
    QTest::qWait(2000);
    // Within the deadline of a request and a little more, a scrape goes through.
    QVERIFY(waitUntil([&] {
        // Starts at 0 on each try, so a scrape that fails cannot pass on the status of an earlier
        // one.
        int code = 0;
        return scrape(metrics, QStringLiteral("/metrics"), &code).contains("zarion_link_up") && code == 200;
    }, kWait));
    trickle.stop();
    slow.clear();

    // Three hundred quick connections: the server's complaints stay a line or two.
    std::vector<std::unique_ptr<QTcpSocket>> quick;
    for (int i = 0; i < 300; ++i) {
        quick.emplace_back(new QTcpSocket);
        quick.back()->connectToHost(QHostAddress::LocalHost, metrics);
    }
    QTest::qWait(3000);
    quick.clear();
    QTest::qWait(1000);
    // Complaints must not grow with the number of connections: 300 of them may leave at most two
    // lines.
    QVERIFY2(linesWith(agent.log(), "метрики:") <= 2, qPrintable(agent.log()));
    int code = 0;
    // After the burst the server must still answer a normal scrape.
    QVERIFY(waitUntil([&] { return scrape(metrics, QStringLiteral("/metrics"), &code).contains("zarion_link_up") && code == 200; }, kWait));
}

// The working directory and the state directory are kept apart here, so the place of the saved
// file tells which one the agent used. That is why the arguments are spelled out and
// agentArguments(), which passes workDir as state directory, is not used.
void TestAgentHostile::spoiledDataGoesToTheStateDirectory()
{
    QTemporaryDir state;
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir->path());
    QVERIFY(agent.start({"--port", sim->portPath(), "--metrics", "127.0.0.1:0", "--state-directory", state.path()}));
    QVERIFY2(agent.waitForLog(QStringLiteral("данные с ошибкой сохраняются в каталоге %1").arg(state.path()), kWait),
             qPrintable(agent.log()));
    // Waits until the metrics address is logged, so that the fault is set on an agent that is
    // already running.
    QVERIFY(agent.waitForLog("/metrics", kWait));
    // A spoiled answer to the poll leaves the request behind for the maker.
    QVERIFY(sim->commandOk("fault crc on cmd 4"));
    QVERIFY(waitUntil([&] { return QDir(state.path()).entryList(QDir::Files).size() > 0; }, kWait));
    // No file may be left in the working directory, which a service often cannot write to.
    QVERIFY2(QDir(workDir->path()).entryList(QDir::Files).isEmpty(), qPrintable(QDir(workDir->path()).entryList(QDir::Files).join(' ')));
    QVERIFY2(agent.waitForLog(QStringLiteral("сохранены в файле %1/").arg(state.path()), kWait), qPrintable(agent.log()));
}

// A device server that replays one live state forever (the controller's clock frozen):
// after 30 s the plant's samples leave the page, the clock's metric says so, the newest
// state's time stops moving, the state message is not sent again, and the journal tells.
void TestAgentHostile::replayedStateWithAStandingClockIsStaleEverywhere()
{
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    RecordedController controller;
    QVERIFY(controller.record(sim->portPath()));
    QTemporaryDir history;
    // Subscribed before the agent starts, so the event about the standing clock cannot be missed.
    MqttSubscriber events(broker->port(), QStringLiteral("zarion/20231107/events"));
    QVERIFY(events.waitStarted());
    AgentProcess agent;
    QVERIFY(agent.start(agentArguments(controller.portPath(), {"--mqtt", broker->url(), "--metrics", "127.0.0.1:0",
                                                              "--history-dir", history.path()})));
    const quint16 metrics = agent.metricsPort();
    QVERIFY(metrics != 0);
    const QString frozen = QStringLiteral("zarion_controller_clock_frozen{serial=\"20231107\"}");
    // The gauge must first read 0 and the voltage be on the page; otherwise their later change
    // would prove nothing.
    QVERIFY2(waitUntil([&] { return sample(scrape(metrics), frozen) == 0; }, kWait), scrape(metrics).constData());
    QVERIFY(scrape(metrics).contains("zarion_battery_voltage_volts"));
    // The wait is 90 seconds, since the clock has to stand for 30 seconds before it is called
    // frozen.
    QVERIFY2(waitUntil([&] { return sample(scrape(metrics), frozen) == 1; }, 3 * kWait), qPrintable(agent.log()));
    const QByteArray page = scrape(metrics);
    QVERIFY2(!page.contains("zarion_battery_voltage_volts"), page.constData());
    // The link itself stays up, because the controller still answers; only its data is stale.
    QCOMPARE(sample(page, "zarion_link_up{serial=\"20231107\"}"), 1.0);
    QVERIFY2(agent.log().contains(QStringLiteral("часы контроллера стоят на ")), qPrintable(agent.log()));
    const double lastState = sample(page, "zarion_last_state_timestamp_seconds{serial=\"20231107\"}");
    const QStringList state = broker->retained(QStringLiteral("zarion/20231107/state"));
    // Three seconds are three state intervals, enough for a moving timestamp or a changed state
    // message to show.
    QTest::qWait(3000);
    QCOMPARE(sample(scrape(metrics), "zarion_last_state_timestamp_seconds{serial=\"20231107\"}"), lastState);
    QCOMPARE(broker->retained(QStringLiteral("zarion/20231107/state")), state);
    QVERIFY2(waitUntil([&] { return events.messages().join('\n').contains("controller_clock_frozen"); }, kWait),
             qPrintable(events.messages().join('\n')));
}

// Provides a QCoreApplication without a GUI, which the sockets, timers and waits need, so the test
// runs without a display.
QTEST_GUILESS_MAIN(TestAgentHostile)
#include "tst_agenthostile.moc"
