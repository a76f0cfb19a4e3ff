#pragma once

#include "agent/plantpublisher.h"
#include "agent/agentconfig.h"
#include "agent/fleetmetricspage.h"
#include "agent/metricsserver.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class MqttPublisher;
class PlantAgent;
class QThread;

// One agent for many controllers: a PlantAgent per [controller] section, each with its
// own communication thread, link state and reconnect pauses, so that a dead controller
// never slows the others; one broker connection and one metrics page for all. The
// broker connection's last will is the agent's own status topic; each controller's
// status says "offline" when the agent stops cleanly or a reload removes it.
class FleetAgent : public QObject
{
    Q_OBJECT

public:
    // configName names this agent to the broker (its client id and status topic), so that
    // agents of other files on the same computer stay apart.
    FleetAgent(const AgentConfig &config, const QString &configName, QObject *parent = nullptr);
    ~FleetAgent() override;

    // Starts the metrics server, the broker connection and every controller's polling;
    // false with the operator's text in *error when the agent cannot serve at all.
    bool start(QString *error);
    // Every controller says "offline", then the connection and the page end.
    void stop();
    // A configuration read again: new controllers start, removed ones stop, changed ones
    // restart; the others go on untouched. The [agent] section stays as started.
    void reload(const AgentConfig &config);
    // A protocol server that serves every controller, those added by a reload too; its
    // clients' commands reach the controller of the section they name. Not owned; it
    // must outlive stop().
    void addPublisher(PlantPublisher *publisher);

    int controllerCount() const { return m_members.size(); }
    int linkedCount() const;
    quint16 metricsPort() const { return m_metricsServer.port(); }
    QString statusTopic() const;
    // The connection all controllers share, once started with a broker; null otherwise.
    MqttPublisher *mqtt() const { return m_mqtt; }

    // A controller's two sections ask for the same polling.
    static bool sameController(const AgentConfig::Controller &a, const AgentConfig::Controller &b);
    // The [agent] sections differ in anything the running agent uses.
    static bool sameAgentSection(const AgentOptions &a, const AgentOptions &b);

signals:
    // A controller's link came or went, or controllers were added or removed.
    void sigLinksChanged();
    // A controller's communication thread begins, or is about to end (sent before it ends).
    void sigLinkThreadStarted(QThread *thread);
    void sigLinkThreadEnding(QThread *thread);

private:
    static constexpr qint64 kRestartCommandGapMs = 60000;

    struct Member
    {
        AgentConfig::Controller section;
        PlantAgent *agent = nullptr;
    };

    bool startMqtt(QString *error);
    void startController(const AgentConfig::Controller &section);
    // removed: the section left the file, rather than being polled anew.
    void stopController(const QString &name, bool removed = true);
    void restartController(const AgentConfig::Controller &section);
    void retryWaiting();
    void routeMessage(const QString &topic, const QByteArray &payload);
    void noteTopicBase(PlantAgent *agent, const QString &name, const QString &base);
    void refreshAgentPart();
    void say(const QString &text) const;

    AgentConfig m_config;
    QString m_configName;
    MqttPublisher *m_mqtt = nullptr;
    bool m_mqttConnected = false;
    quint64 m_mqttReconnects = 0;
    MetricsServer m_metricsServer;
    FleetMetricsPage m_page;
    QMap<QString, Member> m_members;
    // Whose topics a message from the broker is under.
    QHash<QString, PlantAgent *> m_byBase;
    // Controllers whose port could not be taken yet (a serial adapter not plugged in).
    QTimer m_retryTimer;
    bool m_stopping = false;
    QVector<PlantPublisher *> m_publishers;
    // When each controller's restart entry last ran the event command, by a steady clock.
    QHash<QString, qint64> m_restartCommandAt;
    QElapsedTimer m_steadyClock;
};
