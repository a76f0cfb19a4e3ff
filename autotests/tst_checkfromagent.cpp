// zarionctl check --from-agent: the plant judged from the metrics page of the agent that
// holds its line, with the exit codes of a check on the line. Against a running agent
// polling virma-sim, and against pages served by the test itself for what a real agent
// seldom serves: several plants, a lost link, a page that is no agent's, too large a one,
// an HTTP error, no answer at all.

#include "helpers/agentprocess.h"
#include "helpers/ctlrun.h"
#include "helpers/metricsscrape.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cmath>

namespace {

// Milliseconds. A ceiling for the waits below, which end as soon as their condition holds, so a
// slow machine costs time and not a failure.
constexpr int kWait = 60000;

// One answer to every request on a free loopback port, or none at all.
class PageServer : public QTcpServer
{
public:
    // Goes straight after "HTTP/1.1 ", so it needs both the code and the phrase, as in "404 Not
    // Found".
    QByteArray status = "200 OK";
    QByteArray body;
    // When set, the connection is accepted and the request read, but nothing is written and the
    // socket stays open, so only the client's own time-out can end the exchange.
    bool silent = false;

    // Port 0 lets the system choose a free port. It is known only after listen() succeeds, so
    // url() is of use only after start().
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/metrics").arg(serverPort()); }

protected:
    // Taking the descriptor here keeps the connection out of the server's pending queue: nobody
    // has to call nextPendingConnection().
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request may arrive in several pieces. They are gathered until the blank line that
            // ends the headers, and only then is the answer written.
            m_request += socket->readAll();
            if (silent || !m_request.contains("\r\n\r\n"))
                return;
            // The length is the body's size in bytes. The client can tell a complete page from a
            // cut one by it, and can see too large a page coming.
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain; version=0.0.4\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            // Closes only once the bytes still queued are sent, so a body of many megabytes is not
            // cut short. That sending needs this thread's event loop.
            socket->disconnectFromHost();
        });
    }

private:
    QByteArray m_request;
};

// Builds one plant's part of a page. The labels are the text between the braces, without them:
// serial="1001" gives zarion_link_up{serial="1001"} 1. Parts can be joined to make a page of
// several plants.
QByteArray plantPage(const QByteArray &labels, int linkUp, int mainsFailed, double voltage)
{
    QByteArray page = "# TYPE zarion_link_up gauge\n";
    page += "zarion_link_up{" + labels + "} " + QByteArray::number(linkUp) + "\n";
    // With the link down the page holds the link sample alone, with no old readings beside it.
    if (linkUp) {
        page += "zarion_mains_failed{" + labels + "} " + QByteArray::number(mainsFailed) + "\n";
        page += "zarion_battery_voltage_volts{" + labels + "} " + QByteArray::number(voltage) + "\n";
        page += "zarion_battery_current_amperes{" + labels + "} 0.2\n";
        page += "zarion_battery_temperature_celsius{" + labels + "} 23.5\n";
        page += "zarion_battery_capacity_ah{" + labels + "} 0\n";
        // The alarm follows the mains flag, so a plant with failed mains is expected to show both
        // mains_failed=1 and alarms=1 in the check's line.
        page += "zarion_alarm_active{" + labels + ",alarm=\"mains\",class=\"critical\"} " + QByteArray::number(mainsFailed) + "\n";
        page += "zarion_last_test_capacity_percent{" + labels + "} 85.5\n";
        page += "zarion_block_float_drift_flagged{" + labels + ",block=\"3\"} 0\n";
    }
    return page;
}

} // namespace

// One simulator and one agent serve all the rows. A row that changes the plant must therefore put
// it back, or the next row would judge the wrong state.
class TestCheckFromAgent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void checkFromTheAgentFollowsThePlant_data();
    void checkFromTheAgentFollowsThePlant();
    void pagesOfAnyAgentAreJudgedOrUnknown_data();
    void pagesOfAnyAgentAreJudgedOrUnknown();

private:
    // Members are destroyed in reverse order: the agent goes first, then the simulator whose port
    // it was given, then the directory that holds its history.
    PrivateRuntime m_runtime;
    TemporaryWorkDir m_workDir;
    SimulatorProcess m_sim;
    AgentProcess m_agent;
    quint16 m_metrics = 0;
};

// The simulator starts first because the agent needs its port path. If a step fails here, Qt Test
// runs none of the test functions.
void TestCheckFromAgent::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_workDir.isValid());
    QVERIFY2(m_sim.start({QStringLiteral("--speed"), QStringLiteral("20")}), qPrintable(m_sim.errorString()));
    // The metrics address asks for port 0, so the real port has to be taken from the running agent
    // afterwards.
    QVERIFY(m_agent.start({QStringLiteral("--port"), m_sim.portPath(), QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--poll-interval"), QStringLiteral("0.3"), QStringLiteral("--history-dir"),
                           m_workDir.filePath(QStringLiteral("history"))}));
    m_metrics = m_agent.metricsPort();
    QVERIFY2(m_metrics != 0, qPrintable(m_agent.log()));
    // The sample is NaN while the page lacks it. Waiting for a number means that a reading of the
    // plant has already gone from the simulator through the agent to the page before the first
    // check.
    QTRY_VERIFY_WITH_TIMEOUT(!std::isnan(MetricsScrape::sample(MetricsScrape::scrape(m_metrics), QStringLiteral("zarion_battery_voltage_volts{serial=\"20231107\"}"))), kWait);
}

// The agent has to stop within ten seconds when asked, so its clean exit is part of what is
// tested.
void TestCheckFromAgent::cleanupTestCase()
{
    QVERIFY(m_agent.terminate(10000));
}

// The column "begins" is a regular expression matched from the start of the line, hence the
// escaped brackets and bars. An empty "plant" or "undo" leaves the simulator alone.
void TestCheckFromAgent::checkFromTheAgentFollowsThePlant_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("begins");
    QTest::addColumn<QString>("undo");
    QTest::newRow("healthy plant") << "" << QStringList() << 0 << "ZARION OK - \\d+(\\.\\d+)? В, сеть норма, нет аварий \\| " << "";
    // The undo command is needed because the alarm would otherwise stay on for the rows after this
    // one.
    QTest::newRow("block monitor alarm warns") << "alarm upkbs on" << QStringList() << 1 << "ZARION WARNING - .*Авария УПКБ"
                                               << "alarm upkbs off";
    QTest::newRow("mains failure is critical") << "mains fail" << QStringList() << 2 << "ZARION CRITICAL - " << "mains ok";
    // The plant floats near 54 V, so a limit of 60 V is crossed without touching the simulator.
    QTest::newRow("voltage below critical-voltage") << "" << QStringList{"--critical-voltage", "60"} << 2 << "ZARION CRITICAL - " << "";
    // A range "60:" accepts 60 and above, so some 54 V lies outside it and warns.
    QTest::newRow("range 60: warns") << "" << QStringList{"--warning", "60:"} << 1 << "ZARION WARNING - " << "";
    QTest::newRow("wrong range is unknown") << "" << QStringList{"--warning", "60:50"} << 3 << "ZARION UNKNOWN - " << "";
    QTest::newRow("serial named") << "" << QStringList{"--controller", "20231107"} << 0 << "ZARION OK - " << "";
    QTest::newRow("no such controller") << "" << QStringList{"--controller", "north-9"} << 3
                                        << "ZARION UNKNOWN - страница агента .*: контроллера «north-9» нет на странице агента \\(есть: 20231107\\)$" << "";
    // Wrong usage of check ends with 3 and not 2, because a monitoring system would read 2 as a
    // critical plant.
    QTest::newRow("port and agent both") << "" << QStringList{"--port", "/dev/null"} << 3
                                         << "ZARION UNKNOWN - --port и --from-agent вместе не указываются\\.$" << "";
}

// The same judgement as on the line: each plant change reaches the agent's page first.
void TestCheckFromAgent::checkFromTheAgentFollowsThePlant()
{
    QFETCH(QString, plant);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, begins);
    QFETCH(QString, undo);
    if (!plant.isEmpty())
        QVERIFY(m_sim.commandOk(plant));
    // The plant's own state: the verdict of the seeded tests comes once the agent has read
    // the archive, and the pages served below judge it.
    const QStringList check = QStringList{QStringLiteral("check"), QStringLiteral("--from-agent"),
                                          QStringLiteral("http://127.0.0.1:%1/metrics").arg(m_metrics),
                                          QStringLiteral("--no-health")} + arguments;
    // Declared outside the wait so that the output of the last attempt is still there for the
    // comparisons below.
    CtlRun run;
    // The whole command is run again on each attempt, because a change takes time to pass through
    // the agent's next poll to its page. A row whose state already holds passes at once.
    QTRY_VERIFY_WITH_TIMEOUT((run = CtlRun::run(check, m_workDir.path())).exitCode == exitCode, kWait);
    QVERIFY2(QRegularExpression(QLatin1Char('^') + begins).match(run.outText()).hasMatch(), qPrintable(run.outText()));
    QCOMPARE(run.outText().count(QLatin1Char('\n')), 1);
    // An unknown result carries no figures. The two limit fields of the voltage are left open in
    // the pattern, since some rows set them; those of the other figures must be empty.
    if (exitCode != 3)
        QVERIFY2(QRegularExpression(QStringLiteral(" \\| voltage=\\d+(\\.\\d+)?V;[^;]*;[^;]*;; current=-?\\d+(\\.\\d+)?A;;;; "
                                                   "temperature=-?\\d+(\\.\\d+)?C;;;; capacity=\\d+(\\.\\d+)?Ah;;;; "))
                     .match(run.outText()).hasMatch(), qPrintable(run.outText()));
    // Waits until the check is OK again, so that the next row starts from a healthy plant. The
    // address is given here without /metrics, which has to work as well.
    if (!undo.isEmpty()) {
        QVERIFY(m_sim.commandOk(undo));
        QTRY_COMPARE_WITH_TIMEOUT(CtlRun::run(QStringList{QStringLiteral("check"), QStringLiteral("--from-agent"),
                                                          QStringLiteral("http://127.0.0.1:%1").arg(m_metrics),
                                                          QStringLiteral("--no-health")},
                                              m_workDir.path()).exitCode, 0, kWait);
    }
}

void TestCheckFromAgent::pagesOfAnyAgentAreJudgedOrUnknown_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");
    // Two plants on one page: north-1 at 54.1 V with mains, north-2 at 47.9 V without. A check
    // that mixed up their samples would show in the voltage, the mains state or the exit code.
    const QByteArray two = plantPage("serial=\"1001\",controller=\"north-1\"", 1, 0, 54.1)
                           + plantPage("serial=\"1002\",controller=\"north-2\"", 1, 1, 47.9);
    QTest::newRow("one plant of a fleet, by its section")
        << QByteArray("200 OK") << two << false << QStringList{"--controller", "north-2"} << 2
        << "ZARION CRITICAL - 47.9 В, сеть авария, оценка батареи: Требует внимания | voltage=47.9V;;;; current=0.2A;;;; "
           "temperature=23.5C;;;; capacity=0Ah;;;; mains_failed=1;;;; alarms=1;;;;";
    // Serial 1001 is north-1. Its mains and alarms are fine, so the warning comes from the battery
    // verdict alone: the next row leaves that out and gets 0.
    QTest::newRow("the other, by its serial") << QByteArray("200 OK") << two << false << QStringList{"--controller", "1001"} << 1
                                              << "ZARION WARNING - 54.1 В, сеть норма, нет аварий, оценка батареи: Требует внимания |";
    QTest::newRow("the battery verdict left out") << QByteArray("200 OK") << two << false
                                                  << QStringList{"--controller", "1001", "--no-health"} << 0
                                                  << "ZARION OK - 54.1 В, сеть норма, нет аварий | voltage=54.1V;;;; current=0.2A;;;; "
                                                     "temperature=23.5C;;;; capacity=0Ah;;;; mains_failed=0;;;; alarms=0;;;;";
    // The word URL in an expected line is replaced by the server's address, which is not known
    // until it listens.
    QTest::newRow("several plants, none named") << QByteArray("200 OK") << two << false << QStringList() << 3
                                                << "ZARION UNKNOWN - страница агента URL: на странице агента несколько "
                                                   "контроллеров (north-1, north-2): укажите --controller";
    QTest::newRow("the agent's link down") << QByteArray("200 OK") << plantPage("serial=\"1001\"", 0, 0, 0) << false << QStringList()
                                           << 3 << "ZARION UNKNOWN - страница агента URL: агент не на связи с контроллером «1001»";
    // The link is up but there are no readings. That must be reported as unknown and not judged as
    // zeros.
    QTest::newRow("a plant without its state") << QByteArray("200 OK") << QByteArray("zarion_link_up{serial=\"1001\"} 1\n") << false
                                               << QStringList() << 3
                                               << "ZARION UNKNOWN - страница агента URL: агент не отдаёт состояние контроллера "
                                                  "«1001»: данные устарели";
    QTest::newRow("a page of something else") << QByteArray("200 OK") << QByteArray("<html>hello</html>\n") << false << QStringList()
                                              << 3 << "ZARION UNKNOWN - страница агента URL: строка 1 не по формату страницы метрик";
    // The page is well formed, unlike the one before, but names no plant.
    QTest::newRow("no plant on the page") << QByteArray("200 OK") << QByteArray("up 1\n") << false << QStringList() << 3
                                          << "ZARION UNKNOWN - страница агента URL: на странице нет ни одного контроллера "
                                             "(это страница агента?)";
    QTest::newRow("an HTTP error") << QByteArray("404 Not Found") << QByteArray("no\n") << false << QStringList() << 3
                                   << "ZARION UNKNOWN - страница агента URL не получена: ответ HTTP 404";
    // 33 × 1024 × 1024 is 34603008 bytes, one mebibyte over the limit named in the message.
    QTest::newRow("too large a page") << QByteArray("200 OK") << QByteArray(33 * 1024 * 1024, '#') << false << QStringList() << 3
                                      << "ZARION UNKNOWN - страница агента URL не получена: страница больше 32 МБ";
    QTest::newRow("no answer in time") << QByteArray("200 OK") << QByteArray() << true << QStringList{"--timeout", "1"} << 3
                                       << "ZARION UNKNOWN - страница агента URL не получена: нет ответа за 1 с";
    QTest::newRow("time-out not a number") << QByteArray("200 OK") << two << false << QStringList{"--timeout", "soon"} << 3
                                           << "ZARION UNKNOWN - --timeout: от 0.001 до 600 секунд, а не «soon».";
}

void TestCheckFromAgent::pagesOfAnyAgentAreJudgedOrUnknown()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, silent);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    // A new server for each row, so it has its own port and no bytes of an earlier request.
    PageServer server;
    server.status = status;
    server.body = body;
    server.silent = silent;
    QVERIFY(server.start());
    // The server answers from this thread's event loop. A wait that blocked the thread would leave
    // the request unanswered, and rows meant to get a page would time out.
    const CtlRun run = CtlRun::runServingEvents(QStringList{QStringLiteral("check"), QStringLiteral("--from-agent"), server.url()}
                                                    + arguments, m_workDir.path(), kWait);
    QCOMPARE(run.exitCode, exitCode);
    const QString expected = QString(line).replace(QStringLiteral("URL"), server.url());
    // Only the start is compared, as several rows stop at the bar before the figures. The output
    // is cut to 300 characters to keep a failure readable.
    QVERIFY2(run.outText().startsWith(expected), qPrintable(run.outText().left(300) + QStringLiteral("\nnot: ") + expected));
    QCOMPARE(run.outText().count(QLatin1Char('\n')), 1);
}

QTEST_GUILESS_MAIN(TestCheckFromAgent)
#include "tst_checkfromagent.moc"
