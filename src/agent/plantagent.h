#pragma once

#include "agent/agentsightings.h"
#include "agent/agentmetrics.h"
#include "history/alarmlog.h"
#include "notify/plantnotifier.h"
#include "agent/plantmessages.h"
#include "agent/plantpublisher.h"
#include "agent/plantsnapshot.h"
#include "agent/agentoptions.h"
#include "agent/heldtests.h"
#include "agent/logpriority.h"
#include "agent/fleetmetricspage.h"
#include "agent/metricsindexpage.h"
#include "agent/metricsserver.h"
#include "documents/livestate.h"
#include "documents/testdata.h"
#include "health/backupestimate.h"
#include "health/floatdriftreport.h"
#include "health/healthinputs.h"
#include "health/testhealth.h"
#include "history/archivekeeper.h"
#include "history/failurehistory.h"
#include "history/historyevent.h"
#include "link/controllersthread.h"
#include "link/livestateage.h"
#include "link/plantsession.h"
#include "link/statussendcommand.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>

#include <optional>

class BrokerSession;
class MqttPublisher;
class SharedBrokerSession;
class PlantHistory;

// One unattended poller of one controller: runs the poll cycle through the
// communication thread, restarts it after the link is lost, and feeds the live state,
// the alarms and the archived tests to the broker and the metrics page.
class PlantAgent : public QObject
{
    Q_OBJECT

public:
    explicit PlantAgent(const AgentOptions &options, QObject *parent = nullptr);
    ~PlantAgent() override;

    // Takes the port, starts the metrics server and the poll cycle; false with the
    // operator's text in *error when the port or the metrics address cannot be used.
    bool start(QString *error);
    // Says goodbye to the broker, ends the communication thread and the metrics server.
    void stop();

    quint16 metricsPort() const { return m_metricsServer.port(); }
    // The communication thread, for the service's watchdog to see that it turns.
    QThread *linkThread() { return &m_controllers; }
    bool linkUp() const { return m_linkUp; }
    PlantHistory *history() const { return m_history; }

    // One of an agent's many controllers: it publishes through the connection they share
    // and shows its series on their one page, labelled with its name and labels, and
    // names itself in the log. Called before start().
    void shareServices(MqttPublisher *mqtt, FleetMetricsPage *page, const QString &name,
                       const QVector<QPair<QString, QString>> &labels);
    // The agent's own status topic, which carries the shared connection's last will.
    void setAvailabilityTopic(const QString &topic) { m_availabilityTopic = topic; }
    // A message of the shared connection under this plant's topics.
    void takeMqttMessage(const QString &topic, const QByteArray &payload);

    // A protocol server that serves this plant; it is handed a snapshot after each
    // change and told when the plant is gone. Not owned; it must outlive the agent's stop().
    void addPublisher(PlantPublisher *publisher);
    // The plant as it is now, for the publishers.
    PlantSnapshot snapshot() const;
    // A command from a protocol server's client; false when the link is down.
    bool sendCommand(PlantCommand command);
    // The name the publishers know this plant by: the section, or the serial for an agent of one.
    // Tells the publishers the plant is gone and forgets them: a controller removed from
    // the configuration (false) or the agent's clean stop (true); stop() does it too.
    void leavePublishers(bool agentStopping);
    QString publishedName() const { return m_name.isEmpty() ? m_serial : m_name; }
    // The plant's way to the broker while its topics are known (see sigTopicBase); null before and after.
    BrokerSession *broker() const { return m_broker; }

signals:
    // The controller answers again, or stopped answering.
    void sigLinkChanged(bool up);
    // The plant's topics now hang under base ("<prefix>/<serial>"); empty: under none.
    void sigTopicBase(QString base);

private slots:
    void slotCircleStopped();
    void slotLiveState(const LiveState &state);
    void slotLiveStateRefused();
    void slotArchive(const TestArchive &archive);
    void slotKeptArchive(const QByteArray &document);
    void slotSettings(const SettingsDocument &settings);
    void slotSettingsFailed();
    void slotExchangeFailed(StatusSendCommand status);
    void slotConnectCheak(StatusSendCommand status);
    void slotErrorConnect(QString title, QString text);
    void slotRestartCircle();
    void slotCheckStateAge();
    void slotClockFrozen(bool frozen, const QDateTime &clock);
    void slotMqttConnected();
    void slotMqttDisconnected();
    void slotMqttSubscribed(int messageId);
    void slotMqttMessage(QString topic, QByteArray payload);
    void slotHistoryEvent(HistoryEvent event);
    void slotFloatDrift(FloatDriftReport report);
    void slotHistoryWritten();
    void readFailures();
    void slotMqttReconnecting();
    void slotSyncOverdue();
    void slotLinkFailure(QString text);
    void slotPortProblem(QString text);

private:
    void takeArchive(const TestArchive &archive);
    void estimateBackup();
    void connectController();
    void takeIdentity(const QString &serial);
    void startMqtt();
    void stopMqtt();
    void noteOtherAgent(const QByteArray &clientId);
    void setLinkUp(bool up);
    bool canPublish() const;
    void publishStatus();
    void publishState(bool force);
    void publishAlarms(bool force);
    void composeHealth();
    QJsonObject whoseJson() const;
    void publishHealth(bool force);
    void publishPendingTests();
    void publishPendingEvents();
    void refreshMetricsPage();
    void countTestsWaiting();
    void renderFragment();
    void noteOnIndex();
    void publishSnapshot();
    void withdrawFromPublishers(bool agentStopping);
    BrokerSession *newBrokerSession();
    QString topicOf(const QString &leaf) const;
    bool publishLeaf(const QString &leaf, const QByteArray &payload, int qos, bool retain);
    void subscribeLeaf(const QString &leaf, int qos);
    QString logName() const;
    void say(const QString &text, LogPriority::Level level = LogPriority::Info) const;
    void sayLimited(const QString &kind, const QString &text, LogPriority::Level level = LogPriority::Warning) const;
    static QString errorKind(StatusSendCommand status);

public:
    // A serial number that can name a topic level: letters, digits, '.', '_' and '-',
    // 1 to 32 of them. Anything else the controller hands out is not used.
    static bool isSafeTopicLevel(const QString &serial);

private:
    AgentOptions m_options;
    // The plant's JSON messages, each sent again only when it changed.
    PlantMessages m_messages;
    ControllersThread m_controllers;
    // Each document parsed once, the serial number by the one rule.
    PlantSession m_session{&m_controllers};
    // The archive kept from the last read, published at start where the line need not read it.
    ArchiveKeeper *m_archiveKeeper = nullptr;
    MetricsServer m_metricsServer;
    AgentMetrics m_metrics;
    // The way to the broker while the plant's topics are known; null before and after.
    BrokerSession *m_broker = nullptr;
    // What an agent of many controllers shares among them; null for an agent of one.
    MqttPublisher *m_sharedMqtt = nullptr;
    // The page this plant's samples go to, written when Prometheus asks: this agent's
    // own, or the one of the agent of many.
    FleetMetricsPage m_ownPage;
    FleetMetricsPage *m_fleetPage = &m_ownPage;
    std::optional<MetricsIndexPage::Controller> m_indexed;
    QString m_availabilityTopic;
    bool m_fragmentDue = false;
    QVector<PlantPublisher *> m_publishers;
    bool m_snapshotDue = false;
    // The name the publishers last got a snapshot under: a new serial withdraws the old one.
    QString m_publishedName;
    std::optional<double> m_testEndVoltage;
    QString m_controllerName;
    std::optional<TestHealth> m_lastTest;
    QString m_name;
    // The plant's topics: "<prefix>/<serial>".
    QString m_base;
    PlantHistory *m_history = nullptr;
    // Journal entries not yet given to the broker (it was away), oldest first.
    QVector<QByteArray> m_pendingEvents;

    QString m_serial;
    HealthInputs m_healthInputs;
    bool m_linkUp = false;
    bool m_linkWasLost = false;
    AlarmLog m_alarmLog;
    // Mail and webhook, when asked for.
    PlantNotifier *m_notifier = nullptr;
    QVector<QPair<QString, QString>> m_labels;
    bool m_stopping = false;
    QTimer m_restartTimer;
    int m_restartPauseMs = 1000;
    QTimer m_settingsTimer;
    // The serial number is read again each time the link comes back: a controller
    // exchanged or renamed meanwhile must not publish under the old one.
    bool m_identityDue = true;
    QString m_linkFailure;

    // Built anew for each state rather than assigned: the compiler misjudges LiveState assignment.
    std::optional<LiveState> m_state;
    // The age of the newest live state, by a steady clock; when it came, by the PC's.
    LiveStateAge m_stateAge;
    QElapsedTimer m_steadyClock;
    QDateTime m_stateReceivedAt;
    bool m_stateCurrent = false;
    QTimer m_ageTimer;
    QJsonObject m_archiveHealth;
    QJsonObject m_floatDrift;
    QJsonObject m_health;

    QVector<TestData> m_tests;
    QVector<TestHealth> m_testHealth;
    bool m_haveArchive = false;
    // The backup-time estimate from the archive, and its variables for the newest state.
    std::optional<BackupEstimate> m_backup;
    // The history's mains failures, read again after each minute written.
    FailureHistory m_failures;
    bool m_failuresRead = false;
    // The mains as they were when the minutes were last written: a failure just ended gives its load.
    bool m_mainsFailedAtLastMinute = false;
    QVector<PlantVariable> m_backupVariables;
    HeldTests m_heldTests;
    // The subscriptions not yet acknowledged, by message id.
    QSet<int> m_subscriptions;
    // A broker that lets the agent write but not read never returns the token.
    QTimer m_syncTimer;
    bool m_syncOverdueLogged = false;
    AgentSightings m_otherAgents;
};
