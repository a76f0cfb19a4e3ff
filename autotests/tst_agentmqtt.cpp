/*
 * Runs the agent as a separate process between a simulated controller and a local mosquitto
 * broker, and checks what it publishes over MQTT and what it logs. Before a test, init() starts a
 * fresh simulator and broker; the test then starts its own agent through startAgent(), provokes
 * something with a simulator command or by stopping a process, and polls until the result shows.
 * Results are read in two ways: retained messages are asked from the broker, while a
 * MqttSubscriber records the stream and so must be running before the messages it is to count.
 * Steps that prove an absence use fixed waits, since there is no event to wait for.
 */
#include "helpers/waituntil.h"
#include "helpers/agentprocess.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QDir>

#include <cmath>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The topic prefix of the simulated plant. Its second level is the serial number that the payloads
// must repeat, so the two have to change together.
const QString kBase = QStringLiteral("zarion/20231107/");
// Milliseconds. This is an upper bound for polling, so a passing test seldom spends it; steps that
// include a reconnection or a silent line take twice as much.
const int kWait = 30000;

// The simulator's "status" line as name=value pairs.
QMap<QString, QString> simulatorStatus(SimulatorProcess &sim)
{
    QMap<QString, QString> values;
    for (const QString &line : sim.command(QStringLiteral("status"))) {
        for (const QString &pair : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int equals = pair.indexOf(QLatin1Char('='));
            if (equals > 0)
                values.insert(pair.left(equals), pair.mid(equals + 1));
        }
    }
    return values;
}

bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    // The channels are merged so that the warning below carries what the tool wrote to stderr as
    // well. A program that cannot be started fails waitForFinished() just as one that overruns the
    // 30 seconds does.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

}  // namespace

// Qt Test runs the private slots in their declared order, with init() and cleanup() around each
// test. The fixture is held by pointers so that every test gets new objects and may replace the
// broker halfway, as the TLS and descriptor tests do.
class TestAgentMqtt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void logSaysEachAlarmAndTheLinksReturnOnce();
    void stateMatchesTheSimulatorAndComesAtOnceOnAMainsFailure();
    void messagesNameTheirPlantInPlainUtf8WithRoundedFigures();
    void archivedTestArrivesOnceRetainedWithItsAssessment();
    void testArchivedWhileTheBrokerIsAwayArrivesWhenItIsBack();
    void restartedAgentPublishesOnlyWhatTheBrokerLacks();
    void killedAgentLeavesOfflineAsItsLastWill();
    void controllerThatGoesAwayIsReportedAsLinkLost();
    void lateSubscriberGetsTheRetainedStateWithItsTime();
    void terminatedAgentSaysOfflineAndEndsCleanly();
    void tlsBrokerWithPasswordFileAcceptsTheAgentOnly();
    void agentHoldingMoreThan1024DescriptorsConnectsOnceTheBrokerComes();

private:
    // A non-empty extra takes the place of the default broker option instead of adding to it, so a
    // caller that passes any option must name the broker itself.
    bool startAgent(AgentProcess &agent, const QStringList &extra = QStringList());
    bool archiveOneMoreTest();
    int retainedTests();

    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<MosquittoBroker> broker;
};

void TestAgentMqtt::initTestCase()
{
    // The agent and the simulator inherit it: test topics must not follow the host's zone.
    qputenv("TZ", "Europe/Moscow");
}

void TestAgentMqtt::init()
{
    // The runtime comes first and is released last in cleanup(), so it outlives the simulator and
    // the broker started under it.
    runtime.reset(new PrivateRuntime);
    workDir.reset(new QTemporaryDir);
    sim.reset(new SimulatorProcess);
    QVERIFY2(sim->start(), qPrintable(sim->errorString()));
    broker.reset(new MosquittoBroker);
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
}

void TestAgentMqtt::cleanup()
{
    // Takes the fixture down in the reverse order of init(). The agent is a local variable of the
    // test function, so it is already gone here. The simulator is checked because stop() is called
    // through the pointer.
    broker.reset();
    if (sim)
        sim->stop();
    sim.reset();
    workDir.reset();
    runtime.reset();
}

bool TestAgentMqtt::startAgent(AgentProcess &agent, const QStringList &extra)
{
    // The folder has to be set before start(), as QProcess applies it when the child is launched.
    agent.process().setWorkingDirectory(workDir->path());
    // The controller's own pace, which these waits were set for; the agent's slower
    // default pace is tested with the metrics.
    const QStringList arguments = QStringList{"--port", sim->portPath(), "--state-interval", "1", "--poll-interval", "0.3"}
                                  + (extra.isEmpty() ? QStringList{"--mqtt", broker->url()} : extra);
    return agent.start(arguments);
}

bool TestAgentMqtt::archiveOneMoreTest()
{
    // The count is read before the test starts, so that success means exactly one more archived
    // test: 3 before must be 4 after. A refused command, or a run that left no record, gives
    // false.
    const int before = simulatorStatus(*sim).value("tests").toInt();
    if (!sim->commandOk("test start"))
        return false;
    QTest::qWait(1500);
    return sim->commandOk("test stop") && simulatorStatus(*sim).value("tests").toInt() == before + 1;
}

int TestAgentMqtt::retainedTests()
{
    // The plus sign matches one topic level, so this counts the distinct test topics that hold a
    // retained message. A second message on the same topic would replace the first and leave the
    // count as it was; repeats have to be looked for with a subscriber.
    return broker->retained(kBase + "tests/+").size();
}

void TestAgentMqtt::stateMatchesTheSimulatorAndComesAtOnceOnAMainsFailure()
{
    // Subscribed before the agent starts, so that the first message of each topic is seen live and
    // the numbering used further down begins with it.
    MqttSubscriber subscriber(broker->port(), kBase + "#");
    QVERIFY(subscriber.waitStarted());
    AgentProcess agent;
    QVERIFY(startAgent(agent));

    QCOMPARE(subscriber.waitFor("/status", kWait), QByteArray("online"));
    const QJsonObject state = QJsonDocument::fromJson(subscriber.waitFor("/state", kWait)).object();
    const QMap<QString, QString> status = simulatorStatus(*sim);
    // The plant's values wander by a few millivolts and milliamperes between message and question.
    QVERIFY(qAbs(state.value("battery_voltage_v").toDouble() - status.value("voltage").toDouble()) < 0.1);
    QVERIFY(qAbs(state.value("battery_current_a").toDouble() - status.value("current").toDouble()) < 0.5);
    QCOMPARE(state.value("battery_mode").toInt(), 2);
    QCOMPARE(state.value("mains_failed").toBool(), false);
    QVERIFY(state.value("alarms").isObject());

    QVERIFY(sim->commandOk("mains fail"));
    QElapsedTimer clock;
    clock.start();
    bool failedSeen = false;
    // Counting starts at 2 because the first state message was consumed above. States already on
    // their way when the mains fail may still say false, so the loop goes on to the next one until
    // the flag turns true. A payload that is empty or no JSON also reads as false.
    for (int n = 2; !failedSeen && clock.elapsed() < kWait; ++n) {
        const QByteArray payload = subscriber.waitFor("/state", kWait, n);
        failedSeen = QJsonDocument::fromJson(payload).object().value("mains_failed").toBool();
    }
    QVERIFY(failedSeen);

    QVERIFY(sim->commandOk("alarm block on"));
    // value(0) gives an empty string while nothing is retained on the topic, so the poll simply
    // goes on.
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "alarms").value(0).contains("\"block\""); }, kWait));
}

// A number printed with no more decimals than given (54.11 with 2, never 25.372463768115935).
static bool hasAtMostDecimals(const QJsonValue &value, int decimals)
{
    // With 2 decimals 54.11 becomes 5411, a whole number up to binary rounding, which the
    // tolerance absorbs. 25.372463768115935 becomes about 2537.246, some 0.246 from the nearest
    // whole number, and fails.
    const double scaled = value.toDouble() * std::pow(10.0, decimals);
    // The type check is needed because a missing key or a string converts to 0, which would pass
    // as a rounded number.
    return value.isDouble() && qAbs(scaled - std::round(scaled)) < 1e-6;
}

void TestAgentMqtt::messagesNameTheirPlantInPlainUtf8WithRoundedFigures()
{
    MqttSubscriber subscriber(broker->port(), kBase + "#");
    QVERIFY(subscriber.waitStarted());
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    // The raw bytes are kept for the next two checks: once parsed, an escaped letter and a plain
    // UTF-8 letter give the same string.
    const QByteArray state = subscriber.waitFor("/state", kWait);
    // The mode's Russian word as UTF-8 bytes, not as \u escapes.
    QVERIFY2(state.contains(QStringLiteral("\"battery_mode_text\":\"содержание\"").toUtf8()), state.constData());
    QVERIFY2(!state.contains("\\u"), state.constData());
    const QJsonObject stateJson = QJsonDocument::fromJson(state).object();
    QCOMPARE(stateJson.value("serial").toString(), QStringLiteral("20231107"));
    QVERIFY(stateJson.value("controller_name").isString());
    QCOMPARE(stateJson.value("schema_minor").toInt(), 2);
    // An agent of one controller has no section and no labels.
    QVERIFY(!stateJson.contains("controller"));
    QVERIFY(!stateJson.contains("labels"));
    QCOMPARE(QJsonDocument::fromJson(subscriber.waitFor("/alarms", kWait)).object().value("serial").toString(),
             QStringLiteral("20231107"));

    const QJsonObject health = QJsonDocument::fromJson(subscriber.waitFor("/health", kWait)).object();
    QCOMPARE(health.value("serial").toString(), QStringLiteral("20231107"));
    const QJsonObject latest = health.value("latest").toObject();
    // On failure the number is printed with 17 significant digits, enough to show the surplus
    // decimals that a shorter format would hide.
    QVERIFY2(hasAtMostDecimals(latest.value("mean_temperature_c"), 1), qPrintable(QString::number(latest.value("mean_temperature_c").toDouble(), 'g', 17)));
    QVERIFY2(hasAtMostDecimals(latest.value("capacity_25c_ah"), 2), qPrintable(QString::number(latest.value("capacity_25c_ah").toDouble(), 'g', 17)));
    const QJsonValue slope = health.value("trend").toObject().value("slope_percent_per_year");
    QVERIFY2(hasAtMostDecimals(slope, 2), qPrintable(QString::number(slope.toDouble(), 'g', 17)));
    QVERIFY(waitUntil([this] { return retainedTests() == 3; }, kWait));
    QVERIFY(broker->retained(kBase + "tests/+").first().contains("\"serial\":\"20231107\""));
}

void TestAgentMqtt::archivedTestArrivesOnceRetainedWithItsAssessment()
{
    // The filter covers the test topics alone, so the number of recorded messages is the number of
    // tests sent, repeats included.
    MqttSubscriber subscriber(broker->port(), kBase + "tests/+");
    QVERIFY(subscriber.waitStarted());
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    // The simulator's archive begins with three tests. They must all be out before a fourth is
    // made, so that the fourth is the last message.
    QVERIFY(waitUntil([this] { return retainedTests() == 3; }, kWait));

    QVERIFY(archiveOneMoreTest());
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.messages().size(), 4, kWait);
    QTest::qWait(4000);  // more than one archive poll: nothing is sent twice
    const QStringList messages = subscriber.messages();
    QCOMPARE(messages.size(), 4);
    // A recorded line is the retain flag, the topic and the payload, separated by spaces, so
    // section 1 is the topic and everything from section 2 on is the JSON. Four messages on four
    // different topics mean that none was sent twice.
    QSet<QString> topics;
    for (const QString &line : messages)
        topics.insert(line.section(' ', 1, 1));
    QCOMPARE(topics.size(), 4);
    // Each test is named by its own start in UTC, so that a change of the host's time
    // zone or daylight saving renames nothing (the agent runs far from UTC here).
    for (const QString &line : messages) {
        const QString start = QJsonDocument::fromJson(line.section(' ', 2).toUtf8()).object().value("start").toString();
        QVERIFY2(start.endsWith(QLatin1Char('Z')), qPrintable(start));
        QCOMPARE(line.section(' ', 1, 1), kBase + "tests/" + start);
    }

    QCOMPARE(retainedTests(), 4);
    // The last line is the test made above, because the first three had arrived before it was
    // started.
    const QJsonObject newest = QJsonDocument::fromJson(messages.last().section(' ', 2).toUtf8()).object();
    QCOMPARE(newest.value("end_code").toInt(), 2);
    QVERIFY(newest.value("assessment").isObject());
    QVERIFY(newest.value("assessment").toObject().contains("capacity_percent"));
    QVERIFY(!broker->retained(kBase + "health").isEmpty());
}

void TestAgentMqtt::testArchivedWhileTheBrokerIsAwayArrivesWhenItIsBack()
{
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    QVERIFY(waitUntil([this] { return retainedTests() == 3; }, kWait));

    broker->stop();
    // Waiting for the agent to notice the loss makes sure that the next test is archived while it
    // has no connection, and not in the moment before.
    QVERIFY(agent.waitForLog("брокер MQTT потерян", kWait));
    QVERIFY(archiveOneMoreTest());
    QTest::qWait(4000);  // the agent has read the grown archive while the broker was away
    // The same broker object is started again because the running agent knows just the address it
    // was given on its command line.
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));

    // Four means that the three earlier tests are retained and the missed one has been added. The
    // longer limit leaves room for the agent's pause between connection attempts.
    QVERIFY(waitUntil([this] { return retainedTests() == 4; }, 2 * kWait));
    QCOMPARE(broker->retained(kBase + "status"), QStringList{kBase + "status online"});
}

void TestAgentMqtt::restartedAgentPublishesOnlyWhatTheBrokerLacks()
{
    {
        // The scope ends the first agent before the archive grows, so the new test can reach the
        // broker through the second agent alone.
        AgentProcess first;
        QVERIFY(startAgent(first));
        QVERIFY(waitUntil([this] { return retainedTests() == 3; }, kWait));
        QVERIFY(first.terminate());
    }
    QVERIFY(archiveOneMoreTest());

    MqttSubscriber subscriber(broker->port(), kBase + "tests/+");
    QVERIFY(subscriber.waitStarted());
    // The three retained tests are handed over on subscribing. They must be in before the second
    // agent starts, or they could not be told from what it publishes.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.messages().size(), 3, kWait);
    AgentProcess second;
    QVERIFY(startAgent(second));
    QVERIFY(waitUntil([this] { return retainedTests() == 4; }, kWait));
    QTest::qWait(4000);  // more than one archive poll after the sync

    const QStringList messages = subscriber.messages();
    QStringList live;
    for (const QString &line : messages) {
        // MQTT sets the retain flag on a stored message given to a new subscriber and clears it on
        // one passed on live, so a leading 0 marks what the second agent sent. Had it repeated the
        // whole archive there would be 7 messages, 4 of them live; the test demands 4 and 1.
        if (line.startsWith("0 "))
            live << line;
    }
    QCOMPARE(messages.size(), 4);
    QCOMPARE(live.size(), 1);
}

void TestAgentMqtt::killedAgentLeavesOfflineAsItsLastWill()
{
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    // The will is handed to the broker when the agent connects, so the agent must be online before
    // it is killed.
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status online"}; }, kWait));
    // An agent of one controller has its last will on the controller's own status.
    QVERIFY(waitUntil([this] { return !broker->retained(kBase + "availability").isEmpty(); }, kWait));
    // The payload of the availability topic is itself a topic name: it tells a reader where to
    // look for online or offline.
    QCOMPARE(broker->retained(kBase + "availability"), QStringList{kBase + "availability " + kBase + "status"});
    // A killed process sends no DISCONNECT, and that is what makes the broker publish the will. An
    // orderly MQTT goodbye would discard it.
    agent.kill();
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status offline"}; }, kWait));
}

void TestAgentMqtt::logSaysEachAlarmAndTheLinksReturnOnce()
{
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status online"}; }, kWait));
    QVERIFY(sim->commandOk("mains fail"));
    // Each step waits for its line before the next command, so that the agent sees every change.
    // Two commands in quick succession could fall between two polls and leave no trace.
    QVERIFY2(agent.waitForLog(QStringLiteral("Авария сети (critical)"), kWait), qPrintable(agent.log()));
    QVERIFY(sim->commandOk("mains ok"));
    QVERIFY2(agent.waitForLog(QStringLiteral("Сеть восстановлена (окончание, critical)"), kWait), qPrintable(agent.log()));
    QVERIFY(sim->commandOk("alarm virma on"));
    QVERIFY2(agent.waitForLog(QStringLiteral("Авария ВИРМА (critical)"), kWait), qPrintable(agent.log()));
    QVERIFY(sim->commandOk("alarm virma off"));
    QVERIFY2(agent.waitForLog(QStringLiteral("Снято: Авария ВИРМА"), kWait), qPrintable(agent.log()));
    QVERIFY(sim->commandOk("fault silence on"));
    // The simulator stays alive but stops answering, so the loss shows by timeouts alone and is
    // given the longer limit.
    QVERIFY2(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status link-lost"}; }, 2 * kWait),
             qPrintable(agent.log()));
    QVERIFY(sim->commandOk("fault clear"));
    QVERIFY2(agent.waitForLog(QStringLiteral("связь с контроллером восстановлена"), 2 * kWait), qPrintable(agent.log()));
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status online"}; }, kWait));
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
    // Read after the agent has ended, so that a repeated line written late is counted too.
    const QString log = agent.log();
    // Lines are counted by substring. The severity in brackets keeps the raised ВИРМА alarm apart
    // from its clearing line, which holds the same alarm name.
    for (const char *line : {"Авария сети (critical)", "Сеть восстановлена (окончание, critical)", "Авария ВИРМА (critical)",
                             "Снято: Авария ВИРМА", "связь с контроллером восстановлена"})
        QVERIFY2(log.count(QString::fromUtf8(line)) == 1, qPrintable(QString::fromUtf8(line) + QLatin1Char('\n') + log));
    // A mains failure is no alarm of its discharge nor of the mains flag beside it.
    QVERIFY2(!log.contains(QStringLiteral("Разряд")), qPrintable(log));
}

void TestAgentMqtt::controllerThatGoesAwayIsReportedAsLinkLost()
{
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status online"}; }, kWait));
    // The simulator ends on this command, so its exit is awaited in place of an answer.
    sim->command("fault vanish");
    QVERIFY(sim->waitForExit(kWait));
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status link-lost"}; }, kWait));
    // The agent must keep trying after it has reported the loss, and must still end in order when
    // told to while the controller is gone.
    QVERIFY(agent.waitForLog("новая попытка", kWait));
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
}

// The controller gone, a subscriber that comes afterwards still gets the newest state
// and the time it was taken, so that it can see how old it is.
void TestAgentMqtt::lateSubscriberGetsTheRetainedStateWithItsTime()
{
    const QDateTime started = QDateTime::currentDateTimeUtc();
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "state").size() == 1; }, kWait));
    sim->process().kill();
    QVERIFY(sim->process().waitForFinished(kWait));
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status link-lost"}; }, 2 * kWait));
    const QDateTime lost = QDateTime::currentDateTimeUtc();
    const QStringList retained = broker->retained(kBase + "state");
    QCOMPARE(retained.size(), 1);
    // A retained entry is the topic, a space and the payload; the length of that prefix is cut off
    // to leave the JSON.
    const QByteArray payload = retained.first().mid((kBase + "state ").size()).toUtf8();
    const QJsonObject state = QJsonDocument::fromJson(payload).object();
    QVERIFY2(state.contains("battery_voltage_v"), payload.constData());
    const QString timeText = state.value("time_utc").toString();
    // Without the Z, Qt would read the text as local time, which in the zone set for these tests
    // would shift it by three hours and spoil the comparison below.
    QVERIFY2(timeText.endsWith(QLatin1Char('Z')), qPrintable(timeText));
    const QDateTime taken = QDateTime::fromString(timeText, Qt::ISODateWithMs);
    // The second of slack allows for a time given in whole seconds: a state taken at 5.3 s and
    // written as 5 would otherwise seem older than a start at 5.1 s.
    QVERIFY2(taken.isValid() && taken >= started.addSecs(-1) && taken <= lost, qPrintable(timeText));
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
}

void TestAgentMqtt::terminatedAgentSaysOfflineAndEndsCleanly()
{
    AgentProcess agent;
    QVERIFY(startAgent(agent, {"--mqtt", broker->url(), "--metrics", "127.0.0.1:0"}));
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status online"}; }, kWait));
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
    // Asked once, without polling: the agent has ended, so its farewell must already have reached
    // the broker.
    QCOMPARE(broker->retained(kBase + "status"), QStringList{kBase + "status offline"});
    QVERIFY(agent.log().contains("остановлен"));
}

void TestAgentMqtt::tlsBrokerWithPasswordFileAcceptsTheAgentOnly()
{
    const QString dir = workDir->path();
    // The keys are left without a passphrase, since nobody is there to type one.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QVERIFY(run("openssl", QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Test plant CA"}, dir));
    QVERIFY(run("openssl", QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}, dir));
    QFile extensions(dir + "/server.ext");
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    // The agent connects to a numeric address, and certificate checking compares that with an IP
    // entry of the subjectAltName.
    extensions.write("subjectAltName=IP:127.0.0.1\n");
    extensions.close();
    QVERIFY(run("openssl", {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                            "-out", "server.crt", "-days", "2", "-extfile", "server.ext"}, dir));
    QVERIFY(run("mosquitto_passwd", {"-c", "-b", "passwd", "plant17", "right horse"}, dir));
    QFile password(dir + "/agent.password");
    QVERIFY(password.open(QIODevice::WriteOnly));
    // The file ends in a newline that the broker's password does not have, so a successful login
    // also shows that the agent drops it.
    password.write("right horse\n");
    password.close();
    QVERIFY(password.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    // Same owner-only rights and same kind of content as the right file, so the two agents below
    // differ in the password alone.
    QFile wrong(dir + "/wrong.password");
    QVERIFY(wrong.open(QIODevice::WriteOnly));
    wrong.write("wrong horse\n");
    wrong.close();
    QVERIFY(wrong.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    broker->stop();
    broker.reset(new MosquittoBroker);
    QVERIFY2(broker->startTls({dir + "/ca.crt", dir + "/server.crt", dir + "/server.key", dir + "/passwd"}),
             qPrintable(broker->errorString()));
    const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(broker->port());

    AgentProcess refused;
    QVERIFY(startAgent(refused, {"--mqtt", url, "--cafile", dir + "/ca.crt", "--mqtt-user", "plant17",
                                 "--mqtt-password-file", dir + "/wrong.password"}));
    // This line shows that the agent is up and talking to the controller, so the missing broker
    // line after three more seconds is not due to a slow start. A refused login must not end the
    // agent either, as terminate() then confirms.
    QVERIFY(refused.waitForLog("контроллер №", kWait));
    QTest::qWait(3000);
    QVERIFY2(!refused.log().contains("брокер MQTT на связи"), qPrintable(refused.log()));
    QVERIFY(refused.terminate());

    AgentProcess accepted;
    QVERIFY(startAgent(accepted, {"--mqtt", url, "--cafile", dir + "/ca.crt", "--mqtt-user", "plant17",
                                  "--mqtt-password-file", dir + "/agent.password"}));
    QVERIFY2(accepted.waitForLog("брокер MQTT на связи", kWait), qPrintable(accepted.log()));
    QVERIFY(!accepted.log().contains("right horse"));
    // The broker names the user when it accepts a client, which shows that the agent logged in and
    // was not let in anonymously.
    QVERIFY(broker->log().contains("u'plant17'"));
}

// An agent of many controllers holds more descriptors than select() can watch: its
// broker connection must still come up once the broker does.
void TestAgentMqtt::agentHoldingMoreThan1024DescriptorsConnectsOnceTheBrokerComes()
{
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &limit) == 0);
    if (limit.rlim_max < 2048)
        QSKIP("the hard limit on open files is below 2048 here");
    const rlimit before = limit;
    // A process may raise its soft limit up to the hard one without privileges, and the agent
    // inherits the result. 2048 leaves room for the 1100 descriptors taken here and those both
    // processes need besides.
    limit.rlim_cur = limit.rlim_max;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &limit) == 0);
    // Inherited by the agent (no close-on-exec), so that its own sockets come above 1 024.
    QVector<int> taken;
    for (int i = 0; i < 1100; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY);
        QVERIFY(fd >= 0);
        taken.append(fd);
    }
    broker->stop();
    broker.reset(new MosquittoBroker);
    // Nothing listens on this port yet, so the agent's first attempts are refused and the
    // connection that counts is a later one.
    const quint16 port = freeLoopbackPort();
    AgentProcess agent;
    // The result is kept and checked later, because a failing QVERIFY returns at once and would
    // leave the descriptors open and the limit raised for the tests that follow.
    const bool started = startAgent(agent, {"--mqtt", QStringLiteral("mqtt://127.0.0.1:%1").arg(port)});
    for (const int fd : taken)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &before);
    QVERIFY(started);
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(agent.process().processId());
    // Confirms that the agent really inherited the descriptors; otherwise the rest would pass
    // without testing high numbers.
    QVERIFY2(QDir(descriptors).count() > 1024, qPrintable(QString::number(QDir(descriptors).count())));
    QVERIFY2(agent.waitForLog(QStringLiteral("недоступен: в соединении отказано"), kWait), qPrintable(agent.log()));

    // The port has to be set before start(), as the agent goes on trying the one it was given.
    broker->usePort(port);
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    QVERIFY2(agent.waitForLog("брокер MQTT на связи", kWait), qPrintable(agent.log()));
    QVERIFY(waitUntil([this] { return broker->retained(kBase + "status") == QStringList{kBase + "status online"}; }, kWait));
    QVERIFY(waitUntil([this] { return !broker->retained(kBase + "state").isEmpty(); }, kWait));
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
    QCOMPARE(broker->retained(kBase + "status"), QStringList{kBase + "status offline"});
}

// Runs with QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAgentMqtt)
#include "tst_agentmqtt.moc"
