// Home Assistant's MQTT discovery as the agent announces its plants: real simulators, a
// real broker, the agent as a process; each config judged by the keys Home Assistant
// documents and its templates rendered with Jinja2 on the retained state, as Home
// Assistant would (autotests/scripts/check_ha_discovery.py).

#include "agent/agentoptions.h"
#include "agent/hadiscoverypublisher.h"
#include "helpers/waituntil.h"
#include "helpers/agentprocess.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace {

// Milliseconds, for the waits on a log line of the agent; the other waits use the defaults of
// waitUntil().
const int kWait = 60000;

// The broker's retained messages under pattern, by topic (each payload on one line).
QMap<QString, QString> retainedByTopic(const MosquittoBroker &broker, const QString &pattern)
{
    // A topic is a key here, so a second line for the same topic would replace the first.
    QMap<QString, QString> byTopic;
    // A line is "topic payload": "zarion/4200/status offline" gives the key "zarion/4200/status"
    // and the value "offline". The cut is at the first space, so spaces inside a JSON payload stay
    // in the value, and a topic must hold none.
    for (const QString &line : broker.retained(pattern))
        byTopic.insert(line.section(QLatin1Char(' '), 0, 0), line.section(QLatin1Char(' '), 1));
    return byTopic;
}

// What judge() found. When the script could not be run, errors holds one line saying so and
// available is empty, so a waiting test reads "not available" and asks again.
struct Verdict
{
    // Empty when the script had nothing to object to; otherwise one readable line per objection.
    QStringList errors;
    // By device identifier ("zarion_<serial>").
    QMap<QString, bool> available;
};

}  // namespace

// Each test function gets a fresh broker and working directory from init(). It starts the
// simulators it needs through startSimulator(), runs an agent against them and compares what the
// broker retains, directly or through judge().
class TestAgentHaDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void discoveryOptionTakesItsPrefixOrTheDefault_data();
    void discoveryOptionTakesItsPrefixOrTheDefault();
    void listOnTheBrokerEmptiesOnlyThePlantsOwnFormerConfigs_data();
    void listOnTheBrokerEmptiesOnlyThePlantsOwnFormerConfigs();
    void everyConfigMeetsHomeAssistantsKeysAndReadsTheState();
    void killedAgentOfOneControllerLeavesItsPlantUnavailable();
    void killedFleetAgentLeavesItsPlantsUnavailable();
    void removedControllerAndDiscoveryTurnedOffTakeTheConfigsBack();

private:
    // Returns false after the last failed attempt, with the reason in the test log; callers wrap
    // it in QVERIFY.
    bool startSimulator(int index);
    // sectionLines goes into every controller section and has to end with a newline, or the next
    // section header would be glued to it.
    void writeFleet(const QStringList &names, bool discovery, const QString &sectionLines = QString());
    // agentStatus is the topic of a fleet agent's own status. It stays empty for an agent of one
    // controller, whose plant status alone tells whether it is alive.
    Verdict judge(const QStringList &plantBases, const QString &agentStatus = QString());
    // Index 0 gives "4200" and index 1 "4201", from which the tests build the base topic
    // "zarion/4200" and the device identifier "zarion_4200".
    static QString serialOf(int index) { return QString::number(4200 + index); }

    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<MosquittoBroker> broker;
    // Shares its indexes with simPorts. An entry may be null where only a higher index was
    // started.
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    QVector<quint16> simPorts;
};

void TestAgentHaDiscovery::initTestCase()
{
    // Set before the first child process starts, as children inherit the environment of the test.
    qputenv("TZ", "Europe/Moscow");
}

void TestAgentHaDiscovery::init()
{
    runtime.reset(new PrivateRuntime);
    workDir.reset(new QTemporaryDir);
    broker.reset(new MosquittoBroker);
    // A failure here makes Qt Test skip the test function, so the tests may rely on a running
    // broker.
    QVERIFY2(broker->start(), qPrintable(broker->errorString()));
}

void TestAgentHaDiscovery::cleanup()
{
    // The simulators are stopped before the broker and the directories go. The null check covers
    // slots that were made but never filled.
    for (auto &sim : sims) {
        if (sim && sim->isRunning())
            sim->stop();
    }
    sims.clear();
    simPorts.clear();
    // Reverse order of init(): the broker goes while its working surroundings still exist.
    broker.reset();
    workDir.reset();
    runtime.reset();
}

// Simulator index on a loopback port of its own, with its own serial number.
bool TestAgentHaDiscovery::startSimulator(int index)
{
    // Grows both lists up to index. Asking for 1 on empty lists makes slots 0 and 1, slot 0
    // staying null with port 0 until it is started itself.
    while (int(sims.size()) <= index) {
        sims.emplace_back();
        simPorts.append(0);
    }
    // The port is picked before the simulator binds it, so another process may take it in between;
    // every attempt therefore picks a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        simPorts[index] = freeLoopbackPort();
        // Replaces the process object of a failed attempt, so that each attempt begins with a new
        // one.
        sims[index].reset(new SimulatorProcess);
        if (sims[index]->start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(simPorts[index]),
                                QStringLiteral("--serial"), serialOf(index)}))
            return true;
    }
    // The loop has run at least once, so the pointer is set; the message is that of the last
    // attempt.
    qWarning("%s", qPrintable(sims[index]->errorString()));
    return false;
}

// Controllers "a", "b", ... poll simulators 0, 1, ...
void TestAgentHaDiscovery::writeFleet(const QStringList &names, bool discovery, const QString &sectionLines)
{
    // The short intervals keep the waits brief, and port 0 for the metrics avoids a clash over a
    // fixed port number.
    QString text = QStringLiteral("[agent]\nmqtt = %1\nmetrics = 127.0.0.1:0\nstate_interval = 0.5\npoll_interval = 0.3\n"
                                  "no_history = yes\n").arg(broker->url());
    // With discovery off the key is left out altogether, so the agent's default applies.
    if (discovery)
        text += QStringLiteral("ha_discovery = yes\n");
    // The first letter selects the simulator: "b" minus 'a' is 1, hence simPorts[1]. Names must
    // start with a small letter whose simulator already runs, since value() gives port 0 for an
    // index out of range.
    for (const QString &name : names)
        text += QStringLiteral("[controller %1]\nport = tcp://127.0.0.1:%2\n%3").arg(name).arg(simPorts.value(name.at(0).unicode() - 'a')).arg(sectionLines);
    QFile file(workDir->filePath(QStringLiteral("fleet.conf")));
    // Truncating drops the sections of the former fleet. The file is flushed and closed when it
    // goes out of scope, so the text is on disk before a test signals the agent.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Every retained config, with the plants' state and status and the agent's status beside it.
Verdict TestAgentHaDiscovery::judge(const QStringList &plantBases, const QString &agentStatus)
{
    // The script works on one JSON file with two maps from topic to payload: the configs to check
    // and the retained messages their templates and availability refer to.
    QJsonObject retained;
    for (const QString &base : plantBases) {
        // A topic with nothing retained is simply absent from the map, as it would be for a new
        // subscriber.
        for (const QString &leaf : {QStringLiteral("state"), QStringLiteral("status")}) {
            const auto found = retainedByTopic(*broker, base + QLatin1Char('/') + leaf);
            for (auto it = found.constBegin(); it != found.constEnd(); ++it)
                retained.insert(it.key(), it.value());
        }
    }
    // A fleet agent has a status besides those of its plants, and the availability of a plant
    // depends on both.
    if (!agentStatus.isEmpty()) {
        const auto found = retainedByTopic(*broker, agentStatus);
        for (auto it = found.constBegin(); it != found.constEnd(); ++it)
            retained.insert(it.key(), it.value());
    }
    QJsonObject configs;
    // Not narrowed to plantBases: configs of all devices under the default prefix are judged, so a
    // caller should name every plant that has been announced.
    const auto found = retainedByTopic(*broker, QStringLiteral("homeassistant/#"));
    for (auto it = found.constBegin(); it != found.constEnd(); ++it)
        configs.insert(it.key(), it.value());
    // One name for all calls; waitUntil() may call judge() many times and each call overwrites the
    // input.
    const QString input = workDir->filePath(QStringLiteral("discovery.json"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {{QStringLiteral("cannot write ") + input}, {}};
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("configs"), configs}, {QStringLiteral("retained"), retained}}).toJson());
    // Closing flushes the buffer; without it Python could read a file that is still incomplete.
    file.close();
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(ZARION_SOURCE_DIR "/autotests/scripts/check_ha_discovery.py"), input});
    // Also true when python3 cannot be started, as waitForFinished() then returns false.
    // Objections to a config come in the report, not through this branch.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {{QStringLiteral("check_ha_discovery.py: ") + QString::fromUtf8(python.readAllStandardError())}, {}};
    const QJsonObject report = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    Verdict verdict;
    for (const QJsonValue &error : report.value(QStringLiteral("errors")).toArray())
        verdict.errors << error.toString();
    const QJsonObject available = report.value(QStringLiteral("available")).toObject();
    // Only a JSON true counts as available; toBool() turns other kinds of value into false.
    for (auto it = available.constBegin(); it != available.constEnd(); ++it)
        verdict.available.insert(it.key(), it.value().toBool());
    return verdict;
}

void TestAgentHaDiscovery::discoveryOptionTakesItsPrefixOrTheDefault_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("accepted");
    // Accepted as it stands, so the rows that add to it test the discovery option alone.
    const QStringList base{"--port", "p", "--mqtt", "mqtt://b"};
    QTest::newRow("off by default") << base << QString() << true;
    QTest::newRow("default prefix, last") << base + QStringList{"--ha-discovery"} << "homeassistant" << true;
    // What follows the option starts with dashes, so it must be read as the next option and not as
    // the prefix.
    QTest::newRow("default prefix, an option after it")
        << QStringList{"--port", "p", "--ha-discovery", "--mqtt", "mqtt://b"} << "homeassistant" << true;
    QTest::newRow("own prefix") << base + QStringList{"--ha-discovery", "ha/site1"} << "ha/site1" << true;
    QTest::newRow("own prefix with =") << base + QStringList{"--ha-discovery=ha"} << "ha" << true;
    // MQTT allows "#" and "+" in subscriptions only; no config could be published under such a
    // prefix.
    QTest::newRow("wildcard refused") << base + QStringList{"--ha-discovery", "ha/#"} << QString() << false;
    // Joined with "/sensor/...", this prefix would give an empty topic level, "ha//sensor/...".
    QTest::newRow("slash at the end refused") << base + QStringList{"--ha-discovery", "ha/"} << QString() << false;
    // Metrics alone are a valid way to run the agent, but discovery has nowhere to publish without
    // a broker.
    QTest::newRow("no broker refused")
        << QStringList{"--port", "p", "--metrics", "127.0.0.1:9105", "--ha-discovery"} << QString() << false;
}

void TestAgentHaDiscovery::discoveryOptionTakesItsPrefixOrTheDefault()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, prefix);
    QFETCH(bool, accepted);
    AgentOptions options;
    QString error;
    QCOMPARE(parseAgentOptions(arguments, &options, &error), accepted);
    // A refusal has to say what it is about, so the message must name the option or Home
    // Assistant.
    if (accepted)
        QCOMPARE(options.haDiscoveryPrefix, prefix);
    else
        QVERIFY(error.contains(QStringLiteral("--ha-discovery")) || error.contains(QStringLiteral("Home Assistant")));
}

void TestAgentHaDiscovery::listOnTheBrokerEmptiesOnlyThePlantsOwnFormerConfigs_data()
{
    // The listed bytes hold one topic per line; emptied holds those expected back, in order.
    QTest::addColumn<QByteArray>("listed");
    QTest::addColumn<QStringList>("emptied");
    // Both topics belong to plant 7. Only the second is among the current configs in the test, so
    // it must survive while the first is taken back.
    const QString own = QStringLiteral("homeassistant/sensor/zarion_7/block_5_voltage/config");
    const QString kept = QStringLiteral("homeassistant/sensor/zarion_7/battery_voltage/config");
    QTest::newRow("a block gone") << (kept + '\n' + own).toUtf8() << QStringList{own};
    // Still the plant's own although the prefix differs: the levels after the prefix identify it,
    // so changing the prefix leaves no stale configs.
    QTest::newRow("another prefix") << QByteArray("ha/site1/binary_sensor/zarion_7/alarm_mains/config")
                                    << QStringList{"ha/site1/binary_sensor/zarion_7/alarm_mains/config"};
    QTest::newRow("each once") << (own + '\n' + own).toUtf8() << QStringList{own};
    // "zarion_70" begins with "zarion_7"; the device level has to match whole, or plant 7 would
    // delete the configs of plant 70.
    QTest::newRow("another device's config") << QByteArray("homeassistant/sensor/zarion_70/battery_voltage/config")
                                             << QStringList();
    QTest::newRow("a stranger's topic") << QByteArray("homeassistant/light/kitchen/config\nzarion/7/state") << QStringList();
    // The second line has the right ending and fails only for its "+". Neither may come back as a
    // topic to publish to.
    QTest::newRow("wildcards") << QByteArray("homeassistant/sensor/zarion_7/#\n+/sensor/zarion_7/x/config") << QStringList();
    QTest::newRow("nothing") << QByteArray() << QStringList();
}

void TestAgentHaDiscovery::listOnTheBrokerEmptiesOnlyThePlantsOwnFormerConfigs()
{
    QFETCH(QByteArray, listed);
    QFETCH(QStringList, emptied);
    const QStringList current{QStringLiteral("homeassistant/sensor/zarion_7/battery_voltage/config")};
    // Needs no broker: the function works on the list, the bare serial number and the current
    // topics alone.
    QCOMPARE(HaDiscoveryPublisher::toTakeBack(listed, QStringLiteral("7"), current), emptied);
}

void TestAgentHaDiscovery::everyConfigMeetsHomeAssistantsKeysAndReadsTheState()
{
    QVERIFY(startSimulator(0));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir->path());
    QVERIFY(agent.start({"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(simPorts[0]), "--mqtt", broker->url(),
                         "--poll-interval", "0.3", "--state-interval", "1", "--no-history", "--ha-discovery"}));
    const QString base = QStringLiteral("zarion/") + serialOf(0);
    const QString node = QStringLiteral("zarion_") + serialOf(0);
    // The backup time comes once the archive is read: its sensor then renders a number.
    QVERIFY2(waitUntil([&] { return retainedByTopic(*broker, base + "/state").value(base + "/state").contains("battery_runtime_s"); }),
             qPrintable(agent.log()));
    // The configs are read once, so the test first waits for the plant's discovery topic as well
    // as its state.
    QVERIFY(waitUntil([&] { return !broker->retained(base + "/discovery").isEmpty(); }));
    const auto configs = retainedByTopic(*broker, QStringLiteral("homeassistant/#"));
    // The simulator's four blocks, each with its voltage and temperature.
    for (const char *key : {"battery_voltage", "battery_current", "battery_temperature", "battery_runtime", "battery_charge",
                               "block_1_voltage", "block_4_temperature"})
        QVERIFY2(configs.contains(QStringLiteral("homeassistant/sensor/%1/%2/config").arg(node, QLatin1String(key))), key);
    QVERIFY(!configs.contains(QStringLiteral("homeassistant/sensor/%1/block_5_voltage/config").arg(node)));
    for (const char *key : {"mains_failure", "alarm_mains", "alarm_block", "alarm_charge", "alarm_upkb"})
        QVERIFY2(configs.contains(QStringLiteral("homeassistant/binary_sensor/%1/%2/config").arg(node, QLatin1String(key))), key);
    // One config is checked field by field here; the script judges all of them further down.
    const QJsonObject voltage =
        QJsonDocument::fromJson(configs.value(QStringLiteral("homeassistant/sensor/%1/battery_voltage/config").arg(node)).toUtf8()).object();
    const QJsonObject device = voltage.value("device").toObject();
    QCOMPARE(device.value("identifiers").toArray().first().toString(), node);
    QCOMPARE(device.value("serial_number").toString(), serialOf(0));
    QCOMPARE(device.value("model").toString(), QStringLiteral("ВИРМА-В"));
    QCOMPARE(voltage.value("state_topic").toString(), base + "/state");
    // With "all", Home Assistant shows an entity as available only while every availability topic
    // says so; one offline status is enough to make it unavailable.
    QCOMPARE(voltage.value("availability_mode").toString(), QStringLiteral("all"));

    const Verdict verdict = judge({base});
    QVERIFY2(verdict.errors.isEmpty(), qPrintable(verdict.errors.join('\n')));
    QCOMPARE(verdict.available.value(node), true);

    // A mains failure turns its binary sensor on, as the template reads the state.
    QVERIFY(sims[0]->commandOk("mains fail"));
    // The script reads only retained state, so the failure must have reached the broker before
    // judge() runs again.
    QVERIFY(waitUntil([&] { return retainedByTopic(*broker, base + "/state").value(base + "/state").contains("\"mains_failed\":true"); }));
    QVERIFY2(judge({base}).errors.isEmpty(), qPrintable(judge({base}).errors.join('\n')));
}

void TestAgentHaDiscovery::killedAgentOfOneControllerLeavesItsPlantUnavailable()
{
    QVERIFY(startSimulator(0));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir->path());
    QVERIFY(agent.start({"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(simPorts[0]), "--mqtt", broker->url(),
                         "--poll-interval", "0.3", "--no-history", "--ha-discovery"}));
    const QString base = QStringLiteral("zarion/") + serialOf(0);
    const QString node = QStringLiteral("zarion_") + serialOf(0);
    // The plant must be seen available first, or its being unavailable later would prove nothing.
    QVERIFY2(waitUntil([&] { return judge({base}).available.value(node); }), qPrintable(agent.log()));
    // A killed process says no goodbye, so the "offline" that follows has to come from the broker,
    // as the agent's last will.
    agent.kill();
    QVERIFY(waitUntil([&] { return broker->retained(base + "/status") == QStringList{base + "/status offline"}; }));
    const Verdict verdict = judge({base});
    QVERIFY2(verdict.errors.isEmpty(), qPrintable(verdict.errors.join('\n')));
    // The default is true, so a plant missing from the report fails the test instead of passing
    // for unavailable.
    QCOMPARE(verdict.available.value(node, true), false);
}

void TestAgentHaDiscovery::killedFleetAgentLeavesItsPlantsUnavailable()
{
    QVERIFY(startSimulator(0));
    writeFleet({QStringLiteral("a")}, true);
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir->path());
    QVERIFY(agent.start({"--config", workDir->filePath(QStringLiteral("fleet.conf"))}));
    QVERIFY(agent.waitForLog(QStringLiteral("клиент zarion-fleet-"), kWait));
    // The topic is taken from the log, between the announcing words and the next comma, so the
    // test need not know how the agent names itself.
    const QString agentStatus = agent.log().section(QStringLiteral("состояние агента в теме "), 1).section(QLatin1Char(','), 0, 0);
    const QString base = QStringLiteral("zarion/") + serialOf(0);
    const QString node = QStringLiteral("zarion_") + serialOf(0);
    // True only when the plant's status and the agent's status both allow it.
    QVERIFY2(waitUntil([&] { return judge({base}, agentStatus).available.value(node); }), qPrintable(agent.log()));
    agent.kill();
    QVERIFY(waitUntil([&] { return broker->retained(agentStatus) == QStringList{agentStatus + " offline"}; }));
    // The plant's own status still says online: only the agent's will tells it is unwatched.
    QCOMPARE(broker->retained(base + "/status"), QStringList{base + "/status online"});
    const Verdict verdict = judge({base}, agentStatus);
    QVERIFY2(verdict.errors.isEmpty(), qPrintable(verdict.errors.join('\n')));
    QCOMPARE(verdict.available.value(node, true), false);
}

void TestAgentHaDiscovery::removedControllerAndDiscoveryTurnedOffTakeTheConfigsBack()
{
    QVERIFY(startSimulator(0));
    QVERIFY(startSimulator(1));
    const QString config = workDir->filePath(QStringLiteral("fleet.conf"));
    // Counts the retained configs of one plant; the two "+" stand for the kind of entity and its
    // key.
    const auto configsOf = [&](int index) {
        return retainedByTopic(*broker, QStringLiteral("homeassistant/+/zarion_%1/+/config").arg(serialOf(index))).size();
    };
    writeFleet({QStringLiteral("a"), QStringLiteral("b")}, true);
    {
        AgentProcess agent;
        agent.process().setWorkingDirectory(workDir->path());
        QVERIFY(agent.start({"--config", config}));
        QVERIFY2(waitUntil([&] { return configsOf(0) > 20 && configsOf(1) > 20; }), qPrintable(agent.log()));
        // The baseline for what follows: the count of controller a must not change while b goes.
        const int kept = configsOf(0);
        // Controller a's config topics as they change from here on: never emptied.
        MqttSubscriber watch(broker->port(), QStringLiteral("homeassistant/+/zarion_%1/+/config").arg(serialOf(0)));
        // The subscription has to stand before the fleet changes, or an emptied topic could pass
        // unseen.
        QVERIFY(watch.waitStarted());
        writeFleet({QStringLiteral("a")}, true);
        // SIGHUP makes the running agent read the rewritten file, in which controller b no longer
        // exists.
        QCOMPARE(::kill(pid_t(agent.process().processId()), SIGHUP), 0);
        // An empty retained payload removes the topic from the broker, so configs taken back are
        // no longer counted.
        QVERIFY2(waitUntil([&] { return configsOf(1) == 0; }), qPrintable(agent.log()));
        QVERIFY(broker->retained(QStringLiteral("zarion/%1/discovery").arg(serialOf(1))).isEmpty());
        QCOMPARE(configsOf(0), kept);
        // A section changed is polled anew: its device stays in Home Assistant meanwhile.
        writeFleet({QStringLiteral("a")}, true, QStringLiteral("labels = site=north\n"));
        QCOMPARE(::kill(pid_t(agent.process().processId()), SIGHUP), 0);
        QVERIFY2(agent.waitForLog(QStringLiteral("контроллер «a» изменён"), kWait), qPrintable(agent.log()));
        // The first kept messages are the retained copies sent on subscribing, the others come
        // from publishing again. With 30 configs the test waits for 60 messages, so it cannot
        // check the list below too early.
        QVERIFY(waitUntil([&] { return watch.messages().size() >= 2 * kept; }));
        // A line is the topic followed by its payload, so one that ends in "/config" after
        // trimming carried an empty payload, which would have removed the entity.
        for (const QString &line : watch.messages())
            QVERIFY2(!line.trimmed().endsWith(QStringLiteral("/config")), qPrintable(line));
        QCOMPARE(configsOf(0), kept);
        // Stopped within the block, so the first agent is gone before another one starts with the
        // same controller.
        QVERIFY2(agent.terminate(10000), qPrintable(agent.log()));
    }
    // A clean stop leaves the configs: the plant is only unavailable meanwhile.
    QVERIFY(configsOf(0) > 20);
    writeFleet({QStringLiteral("a")}, false);
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir->path());
    QVERIFY(agent.start({"--config", config}));
    // This agent never announced the configs itself; it has to take back what an earlier process
    // left on the broker.
    QVERIFY2(waitUntil([&] { return configsOf(0) == 0; }), qPrintable(agent.log()));
    // Waited for separately, as the list of topics may be emptied after the configs themselves.
    QVERIFY(waitUntil([&] { return broker->retained(QStringLiteral("zarion/%1/discovery").arg(serialOf(0))).isEmpty(); }));
}

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAgentHaDiscovery)
#include "tst_agenthadiscovery.moc"
