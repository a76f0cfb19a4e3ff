/*
 * Runs one PlantAgent per controller section and ties them to one broker connection, one metrics
 * page and the added publishers. start() brings up the metrics, then the broker, then the
 * controllers; a controller that cannot start stays in m_members without an agent, and the retry
 * timer tries it again. Broker messages find their agent through m_byBase, which follows the topic
 * base each agent reports. reload() compares the new sections with those in m_members and touches
 * only what differs. stop() takes the controllers down before the broker connection and the page.
 */
#include "agent/fleetagent.h"

#include "history/planthistory.h"

#include "agent/agentlog.h"
#include "agent/agentstartup.h"
#include "agent/metricfamily.h"
#include "agent/mqttpublisher.h"
#include "agent/plantagent.h"
#include "documents/dumpfile.h"

#include <QDir>
#include <QSysInfo>

FleetAgent::FleetAgent(const AgentConfig &config, const QString &configName, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_configName(configName)
{
    m_retryTimer.setInterval(m_config.agent.retry.controllerStartMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &FleetAgent::retryWaiting);
    m_metricsServer.setPageSource([this] { return m_page.page(); });
    m_metricsServer.setIndexSource([this] { return m_page.index()->html(); });
}

FleetAgent::~FleetAgent()
{
    // Must run while the members still exist: m_page is destroyed before m_metricsServer, whose
    // page sources read it, and the agents would otherwise be deleted as children only after
    // m_members is gone.
    stop();
}

void FleetAgent::say(const QString &text) const
{
    AgentLog::line(text);
}

bool FleetAgent::start(QString *error)
{
    const AgentOptions &agent = m_config.agent;
    AgentStartup::prepare(agent);
    // Filled before the server starts, so that the first request already finds the agent's own
    // part.
    refreshAgentPart();
    // error must not be null, since a failed start writes its text there unchecked. A controller
    // that fails does not make start() false; it only waits for the retry.
    if (!AgentStartup::startMetrics(m_metricsServer, agent, error))
        return false;
    if (agent.mqttEnabled && !startMqtt(error))
        return false;
    for (const AgentConfig::Controller &section : qAsConst(m_config.controllers))
        startController(section);
    // m_members was empty at the first refresh. The count now includes sections still waiting for
    // a successful start.
    refreshAgentPart();
    m_retryTimer.start();
    return true;
}

QString FleetAgent::statusTopic() const
{
    // With prefix "p", host "h" and configuration "c", all left as they are by safeName, the topic
    // is "p/agent/h-c/status".
    const QString name = MqttPublisher::safeName(QSysInfo::machineHostName()) + QLatin1Char('-')
                         + MqttPublisher::safeName(m_configName);
    return m_config.agent.topicPrefix + QStringLiteral("/agent/") + name + QStringLiteral("/status");
}

// One connection for all controllers: its last will says "offline" on the agent's own
// status topic, where it says "online" once connected.
bool FleetAgent::startMqtt(QString *error)
{
    m_mqtt = new MqttPublisher(this);
    // The connection's base is the status topic without its last level, so "p/agent/h-c/status"
    // gives "p/agent/h-c", and the part behind its last slash, "h-c", makes the client id. The
    // relative topic "status" below then lands on statusTopic() again.
    const QString base = statusTopic().chopped(QStringLiteral("/status").size());
    const QString clientId = MqttPublisher::clientIdForFleet(base.section(QLatin1Char('/'), -1));
    connect(m_mqtt, &MqttPublisher::sigConnected, this, [this] {
        say(QStringLiteral("брокер MQTT на связи"));
        m_mqttConnected = true;
        // Sent on every connection, not just the first: after a lost one the last will has left
        // "offline" on this topic. Retained, so that a client subscribing later still reads it.
        m_mqtt->publish(QStringLiteral("status"), QByteArrayLiteral("online"), 1, true);
        refreshAgentPart();
    });
    connect(m_mqtt, &MqttPublisher::sigDisconnected, this, [this](const QString &reason) {
        AgentLog::limited(QStringLiteral("mqtt-lost"), QStringLiteral("брокер MQTT потерян (%1); переподключение").arg(reason));
        m_mqttConnected = false;
        refreshAgentPart();
    });
    connect(m_mqtt, &MqttPublisher::sigAttemptFailed, this, [this](const QString &reason, int pauseSeconds) {
        AgentLog::limited(QStringLiteral("mqtt-attempt"), QStringLiteral("брокер MQTT %1:%2 недоступен: %3; новая попытка через %4 с")
                                                              .arg(m_config.agent.mqttHost).arg(m_config.agent.mqttPort)
                                                              .arg(AgentLog::escaped(reason)).arg(pauseSeconds));
    });
    connect(m_mqtt, &MqttPublisher::sigReconnecting, this, [this] {
        // Counts attempts, so a broker that stays away raises the number without ever being
        // connected in between.
        ++m_mqttReconnects;
        refreshAgentPart();
    });
    connect(m_mqtt, &MqttPublisher::sigMessage, this,
            [this](const QString &topic, const QByteArray &payload) { routeMessage(topic, payload); });
    QString reason;
    if (!m_mqtt->start(m_config.agent, base, clientId, &reason)) {
        *error = QStringLiteral("MQTT не запущен: %1").arg(reason);
        return false;
    }
    say(QStringLiteral("MQTT: состояние агента в теме %1, клиент %2").arg(statusTopic(), clientId));
    return true;
}

void FleetAgent::startController(const AgentConfig::Controller &section)
{
    // The entry is made, or reused on a retry, before anything can fail. Its agent pointer is set
    // only once start() has succeeded; until then it is null, which is how retryWaiting() knows
    // the section is waiting and how the other methods know to skip it.
    Member &member = m_members[section.name];
    member.section = section;
    auto *agent = new PlantAgent(m_config.optionsFor(section), this);
    // Shared services, publishers and signal connections are all in place before start(), so that
    // whatever the agent reports while starting already arrives here.
    agent->shareServices(m_mqtt, &m_page, section.name, section.labels);
    agent->setAvailabilityTopic(statusTopic());
    for (PlantPublisher *publisher : qAsConst(m_publishers))
        agent->addPublisher(publisher);
    connect(agent, &PlantAgent::sigLinkChanged, this, &FleetAgent::sigLinksChanged);
    // The name is captured by value because section may belong to a configuration that does not
    // live as long as this connection.
    connect(agent, &PlantAgent::sigTopicBase, this,
            [this, agent, name = section.name](const QString &base) { noteTopicBase(agent, name, base); });
    QString error;
    if (!agent->start(&error)) {
        AgentLog::limited(QStringLiteral("start/") + section.name,
                          QStringLiteral("контроллер «%1»: %2 Новая попытка через %3 с.").arg(section.name, error).arg(m_config.agent.retry.controllerStartMs / 1000.0),
                          LogPriority::Error);
        delete agent;
        return;
    }
    member.agent = agent;
    say(QStringLiteral("контроллер «%1»: опрос порта %2 раз в %3 с")
            .arg(section.name, section.port).arg(m_config.optionsFor(section).pollIntervalMs / 1000.0));
    emit sigLinkThreadStarted(agent->linkThread());
}

void FleetAgent::addPublisher(PlantPublisher *publisher)
{
    m_publishers.append(publisher);
    // The agent is looked up for each command instead of being captured, since a restart replaces
    // the object behind the name. An unknown name or a controller still waiting to start gives
    // false.
    publisher->setCommandHandler([this](const QString &name, PlantCommand command) {
        const auto member = m_members.constFind(name);
        return member != m_members.constEnd() && member->agent && member->agent->sendCommand(command);
    });
    // Agents already running get the publisher here; later ones take it from m_publishers in
    // startController(), so the call works before and after start().
    for (const Member &member : qAsConst(m_members)) {
        if (member.agent)
            member.agent->addPublisher(publisher);
    }
}

void FleetAgent::stopController(const QString &name, bool removed)
{
    // The entry leaves the map first, so commands and retries no longer find this controller while
    // it is being taken down. For one that was only waiting this is all there is to do.
    const Member member = m_members.take(name);
    if (!member.agent)
        return;
    // Listeners hear of the thread while it still exists; after stop() and the delete the pointer
    // would be of no use to them.
    emit sigLinkThreadEnding(member.agent->linkThread());
    // A controller polled anew is away only for a moment: its peers keep it (Home
    // Assistant its device) as they do over a stop.
    member.agent->leavePublishers(m_stopping || !removed);
    member.agent->stop();
    // Only after stop(), because samples handed in while the agent was stopping would put the
    // controller back on the page.
    m_page.removeController(name);
    // An empty base just removes the agent's entries from m_byBase. Without this, routeMessage()
    // could call the agent deleted on the next line.
    noteTopicBase(member.agent, name, QString());
    delete member.agent;
}

// One journal entry for the restart, and its command at most once a minute however
// often the file is reloaded.
void FleetAgent::restartController(const AgentConfig::Controller &section)
{
    // The old history has to hear of the restart before stopController() deletes its agent. That
    // call also drops the m_members entry, so section must not refer into it.
    if (PlantAgent *old = m_members.value(section.name).agent)
        old->history()->restartBegins();
    stopController(section.name, false);
    startController(section);
    PlantAgent *agent = m_members.value(section.name).agent;
    if (!agent)
        return;
    if (!m_steadyClock.isValid())
        m_steadyClock.start();
    const auto last = m_restartCommandAt.constFind(section.name);
    // A suppressed command does not renew the stored time. With restarts at 0, 30000 and 60000 ms
    // on the clock, the first runs the command, the second does not, and the third does again, as
    // 60000 - 0 reaches the gap.
    const bool runCommand = last == m_restartCommandAt.constEnd() || m_steadyClock.elapsed() - *last >= kRestartCommandGapMs;
    if (runCommand)
        m_restartCommandAt.insert(section.name, m_steadyClock.elapsed());
    agent->history()->restartedByReload(runCommand);
}

void FleetAgent::retryWaiting()
{
    // startController() finds the entry under the same name and changes it in place, so the map
    // gains no node during the loop.
    for (const Member &member : m_members) {
        if (!member.agent)
            startController(member.section);
    }
}

void FleetAgent::stop()
{
    if (m_stopping)
        return;
    // Set before the controllers go, so that stopController() tells the publishers of a stop and
    // not of a removal. It is never cleared, which makes a second call, such as the destructor's,
    // return at once.
    m_stopping = true;
    m_retryTimer.stop();
    // The names are copied because stopController() takes each entry out of the map.
    const QStringList names = m_members.keys();
    for (const QString &name : names)
        stopController(name);
    // The agent's goodbye goes out behind every controller's.
    if (m_mqtt)
        m_mqtt->stop();
    m_metricsServer.stop();
}

int FleetAgent::linkedCount() const
{
    int linked = 0;
    for (const Member &member : m_members)
        linked += member.agent && member.agent->linkUp() ? 1 : 0;
    return linked;
}

// A message under "<prefix>/<serial>/…" goes to the plant of those topics; the prefix
// may have levels of its own, so each cut from the right is tried.
void FleetAgent::routeMessage(const QString &topic, const QByteArray &payload)
{
    // For "a/b/17/cmd/x" the bases tried are "a/b/17/cmd", then "a/b/17", so the longest known one
    // wins. The loop must end at cut 0: searching on from -1 would start at the end of the topic
    // again.
    for (int cut = topic.lastIndexOf(QLatin1Char('/')); cut > 0; cut = topic.lastIndexOf(QLatin1Char('/'), cut - 1)) {
        PlantAgent *agent = m_byBase.value(topic.left(cut));
        if (agent) {
            agent->takeMqttMessage(topic, payload);
            return;
        }
    }
}

void FleetAgent::noteTopicBase(PlantAgent *agent, const QString &name, const QString &base)
{
    // An agent holds at most one base, so its former one goes before the new one is entered.
    for (auto it = m_byBase.begin(); it != m_byBase.end();) {
        if (it.value() == agent)
            it = m_byBase.erase(it);
        else
            ++it;
    }
    if (base.isEmpty())
        return;
    // The first holder keeps the base and goes on receiving its messages; the newcomer is only
    // logged.
    if (m_byBase.contains(base)) {
        AgentLog::limited(QStringLiteral("clash/") + name,
                          QStringLiteral("контроллер «%1» публикует под теми же темами %2/…, что и другой контроллер этого "
                                         "агента: у них один заводской номер или одно начало тем")
                              .arg(name, base));
        return;
    }
    m_byBase.insert(base, agent);
}

// The agent's own families: its broker connection and how many controllers it polls.
void FleetAgent::refreshAgentPart()
{
    MetricSamples samples;
    if (m_config.agent.mqttEnabled) {
        samples.add(MetricFamily::mqttConnected, m_mqttConnected ? 1 : 0);
        samples.add(MetricFamily::mqttReconnects, double(m_mqttReconnects));
    }
    samples.add(MetricFamily::agentControllers, m_members.size());
    m_page.setAgentPart(samples);
}

void FleetAgent::reload(const AgentConfig &config)
{
    if (!sameAgentSection(config.agent, m_config.agent))
        AgentLog::line(QStringLiteral("раздел [agent] изменён: изменения вступят в силу после перезапуска агента"),
                       LogPriority::Warning);
    AgentConfig next = config;
    // Options for restarted and new controllers are made from m_config, so keeping the started
    // agent section here gives them the same settings as those left running.
    next.agent = m_config.agent;
    QMap<QString, AgentConfig::Controller> wanted;
    for (const AgentConfig::Controller &section : qAsConst(config.controllers))
        wanted.insert(section.name, section);
    const QStringList running = m_members.keys();
    // Removed controllers stop before any new one starts. A section renamed from "a" to "b" on the
    // same port thus has its port released by "a" first.
    for (const QString &name : running) {
        if (!wanted.contains(name)) {
            stopController(name);
            say(QStringLiteral("контроллер «%1» убран из файла: опрос остановлен").arg(name));
        }
    }
    m_config = next;
    for (const AgentConfig::Controller &section : qAsConst(next.controllers)) {
        const auto it = m_members.find(section.name);
        if (it == m_members.end()) {
            say(QStringLiteral("контроллер «%1» добавлен").arg(section.name));
            startController(section);
        } else if (!sameController(it->section, section)) {
            say(QStringLiteral("контроллер «%1» изменён: опрос начат заново").arg(section.name));
            restartController(section);
        } else {
            // sameController() ignores the line, so a section that merely moved in the file is
            // renumbered without interrupting its polling.
            it->section.line = section.line;
        }
    }
    refreshAgentPart();
    emit sigLinksChanged();
}

bool FleetAgent::sameController(const AgentConfig::Controller &a, const AgentConfig::Controller &b)
{
    // A setting that matters to polling has to be compared here, or a reload that changes it
    // leaves the controller running with the old value.
    return a.name == b.name && a.port == b.port && a.pollIntervalMs == b.pollIntervalMs && a.topicPrefix == b.topicPrefix
           && a.labels == b.labels && a.notifyArguments == b.notifyArguments;
}

bool FleetAgent::sameAgentSection(const AgentOptions &a, const AgentOptions &b)
{
    const HistoryRecorderOptions &ha = a.history;
    const HistoryRecorderOptions &hb = b.history;
    // Decides only whether reload() logs its warning; the started values stay in force either way.
    return a.mqttHost == b.mqttHost && a.mqttPort == b.mqttPort && a.mqttTls == b.mqttTls && a.mqttEnabled == b.mqttEnabled
           && a.caFile == b.caFile && a.certFile == b.certFile && a.keyFile == b.keyFile && a.mqttUser == b.mqttUser
           && a.mqttPassword == b.mqttPassword && a.topicPrefix == b.topicPrefix && a.haDiscoveryPrefix == b.haDiscoveryPrefix
           && a.metricsHost == b.metricsHost
           && a.metricsPort == b.metricsPort && a.metricsEnabled == b.metricsEnabled
           && a.stateIntervalMs == b.stateIntervalMs && a.pollIntervalMs == b.pollIntervalMs
           && ha.enabled == hb.enabled && ha.folder == hb.folder && ha.keepRecordsDays == hb.keepRecordsDays
           && ha.keepEventsDays == hb.keepEventsDays && a.onEvent == b.onEvent && a.stateDirectory == b.stateDirectory
           && a.nut == b.nut && a.snmpAgentx == b.snmpAgentx && a.snmpHeartbeatMs == b.snmpHeartbeatMs;
}
