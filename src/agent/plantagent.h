#pragma once

#include "agent/agentmetrics.h"
#include "agent/agentoptions.h"
#include "agent/heldtests.h"
#include "agent/metricsserver.h"
#include "documents/livestate.h"
#include "documents/testdata.h"
#include "health/floatdriftreport.h"
#include "health/healthinputs.h"
#include "health/testhealth.h"
#include "history/historyevent.h"
#include "link/controllersthread.h"
#include "link/livestateage.h"
#include "link/statussendcommand.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>

#include <optional>

class MqttPublisher;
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

signals:
    // The controller answers again, or stopped answering.
    void sigLinkChanged(bool up);

private slots:
    void slotCircleStopped();
    void slotLiveState(QByteArray document);
    void slotArchive(QByteArray document);
    void slotSettings(QByteArray document);
    void slotSettingsFailed();
    void slotExchangeFailed(StatusSendCommand status);
    void slotConnectCheak(StatusSendCommand status);
    void slotErrorConnect(QString title, QString text);
    void slotRestartCircle();
    void slotCheckStateAge();
    void slotMqttConnected();
    void slotMqttDisconnected(QString reason);
    void slotMqttSubscribed();
    void slotMqttMessage(QString topic, QByteArray payload, bool retained);
    void slotHistoryEvent(HistoryEvent event);
    void slotFloatDrift(FloatDriftReport report);
    void slotMqttAttemptFailed(QString reason, int pauseSeconds);
    void slotMqttReconnecting();
    void slotSyncOverdue();
    void slotLinkFailure(QString text);
    void slotPortProblem(QString text);

private:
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
    void publishHealth(bool force);
    void publishPendingTests();
    void publishPendingEvents();
    void refreshMetricsPage();
    static QString errorKind(StatusSendCommand status);

public:
    // A serial number that can name a topic level: letters, digits, '.', '_' and '-',
    // 1 to 32 of them. Anything else the controller hands out is not used.
    static bool isSafeTopicLevel(const QString &serial);

private:
    AgentOptions m_options;
    ControllersThread m_controllers;
    MetricsServer m_metricsServer;
    AgentMetrics m_metrics;
    MqttPublisher *m_mqtt = nullptr;
    PlantHistory *m_history = nullptr;
    // Journal entries not yet given to the broker (it was away), oldest first.
    QVector<QByteArray> m_pendingEvents;

    QString m_serial;
    HealthInputs m_healthInputs;
    bool m_linkUp = false;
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
    std::optional<LiveState> m_sentState;
    QElapsedTimer m_stateClock;
    // The age of the newest live state, by a steady clock; when it came, by the PC's.
    LiveStateAge m_stateAge;
    QElapsedTimer m_steadyClock;
    QDateTime m_stateReceivedAt;
    bool m_stateCurrent = false;
    QTimer m_ageTimer;
    bool m_alarmsSent = false;
    AlarmFlags m_sentAlarms{};
    QJsonObject m_archiveHealth;
    QJsonObject m_floatDrift;
    QByteArray m_health;
    QByteArray m_sentHealth;

    QVector<TestData> m_tests;
    QVector<TestHealth> m_testHealth;
    bool m_haveArchive = false;
    HeldTests m_heldTests;
    int m_subacks = 0;
    // A broker that lets the agent write but not read never returns the token.
    QTimer m_syncTimer;
    bool m_syncOverdueLogged = false;
    QSet<QByteArray> m_otherAgents;
};
