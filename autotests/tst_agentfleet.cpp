// One agent for many controllers, from a configuration file: real simulators over
// loopback TCP, a real broker, the agent as a process; and its metrics page put
// together from the controllers' own pages.

#include "agent/fleetagent.h"
#include "agent/agentmetrics.h"
#include "agent/fleetmetricspage.h"
#include "helpers/waituntil.h"
#include "helpers/agentprocess.h"
#include "helpers/ctlrun.h"
#include "helpers/metricsscrape.h"
#include "helpers/mosquittobroker.h"
#include "helpers/notifylistener.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"

#include <QDateTime>
#include <QDir>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

using MetricsScrape::promtoolComplaints;
using MetricsScrape::sample;
using MetricsScrape::scrape;

// Milliseconds. The waits return as soon as their condition holds, so a long limit costs time only
// when a test fails.
const int kWait = 60000;

// Matches by prefix, so the last character of start decides what is counted: "zarion_link_up{"
// counts labelled samples, while "# HELP zarion_link_up " with its closing space counts help lines
// and passes over families whose names merely begin the same way.
int countLines(const QByteArray &page, const QByteArray &start)
{
    int count = 0;
    for (const QByteArray &line : page.split('\n'))
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

// The payload the broker holds retained on exactly this topic; empty when none.
QByteArray retainedPayload(const MosquittoBroker &broker, const QString &topic)
{
    // The broker helper gives lines of topic, space, payload. Comparing with the space included
    // rejects a longer topic that starts alike, and cutting by length keeps spaces inside the
    // payload: from "zarion/a/4100/status online" the first 21 characters go and "online" stays.
    for (const QString &line : broker.retained(topic)) {
        if (line.startsWith(topic + QLatin1Char(' ')))
            return line.mid(topic.size() + 1).toUtf8();
    }
    // An empty payload and a missing one look the same to the callers, which compare with a word
    // or wait until the result is not empty.
    return QByteArray();
}

// When the retained state on this topic was taken; invalid when there is none.
QDateTime stateTime(const MosquittoBroker &broker, const QString &topic)
{
    // Nothing here fails on a missing or broken payload: it parses to an empty object, the field
    // to an empty string, and the result is an invalid time. Milliseconds are kept because states
    // are half a second apart and two of them can fall in the same second.
    const QJsonObject state = QJsonDocument::fromJson(retainedPayload(broker, topic)).object();
    return QDateTime::fromString(state.value(QStringLiteral("time_utc")).toString(), Qt::ISODateWithMs);
}

// One controller's samples as AgentMetrics gives them, for the page of many.
MetricSamples controllerPage(const QString &labels, int linkUp, bool withPlant)
{
    // The labels come ready in the page's own notation, quotes included. With withPlant false the
    // result stands for a controller that has a link figure but no readings yet.
    MetricSamples samples;
    samples.setCommonLabels(labels.toUtf8());
    samples.add(MetricFamily::linkUp, linkUp);
    if (withPlant) {
        // Built anew for each controller, so the page has to recognise one family in several
        // controllers by what it holds and not by its address.
        const MetricFamily voltage{"zarion_battery_voltage_volts", "gauge", "Battery voltage."};
        samples.add(voltage, 54.1);
    }
    return samples;
}

}  // namespace

// Tests of the page and of the section comparison run in this process; the others start the agent
// as a child and watch it through its page, its log, the broker or its files. Those follow one
// order: broker if needed, simulators, configuration file, agent. The file takes the broker's
// address and the simulators' ports from the members below, so these must be settled before it is
// written.
class TestAgentFleet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each test and around each row of a test with data,
    // so no test finds another's simulators, broker or files.
    void init();
    void cleanup();
    void pageOfManyControllersHasEachFamilyOnceAndPassesPromtool();
    void pageOfOneControllerReadsAsItsOwnPage();
    void removedControllerLeavesThePage();
    // Qt Test finds the rows by name: the _data slot must keep the name of the test it feeds.
    void sectionChangeRestartsOnlyWhenThePollingDiffers_data();
    void sectionChangeRestartsOnlyWhenThePollingDiffers();
    void configurationWithOtherOptionsIsRefused_data();
    void configurationWithOtherOptionsIsRefused();
    void faultyConfigurationAtStartNamesFileAndLine();
    void metricsPageLabelsEachControllerAndPassesPromtool();
    void killedControllerDoesNotHoldUpTheOthersAndComesBack();
    void reloadRemovesOneControllerAndAddsAnother();
    void brokenFileOnReloadKeepsEveryControllerPolling();
    void terminatedAgentSaysOfflineForEveryControllerAndItself();
    void killedAgentLeavesOfflineOnItsOwnStatus();
    void eachControllersMessagesNameItsSectionAndLabels();
    void serviceHearsReadyHowManyAnswerAndReloading();
    void restartsByReloadAreOneEntryEachAndRunTheCommandOnceAMinute();
    void eachControllersSpoiledDataKeepsAFileOfItsOwn();

private:
    // True once the simulator runs; on false the reason has already been printed as a warning.
    bool startSimulator(int index);
    // Replaces the whole file, so for a reload it must be given the sections that stay as well as
    // the new ones.
    void writeConfig(const QStringList &controllers, const QString &extraAgentLines = QString());
    QString controllerSection(const QString &name, int simulator, const QString &more = QString()) const;
    bool startAgent(AgentProcess &agent);
    // Simulator index's serial number, the same again after a restart.
    static quint32 serialOf(int index) { return 4100 + quint32(index); }
    // Controller "a" polls simulator 0, "b" simulator 1, "c" simulator 2.
    QString stateTopic(const QString &name) const { return QStringLiteral("zarion/%1/%2/state").arg(name).arg(serialOf(name.at(0).unicode() - 'a')); }
    // The first letter alone gives the serial number: "c" is 2 past "a", hence
    // zarion/c/4102/status. A section named otherwise, such as "north-1", would lead to a number
    // that no simulator here has.
    QString statusTopic(const QString &name) const { return QStringLiteral("zarion/%1/%2/status").arg(name).arg(serialOf(name.at(0).unicode() - 'a')); }

    // Held by pointers so that init() can make fresh ones and cleanup() can choose the order in
    // which they go.
    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<QTemporaryDir> workDir;
    // Null unless the test itself makes one; writeConfig() then leaves the mqtt line out and the
    // agent runs without a broker.
    std::unique_ptr<MosquittoBroker> broker;
    // Shares its index with simPorts. A slot may be null, or hold a process that was killed.
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    // Outlives the simulator objects, which lets a controller come back on the address the agent
    // already has in its configuration.
    QVector<quint16> simPorts;
    QString configPath;
};

// Runs once before all tests. The zone goes into this process's environment before any child is
// started, so children given a copy of that environment run in it too.
void TestAgentFleet::initTestCase()
{
    qputenv("TZ", "Europe/Moscow");
}

void TestAgentFleet::init()
{
    // Made before any process of the test starts, and released last in cleanup().
    runtime.reset(new PrivateRuntime);
    workDir.reset(new QTemporaryDir);
    configPath = workDir->filePath(QStringLiteral("fleet.conf"));
    // Both lists are emptied together: startSimulator() takes a missing port as the sign of a
    // first start, and a port left from an earlier test would deny it the choice of another one.
    sims.clear();
    simPorts.clear();
}

// Also runs after a failed check, which leaves the test function early. The agent is a local of
// the test and is gone by now, so what remains to stop are the simulators and the broker.
void TestAgentFleet::cleanup()
{
    // Null slots and simulators that a test killed are passed over.
    for (auto &sim : sims) {
        if (sim && sim->isRunning())
            sim->stop();
    }
    // Processes go before the directories they may still be using.
    sims.clear();
    broker.reset();
    workDir.reset();
    runtime.reset();
}

// Simulator index listens on a port of its own, the same one again after a restart.
bool TestAgentFleet::startSimulator(int index)
{
    // A simulator started again keeps its port; a first start whose free port another
    // test took meanwhile tries another one.
    const bool firstStart = simPorts.size() <= index;
    // Whether this is a first start had to be noted before this loop, since afterwards the port is
    // always there.
    while (simPorts.size() <= index)
        simPorts.append(freeLoopbackPort());
    // Adds null slots up to the index, so simulators need not be started in order of their
    // numbers.
    while (int(sims.size()) <= index)
        sims.emplace_back();
    // At most five starts, attempts 0 to 4. A restart gets a single one, because the agent's
    // configuration already names its port.
    for (int attempt = 0;; ++attempt) {
        // A fresh process object for each attempt; on a restart this also discards the killed one.
        sims[index].reset(new SimulatorProcess);
        // The serial number follows from the index, 1 giving 4101, so a restarted simulator keeps
        // its topics and its metric labels.
        const bool started = sims[index]->start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(simPorts[index]),
                                                 QStringLiteral("--serial"), QString::number(serialOf(index))});
        if (started)
            return true;
        // The cause is read from the simulator's error text. Any other failure ends the attempts
        // at once, since a different port would not help.
        const bool portTaken = sims[index]->errorString().contains(QLatin1String("Address already in use"));
        if (!firstStart || !portTaken || attempt >= 4) {
            qWarning("%s", qPrintable(sims[index]->errorString()));
            return false;
        }
        // Stored in the list, so a section composed afterwards names the port that worked in the
        // end. This is why simulators are started before the configuration is written.
        simPorts[index] = freeLoopbackPort();
    }
}

// Each controller publishes under a prefix of its own, named after it.
QString TestAgentFleet::controllerSection(const QString &name, int simulator, const QString &more) const
{
    // The name fills both places marked %1: "a" gives the header [controller a] and the prefix
    // zarion/a. A simulator not yet started has no port in the list and would come out as port 0.
    // The extra text stands last and must be whole lines of the section.
    return QStringLiteral("[controller %1]\nport = tcp://127.0.0.1:%2\ntopic_prefix = zarion/%1\n%3\n")
        .arg(name).arg(simPorts.value(simulator)).arg(more);
}

void TestAgentFleet::writeConfig(const QStringList &controllers, const QString &extraAgentLines)
{
    QFile file(configPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Port 0 lets the system choose a free one, which the tests then ask of the agent process. The
    // short intervals bring new states and polls well within the waits. History is off here; the
    // test that reads the database writes a file of its own.
    QString text = QStringLiteral("# the test's fleet\n[agent]\nmetrics = 127.0.0.1:0\nstate_interval = 0.5\n"
                                  "poll_interval = 0.3\nno_history = yes\n");
    // The broker must be started before this, as its address is copied into the file now.
    if (broker)
        text += QStringLiteral("mqtt = %1\n").arg(broker->url());
    // The extra lines come before the first controller header and therefore still belong to
    // [agent].
    text += extraAgentLines + QLatin1Char('\n') + controllers.join(QLatin1Char('\n'));
    file.write(text.toUtf8());
}

bool TestAgentFleet::startAgent(AgentProcess &agent)
{
    // Files the agent writes under relative names land in the test's own directory; the test of
    // spoiled data looks for them there.
    agent.process().setWorkingDirectory(workDir->path());
    // Success means a started process, not yet a polled controller: the tests go on to wait for a
    // topic, a sample or a log line.
    return agent.start({QStringLiteral("--config"), configPath});
}

// Works on hand-made samples without an agent. The text format allows the HELP and TYPE lines of a
// family once per page, so the samples of all controllers have to be gathered under one heading.
void TestAgentFleet::pageOfManyControllersHasEachFamilyOnceAndPassesPromtool()
{
    FleetMetricsPage page;
    MetricSamples agentPart;
    // No common labels are set here, so this sample is found below by its bare name, without
    // braces.
    agentPart.add(MetricFamily::mqttConnected, 1);
    page.setAgentPart(agentPart);
    // The first controller has no plant samples yet; its families come first in the order.
    page.setController(QStringLiteral("a"), controllerPage(QStringLiteral("serial=\"1\",controller=\"a\""), 0, false));
    // From here on the page meets a family that the first controller did not have, and then meets
    // it again from "c"; it must still be announced once.
    page.setController(QStringLiteral("b"), controllerPage(QStringLiteral("serial=\"2\",controller=\"b\""), 1, true));
    page.setController(QStringLiteral("c"), controllerPage(QStringLiteral("serial=\"3\",controller=\"c\""), 1, true));
    const QByteArray text = page.page();
    // An empty string means promtool had nothing to object to.
    QCOMPARE(promtoolComplaints(text), QString());
    QCOMPARE(countLines(text, "# HELP zarion_link_up "), 1);
    QCOMPARE(countLines(text, "# TYPE zarion_battery_voltage_volts "), 1);
    // Three, because the link figure 0 of "a" is a sample like any other and must not be dropped
    // as if it were missing.
    QCOMPARE(countLines(text, "zarion_link_up{"), 3);
    QCOMPARE(sample(text, "zarion_link_up{serial=\"1\",controller=\"a\"}"), 0.0);
    QCOMPARE(sample(text, "zarion_battery_voltage_volts{serial=\"3\",controller=\"c\"}"), 54.1);
    QCOMPARE(sample(text, "zarion_mqtt_connected"), 1.0);
}

// The page of many and the page of one are written by one writer: with a single
// controller they are the same text.
void TestAgentFleet::pageOfOneControllerReadsAsItsOwnPage()
{
    // Filled with a label, an error count, readings and link flags, so that the comparison covers
    // families of several kinds.
    AgentMetrics metrics;
    metrics.setSerial(QStringLiteral("9"));
    metrics.setExtraLabels({{QStringLiteral("controller"), QStringLiteral("a")}});
    metrics.countPollError(QStringLiteral("crc"));
    LiveState state;
    state.ok = true;
    state.values.voltage = QStringLiteral("54.2");
    // The second block is left without readings, so both writers must also treat absent values
    // alike.
    state.values.upkbs = {UpkbValues{QStringLiteral("13.5"), QStringLiteral("24.1"), 0}, UpkbValues{}};
    // A time with a fraction, 1700000000.25 seconds, which shows a difference in how numbers are
    // written.
    metrics.setLiveState(state, QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC));
    metrics.setLinkUp(true);
    metrics.setStateCurrent(true);
    FleetMetricsPage page;
    page.setController(QStringLiteral("a"), metrics.samples());
    // Compared as whole texts: order of families, help lines, labels and number format must all
    // agree.
    QCOMPARE(page.page(), metrics.page());
    QCOMPARE(promtoolComplaints(page.page()), QString());
}

void TestAgentFleet::removedControllerLeavesThePage()
{
    FleetMetricsPage page;
    page.setController(QStringLiteral("a"), controllerPage(QStringLiteral("controller=\"a\""), 1, true));
    page.setController(QStringLiteral("b"), controllerPage(QStringLiteral("controller=\"b\""), 1, true));
    // "b" and "a" hold the same families, so the removal must take b's samples and leave the
    // family itself in place.
    page.removeController(QStringLiteral("b"));
    const QByteArray text = page.page();
    QVERIFY(!text.contains("controller=\"b\""));
    QCOMPARE(sample(text, "zarion_battery_voltage_volts{controller=\"a\"}"), 54.1);
    // A controller that hands in a new page replaces its old one.
    page.setController(QStringLiteral("a"), controllerPage(QStringLiteral("controller=\"a\""), 0, false));
    // Looks for the bare name anywhere in the text: with no controller left that has a voltage,
    // the HELP and TYPE lines must go along with the sample.
    QVERIFY(!page.page().contains("zarion_battery_voltage_volts"));
    QCOMPARE(promtoolComplaints(page.page()), QString());
}

void TestAgentFleet::sectionChangeRestartsOnlyWhenThePollingDiffers_data()
{
    // A key for the chain of comparisons in the test, naming the one field to change; the empty
    // key changes nothing.
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("same");
    QTest::newRow("nothing") << "" << true;
    // A section moves to another line when text above it grows or shrinks. That alone must not
    // interrupt its polling.
    QTest::newRow("only the line it starts on") << "line" << true;
    QTest::newRow("port") << "port" << false;
    QTest::newRow("poll interval") << "poll" << false;
    QTest::newRow("topic prefix") << "prefix" << false;
    QTest::newRow("labels") << "labels" << false;
}

void TestAgentFleet::sectionChangeRestartsOnlyWhenThePollingDiffers()
{
    QFETCH(QString, what);
    QFETCH(bool, same);
    // A fully filled section, so each row differs from it in exactly one field, or in none.
    AgentConfig::Controller before;
    before.name = QStringLiteral("north-1");
    before.port = QStringLiteral("tcp://127.0.0.1:4001");
    before.pollIntervalMs = 10000;
    before.topicPrefix = QStringLiteral("zarion/north");
    before.labels = {{QStringLiteral("site"), QStringLiteral("north")}};
    before.line = 7;
    AgentConfig::Controller after = before;
    if (what == "line")
        after.line = 12;
    else if (what == "port")
        after.port = QStringLiteral("/dev/ttyUSB0");
    else if (what == "poll")
        after.pollIntervalMs = 5000;
    else if (what == "prefix")
        after.topicPrefix = QStringLiteral("zarion");
    else if (what == "labels")
        after.labels.append({QStringLiteral("feeder"), QStringLiteral("3")});
    // Called without an agent object; on a reload its answer decides whether a controller is left
    // alone or started anew.
    QCOMPARE(FleetAgent::sameController(before, after), same);
}

void TestAgentFleet::configurationWithOtherOptionsIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // CONFIG is a placeholder for the path, which exists only once init() has made the directory
    // for the row.
    QTest::newRow("with --port after") << QStringList{"--config", "CONFIG", "--port", "/dev/ttyUSB0"};
    // The same pair the other way round: the refusal must not depend on which option is read
    // first.
    QTest::newRow("with --port before") << QStringList{"--port", "/dev/ttyUSB0", "--config", "CONFIG"};
    // Also covers the form with an equals sign. The placeholder is replaced inside the argument,
    // so the option's name stays in front of the path.
    QTest::newRow("with --metrics") << QStringList{"--config=CONFIG", "--metrics", "127.0.0.1:0"};
    QTest::newRow("twice") << QStringList{"--config", "CONFIG", "--config", "CONFIG"};
    QTest::newRow("without a file") << QStringList{"--config"};
}

void TestAgentFleet::configurationWithOtherOptionsIsRefused()
{
    QFETCH(QStringList, arguments);
    // The file itself is in order, so the refusal can come only from the arguments.
    writeConfig({QStringLiteral("[controller a]\nport = tcp://127.0.0.1:1\n")});
    arguments.replaceInStrings(QStringLiteral("CONFIG"), configPath);
    const CtlRun run = CtlRun::run(QStringList{QStringLiteral("agent")} + arguments, workDir->path());
    // An agent that accepted the arguments would go on running, so the command ending by itself is
    // part of what is tested.
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("--config")), qPrintable(run.err));
}

void TestAgentFleet::faultyConfigurationAtStartNamesFileAndLine()
{
    QFile file(configPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Counting from 1, the senseless line is the fifth: [agent], metrics, [controller a], port,
    // then this one. The expected message ends in :5: for that reason.
    file.write("[agent]\nmetrics = 127.0.0.1:0\n[controller a]\nport = tcp://127.0.0.1:1\nthis line means nothing\n");
    // Closing writes out the buffered text before the other process reads the file.
    file.close();
    const CtlRun run = CtlRun::run({QStringLiteral("agent"), QStringLiteral("--config"), configPath}, workDir->path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("zarionctl agent: %1:5:").arg(configPath)), qPrintable(run.err));
}

void TestAgentFleet::metricsPageLabelsEachControllerAndPassesPromtool()
{
    QVERIFY(startSimulator(0));
    QVERIFY(startSimulator(1));
    // Section names longer than one letter, and labels on one of the two, so the page shows that
    // labels stay with their own controller.
    writeConfig({controllerSection(QStringLiteral("north-1"), 0, QStringLiteral("labels = site=north, feeder=3")),
                 controllerSection(QStringLiteral("south"), 1)});
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    const quint16 port = agent.metricsPort(kWait);
    QVERIFY2(port != 0, qPrintable(agent.log()));
    // Matched as text, so the order counts: serial, controller, then the section's labels as the
    // file lists them.
    const QString north = QStringLiteral("{serial=\"4100\",controller=\"north-1\",site=\"north\",feeder=\"3\"}");
    const QString south = QStringLiteral("{serial=\"4101\",controller=\"south\"}");
    QByteArray page;
    // Both voltages must stand in the same page. A sample that is not there yet reads as NaN, for
    // which "greater than 0" is false, so the wait goes on. The page that satisfied it is kept for
    // the checks below.
    QVERIFY2(waitUntil([&] {
                 page = scrape(port);
                 return sample(page, "zarion_battery_voltage_volts" + north) > 0
                        && sample(page, "zarion_battery_voltage_volts" + south) > 0;
             }),
             page.constData());
    QCOMPARE(promtoolComplaints(page), QString());
    QCOMPARE(sample(page, "zarion_link_up" + north), 1.0);
    QCOMPARE(sample(page, "zarion_link_up" + south), 1.0);
    // Two controllers have this family, yet it is announced once.
    QCOMPARE(countLines(page, "# HELP zarion_battery_voltage_volts "), 1);
    QCOMPARE(countLines(page, "# TYPE zarion_link_up "), 1);
    // The agent's own figures once, without a controller.
    QCOMPARE(sample(page, "zarion_agent_controllers"), 2.0);
    // Each block's voltage is one series of one family, whichever controller it belongs to.
    QVERIFY(sample(page, "zarion_block_voltage_volts{serial=\"4101\",controller=\"south\",block=\"1\"}") > 0);
    QCOMPARE(countLines(page, "# HELP zarion_block_voltage_volts "), 1);
    QCOMPARE(countLines(page, "# HELP zarion_controller_info "), 1);
    // The page at "/" names both sections, each with the way to the metrics.
    int status = 0;
    // The status is asked for as well, since an error page could also return some text.
    const QByteArray index = scrape(port, QStringLiteral("/"), &status);
    QCOMPARE(status, 200);
    QVERIFY2(index.contains("<a href=\"/metrics\">north-1</a>") && index.contains("<a href=\"/metrics\">south</a>"),
             index.constData());
    QVERIFY(index.contains("<td>4100</td>"));
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
}

void TestAgentFleet::killedControllerDoesNotHoldUpTheOthersAndComesBack()
{
    broker.reset(new MosquittoBroker);
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (int i = 0; i < 3; ++i)
        QVERIFY(startSimulator(i));
    writeConfig({controllerSection(names[0], 0), controllerSection(names[1], 1), controllerSection(names[2], 2)});
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    for (const QString &name : names)
        QVERIFY2(waitUntil([&] { return retainedPayload(*broker, statusTopic(name)) == "online"; }), qPrintable(agent.log()));

    // A kill gives the simulator no chance to take leave, as when a controller loses power.
    // Waiting for its end makes sure the process is gone before its port is wanted again.
    sims[1]->process().kill();
    QVERIFY(sims[1]->process().waitForFinished(kWait));
    // The agent says "link-lost" and not "offline": it is still there itself and goes on trying.
    QVERIFY2(waitUntil([&] { return retainedPayload(*broker, statusTopic(names[1])) == "link-lost"; }), qPrintable(agent.log()));
    // While b's link waits out its reconnect pauses, a and c keep sending newer states.
    for (int round = 0; round < 3; ++round) {
        // Three rounds for two controllers make six fresh states, so a single state already on its
        // way when b died is not enough to pass.
        for (const QString &name : {names[0], names[2]}) {
            const QDateTime before = stateTime(*broker, stateTopic(name));
            // Without a time to start from, "newer than before" would prove nothing.
            QVERIFY(before.isValid());
            QVERIFY2(waitUntil([&] { return stateTime(*broker, stateTopic(name)) > before; }), qPrintable(name));
        }
    }
    QCOMPARE(retainedPayload(*broker, statusTopic(names[0])), QByteArray("online"));
    QCOMPARE(retainedPayload(*broker, statusTopic(names[2])), QByteArray("online"));

    // The controller returns on its address and is polled again.
    const QDateTime lost = stateTime(*broker, stateTopic(names[1]));
    // No longer a first start, so the simulator must take its old port: the agent is not reloaded
    // and knows no other.
    QVERIFY(startSimulator(1));
    // Twice the usual limit, because the agent may be in the middle of a reconnect pause when the
    // simulator returns.
    QVERIFY2(waitUntil([&] { return retainedPayload(*broker, statusTopic(names[1])) == "online"; }, 2 * kWait),
             qPrintable(agent.log()));
    // The status alone says that the link is back; a state newer than the last one before the
    // return shows that readings flow again.
    QVERIFY(waitUntil([&] { return stateTime(*broker, stateTopic(names[1])) > lost; }));
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
}

void TestAgentFleet::reloadRemovesOneControllerAndAddsAnother()
{
    broker.reset(new MosquittoBroker);
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    for (int i = 0; i < 3; ++i)
        QVERIFY(startSimulator(i));
    writeConfig({controllerSection(QStringLiteral("a"), 0), controllerSection(QStringLiteral("b"), 1)});
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    const quint16 port = agent.metricsPort(kWait);
    QVERIFY(port != 0);
    // Seen online first, so that the "offline" awaited after the reload is a change and not
    // something left from the start.
    QVERIFY(waitUntil([&] { return retainedPayload(*broker, statusTopic(QStringLiteral("b"))) == "online"; }));
    const QString aPolls = QStringLiteral("zarion_polls_total{serial=\"4100\",controller=\"a\"}");
    const QString bLink = QStringLiteral("zarion_link_up{serial=\"4101\",controller=\"b\"}");
    const QString cLink = QStringLiteral("zarion_link_up{serial=\"4102\",controller=\"c\"}");
    double pollsBefore = 0;
    // The lambda leaves the last count in pollsBefore for the comparison at the end. While the
    // series is missing the value is NaN, which is not at least 3.
    QVERIFY(waitUntil([&] { return (pollsBefore = sample(scrape(port), aPolls)) >= 3; }));

    // The text for "a" comes out the same as before, with the same port and prefix, so its polling
    // may not be restarted. "b" is dropped and "c" is new.
    writeConfig({controllerSection(QStringLiteral("a"), 0), controllerSection(QStringLiteral("c"), 2)});
    // The signal makes the agent read the file again, so the file must be complete before it is
    // sent.
    QCOMPARE(::kill(pid_t(agent.process().processId()), SIGHUP), 0);
    // The retained status has to be replaced on removal; otherwise the broker would hand out
    // "online" for a controller nobody polls.
    QVERIFY2(waitUntil([&] { return retainedPayload(*broker, statusTopic(QStringLiteral("b"))) == "offline"; }),
             qPrintable(agent.log()));
    QVERIFY2(waitUntil([&] { return retainedPayload(*broker, statusTopic(QStringLiteral("c"))) == "online"; }),
             qPrintable(agent.log()));
    QByteArray page;
    // The page is kept, and the checks for "b", the polls of "a" and the number of controllers are
    // made on this same text.
    QVERIFY(waitUntil([&] { return sample(page = scrape(port), cLink) == 1.0; }));
    QVERIFY2(!page.contains("controller=\"b\""), page.constData());
    // The removed section leaves the page at "/" too.
    QVERIFY(waitUntil([&] { return scrape(port, QStringLiteral("/")).contains(">c</a>"); }));
    QVERIFY(!scrape(port, QStringLiteral("/")).contains(">b</a>"));
    // NaN stands for a series that is absent, which is different from a link reported as 0.
    QVERIFY(qIsNaN(sample(page, bLink)));
    // a was left alone: its count of polls went on from where it was.
    QVERIFY(sample(page, aPolls) >= pollsBefore);
    // Still two, now "a" and "c".
    QCOMPARE(sample(page, "zarion_agent_controllers"), 2.0);
    QCOMPARE(promtoolComplaints(page), QString());
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
}

void TestAgentFleet::brokenFileOnReloadKeepsEveryControllerPolling()
{
    QVERIFY(startSimulator(0));
    writeConfig({controllerSection(QStringLiteral("a"), 0)});
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    const quint16 port = agent.metricsPort(kWait);
    QVERIFY(port != 0);
    const QString aPolls = QStringLiteral("zarion_polls_total{serial=\"4100\",controller=\"a\"}");
    QVERIFY(waitUntil([&] { return sample(scrape(port), aPolls) >= 2; }));

    // Appended, so the section for "a" stays correct and only the unfinished header after it is at
    // fault. The agent must reject the file as a whole.
    QFile file(configPath);
    QVERIFY(file.open(QIODevice::Append));
    file.write("\n[controller broken\n");
    file.close();
    QCOMPARE(::kill(pid_t(agent.process().processId()), SIGHUP), 0);
    // The complaint names the file, followed by a colon and the place in it. The second log line
    // waited for says that the configuration was left unchanged.
    QVERIFY2(agent.waitForLog(configPath + QLatin1Char(':'), kWait), qPrintable(agent.log()));
    QVERIFY(agent.waitForLog(QStringLiteral("конфигурация не изменена"), kWait));
    // Read after both log lines, so any growth from here comes from polls made after the refused
    // reload.
    const double polls = sample(scrape(port), aPolls);
    QVERIFY(waitUntil([&] { return sample(scrape(port), aPolls) > polls; }));
    QCOMPARE(agent.process().state(), QProcess::Running);
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
}

void TestAgentFleet::terminatedAgentSaysOfflineForEveryControllerAndItself()
{
    broker.reset(new MosquittoBroker);
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    QVERIFY(startSimulator(0));
    QVERIFY(startSimulator(1));
    // Both under the default prefix: the serial numbers keep their topics apart, and each
    // gets back only its own tests and sync token from the one connection.
    writeConfig({QStringLiteral("[controller a]\nport = tcp://127.0.0.1:%1\n").arg(simPorts[0]),
                 QStringLiteral("[controller b]\nport = tcp://127.0.0.1:%1\n").arg(simPorts[1])});
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    // Waits for the log line about the shared connection, because the topic of the agent's own
    // status is taken from the log next.
    QVERIFY(agent.waitForLog(QStringLiteral("клиент zarion-fleet-"), kWait));
    // Takes what lies between the fixed phrase and the next comma. If the phrase is not in the log
    // the result is empty, and the check of its beginning fails with the log shown.
    const QString agentStatus = agent.log().section(QStringLiteral("состояние агента в теме "), 1).section(QLatin1Char(','), 0, 0);
    QVERIFY2(agentStatus.startsWith(QStringLiteral("zarion/agent/")), qPrintable(agent.log()));
    // Without a topic_prefix in the sections the topics are zarion/4100 and zarion/4101, and the
    // section's name does not appear in them.
    const QStringList plants{QStringLiteral("zarion/%1").arg(serialOf(0)), QStringLiteral("zarion/%1").arg(serialOf(1))};
    for (const QString &plant : plants) {
        QVERIFY(waitUntil([&] { return retainedPayload(*broker, plant + QStringLiteral("/status")) == "online"; }));
        // The simulator's archive holds three tests; each goes out once its sync came back.
        QVERIFY2(waitUntil([&] { return broker->retained(plant + QStringLiteral("/tests/+")).size() == 3; }),
                 qPrintable(agent.log()));
    }
    // The agent has a status of its own beside those of the two controllers.
    QCOMPARE(retainedPayload(*broker, agentStatus), QByteArray("online"));
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
    // The broker may read the agent's last words after it answers the question.
    for (const QString &plant : plants)
        QVERIFY2(waitUntil([&] { return retainedPayload(*broker, plant + QStringLiteral("/status")) == "offline"; }),
                 qPrintable(plant));
    // The agent's own status must end as "offline" as well, since consumers combine it with each
    // controller's status.
    QVERIFY(waitUntil([&] { return retainedPayload(*broker, agentStatus) == "offline"; }));
}

// One connection has one last will: the agent's own status. The controllers' topics keep
// what they last said; a consumer that follows each controller's `availability` to the
// agent's status and takes both sees the controller unavailable.
void TestAgentFleet::killedAgentLeavesOfflineOnItsOwnStatus()
{
    broker.reset(new MosquittoBroker);
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    QVERIFY(startSimulator(0));
    writeConfig({controllerSection(QStringLiteral("a"), 0)});
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    QVERIFY(agent.waitForLog(QStringLiteral("клиент zarion-fleet-"), kWait));
    const QString agentStatus = agent.log().section(QStringLiteral("состояние агента в теме "), 1).section(QLatin1Char(','), 0, 0);
    QVERIFY(waitUntil([&] { return retainedPayload(*broker, agentStatus) == "online"; }));
    // Cuts the last seven characters: zarion/a/4100/status becomes zarion/a/4100, the root of the
    // controller's other topics.
    const QString plant = statusTopic(QStringLiteral("a")).chopped(QStringLiteral("/status").size());
    // The consumer's rule: the controller's status and the topic its availability names.
    const auto available = [&] {
        const QString willTopic = QString::fromUtf8(retainedPayload(*broker, plant + QStringLiteral("/availability")));
        return !willTopic.isEmpty() && retainedPayload(*broker, plant + QStringLiteral("/status")) == "online"
               && retainedPayload(*broker, willTopic) == "online";
    };
    QVERIFY2(waitUntil(available), qPrintable(agent.log()));
    // The payload is the name of another topic, not a word like "online"; a consumer has to follow
    // it.
    QCOMPARE(retainedPayload(*broker, plant + QStringLiteral("/availability")), agentStatus.toUtf8());
    // The agent gets no chance to publish anything more. What changes afterwards is the broker's
    // doing, when it sends out the last will for the broken connection.
    agent.kill();
    QVERIFY(waitUntil([&] { return retainedPayload(*broker, agentStatus) == "offline"; }));
    // The controller's own status is now out of date and still says "online", which is why it must
    // not be read alone.
    QCOMPARE(retainedPayload(*broker, plant + QStringLiteral("/status")), QByteArray("online"));
    QVERIFY(!available());
}

void TestAgentFleet::eachControllersMessagesNameItsSectionAndLabels()
{
    broker.reset(new MosquittoBroker);
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
    QVERIFY(startSimulator(0));
    writeConfig({controllerSection(QStringLiteral("a"), 0, QStringLiteral("labels = site=Север, feeder=3"))});
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    // Each payload is kept from the read that found it: a reader that a loaded machine
    // keeps from the broker past its second finds nothing and would stand for the plant.
    QByteArray state;
    // The first read that finds something fills state, and the checks below use that copy instead
    // of asking the broker again.
    QVERIFY2(waitUntil([&] { return !(state = retainedPayload(*broker, stateTopic(QStringLiteral("a")))).isEmpty(); }),
             qPrintable(agent.log()));
    // The label's Russian value as UTF-8 bytes, not as \u escapes.
    QVERIFY2(state.contains(QStringLiteral("\"site\":\"Север\"").toUtf8()), state.constData());
    // The alarms topic shares its root with the status topic and differs in the last part.
    const QString alarmsTopic = statusTopic(QStringLiteral("a")).replace(QStringLiteral("/status"), QStringLiteral("/alarms"));
    QByteArray alarms;
    QVERIFY(waitUntil([&] { return !(alarms = retainedPayload(*broker, alarmsTopic)).isEmpty(); }));
    for (const QByteArray &payload : {state, alarms}) {
        const QJsonObject json = QJsonDocument::fromJson(payload).object();
        QCOMPARE(json.value(QStringLiteral("controller")).toString(), QStringLiteral("a"));
        // The serial number must be a JSON string: toString() on a JSON number would give an empty
        // string and fail here.
        QCOMPARE(json.value(QStringLiteral("serial")).toString(), QString::number(serialOf(0)));
        const QJsonObject labels = json.value(QStringLiteral("labels")).toObject();
        QCOMPARE(labels.value(QStringLiteral("site")).toString(), QStringLiteral("Север"));
        QCOMPARE(labels.value(QStringLiteral("feeder")).toString(), QStringLiteral("3"));
        // Exactly the two labels from the file; the section's name and the serial number stand
        // beside them and not among them.
        QCOMPARE(labels.size(), 2);
    }
}

void TestAgentFleet::serviceHearsReadyHowManyAnswerAndReloading()
{
    // The socket must exist before the agent starts, or its first messages would have nowhere to
    // go.
    NotifyListener listener(workDir->filePath(QStringLiteral("notify")));
    QVERIFY(listener.isBound());
    QVERIFY(startSimulator(0));
    QVERIFY(startSimulator(1));
    writeConfig({controllerSection(QStringLiteral("a"), 0), controllerSection(QStringLiteral("b"), 1)});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), listener.path());
    // Microseconds, so 20 seconds. The test asks for four keep-alives within its limit of 60
    // seconds, that is one every 15 seconds on average, which fits a service that reports well
    // inside its period.
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("20000000"));
    // By systemd's convention this variable names the one process the watchdog is meant for. A
    // value inherited from the surroundings would name some other process, and the agent could
    // take the watchdog as not its own.
    environment.remove(QStringLiteral("WATCHDOG_PID"));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir->path());
    // Started directly and not through startAgent(), which has no way to pass an environment.
    QVERIFY(agent.start({QStringLiteral("--config"), configPath}, environment));

    // Exactly one, so the agent must not report itself ready again for each controller that
    // answers. The macro runs the event loop while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("READY=1")) == 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("STATUS=опрашивается 2 контроллера, на связи 2")) >= 1, kWait);
    // Every controller's thread answers: the keep-alives go on.
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("WATCHDOG=1")) >= 4, kWait);

    writeConfig({controllerSection(QStringLiteral("a"), 0)});
    QCOMPARE(::kill(pid_t(agent.process().processId()), SIGHUP), 0);
    // Two in all: one from the start and one that marks the end of the reload.
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("READY=1")) == 2, kWait);
    // Needs no wait, since the announcement of a reload comes before the readiness that ends it.
    QCOMPARE(listener.count(QStringLiteral("RELOADING=1")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("STATUS=опрашивается 1 контроллер, на связи 1")) >= 1, kWait);
    // Counted after the reload, so the four further keep-alives come from the agent with one
    // controller left; the thread of the removed one must not hold them up.
    const int beats = listener.count(QStringLiteral("WATCHDOG=1"));
    QTRY_VERIFY_WITH_TIMEOUT(listener.count(QStringLiteral("WATCHDOG=1")) >= beats + 4, kWait);
    QVERIFY2(agent.terminate(), qPrintable(agent.log()));
    QCOMPARE(listener.count(QStringLiteral("STOPPING=1")), 1);
}

// Each reload that changes a controller's section restarts its polling: one journal entry
// for it instead of a stop and a start, its command once a minute at most, and the start
// entry's command told the controller's number.
void TestAgentFleet::restartsByReloadAreOneEntryEachAndRunTheCommandOnceAMinute()
{
    QVERIFY(startSimulator(0));
    const QString history = workDir->filePath(QStringLiteral("history"));
    const QString runs = workDir->filePath(QStringLiteral("runs"));
    // The path stands after the script as its $0, so the shell treats it as a value and not as
    // part of the script. Each run adds a line with the kind of event and the serial number, such
    // as "agent_started 4100".
    const QString command = QStringLiteral("/bin/sh -c 'echo \"$ZARION_EVENT_KIND $ZARION_SERIAL\" >> \"$0\"' '%1'").arg(runs);
    // Writes its own file because this test needs the history that writeConfig() turns off. The
    // number goes into a label, so each call gives a section that differs from the last and forces
    // a restart.
    auto write = [&](int feeder) {
        QFile file(configPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[agent]\nmetrics = 127.0.0.1:0\nstate_interval = 0.5\npoll_interval = 0.3\n"
                                  "history_dir = %1\non_event = %2\n%3")
                       .arg(history, command, controllerSection(QStringLiteral("a"), 0, QStringLiteral("labels = feeder=%1").arg(feeder)))
                       .toUtf8());
    };
    // May be called before the command has ever run: a file that cannot be opened reads as empty
    // and gives an empty list. The space after the kind keeps one kind from matching another that
    // begins with it.
    auto runsOf = [&](const QString &kind) {
        QFile file(runs);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^%1 ").arg(kind)));
    };
    write(0);
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    // The whole list is compared: one run, and already with the serial number, so the command has
    // to wait until the controller has told it.
    QVERIFY2(waitUntil([&] { return runsOf(QStringLiteral("agent_started")) == QStringList{"agent_started 4100"}; }),
             qPrintable(agent.log()));
    const int reloads = 5;
    for (int i = 1; i <= reloads; ++i) {
        write(i);
        QCOMPARE(::kill(pid_t(agent.process().processId()), SIGHUP), 0);
        // Counts the restarts in the log so far, so no signal is sent while the previous reload is
        // still under way.
        QVERIFY2(waitUntil([&] { return agent.log().count(QStringLiteral("опрос начат заново")) >= i; }), qPrintable(agent.log()));
        // The restarted controller is known by its number again before the next reload.
        QVERIFY2(waitUntil([&] { return agent.log().count(QStringLiteral("№ 4100")) >= i + 1; }), qPrintable(agent.log()));
    }
    // One run for five restarts. The same list is compared again after the agent has ended, where
    // a further run that came late would show.
    QVERIFY2(waitUntil([&] { return runsOf(QStringLiteral("agent_restarted")).size() == 1; }), qPrintable(agent.log()));
    QVERIFY2(agent.terminate(10000), qPrintable(agent.log()));
    QCOMPARE(runsOf(QStringLiteral("agent_restarted")), QStringList{"agent_restarted 4100"});
    // Read after the agent has ended, when its last entry, the stop, has been written. The
    // database is found by the controller's serial number.
    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(history, QStringLiteral("4100")), false), HistoryDatabase::OpenResult::Opened);
    // Five restarts, one start and one stop: the stop comes from the terminate above, and the
    // reloads must add none of either.
    for (const auto &kindCount : {qMakePair(QStringLiteral("agent_restarted"), reloads), qMakePair(QStringLiteral("agent_started"), 1),
                                  qMakePair(QStringLiteral("agent_stopped"), 1)}) {
        EventQuery query;
        query.kinds = QStringList{kindCount.first};
        // eventCount() gives a 64-bit number, and QCOMPARE wants both sides of one type.
        QCOMPARE(db.eventCount(query), qint64(kindCount.second));
    }
}

// Two controllers whose answers are spoiled at once each leave their own dump, named
// after their section, rather than overwriting one file.
void TestAgentFleet::eachControllersSpoiledDataKeepsAFileOfItsOwn()
{
    for (int i = 0; i < 2; ++i)
        QVERIFY(startSimulator(i));
    writeConfig({controllerSection(QStringLiteral("a"), 0), controllerSection(QStringLiteral("b"), 1)});
    AgentProcess agent;
    QVERIFY(startAgent(agent));
    // Makes sure the agent is up before the answers are spoiled.
    QVERIFY(agent.metricsPort(kWait) != 0);
    for (int i = 0; i < 2; ++i)
        QVERIFY(sims[i]->commandOk(QStringLiteral("fault crc on cmd 4")));
    // The agent was started in this directory and writes the dumps under relative names.
    const QDir dir(workDir->path());
    // Both files must be there at the same time; two controllers sharing a name would leave one.
    QVERIFY2(waitUntil([&] {
                 return dir.exists(QStringLiteral("data_error_send.a.xml")) && dir.exists(QStringLiteral("data_error_send.b.xml"));
             }),
             qPrintable(dir.entryList(QDir::Files).join(' ') + agent.log()));
    // The name without a section must not appear beside the two.
    QVERIFY(!dir.exists(QStringLiteral("data_error_send.xml")));
    QVERIFY2(agent.log().contains(QStringLiteral("data_error_send.a.xml")), qPrintable(agent.log()));
    QVERIFY(agent.terminate());
}

// Gives the tests an event loop without needing a display; the waits that run the event loop
// depend on it.
QTEST_GUILESS_MAIN(TestAgentFleet)
#include "tst_agentfleet.moc"
