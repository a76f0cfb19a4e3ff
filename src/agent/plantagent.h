#pragma once

#include "agent/agentmetrics.h"
#include "agent/agentoptions.h"
#include "agent/heldtests.h"
#include "agent/metricsserver.h"
#include "documents/livestate.h"
#include "documents/testdata.h"
#include "health/healthinputs.h"
#include "health/testhealth.h"
#include "link/controllersthread.h"
#include "link/statussendcommand.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <optional>

class MqttPublisher;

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
    void slotMqttConnected();
    void slotMqttDisconnected(QString reason);
    void slotMqttSubscribed();
    void slotMqttMessage(QString topic, QByteArray payload, bool retained);

private:
    void connectController();
    void startMqtt();
    void setLinkUp(bool up);
    void publishStatus();
    void publishState(bool force);
    void publishAlarms(bool force);
    void publishHealth(bool force);
    void publishPendingTests();
    void refreshMetricsPage();
    static QString errorKind(StatusSendCommand status);

    AgentOptions m_options;
    ControllersThread m_controllers;
    MetricsServer m_metricsServer;
    AgentMetrics m_metrics;
    MqttPublisher *m_mqtt = nullptr;

    QString m_serial;
    HealthInputs m_healthInputs;
    bool m_linkUp = false;
    bool m_stopping = false;
    QTimer m_restartTimer;
    int m_restartPauseMs = 1000;
    QTimer m_settingsTimer;

    // Built anew for each state rather than assigned: the compiler misjudges LiveState assignment.
    std::optional<LiveState> m_state;
    std::optional<LiveState> m_sentState;
    QElapsedTimer m_stateClock;
    bool m_alarmsSent = false;
    AlarmFlags m_sentAlarms{};
    QByteArray m_health;
    QByteArray m_sentHealth;

    QVector<TestData> m_tests;
    QVector<TestHealth> m_testHealth;
    bool m_haveArchive = false;
    HeldTests m_heldTests;
    int m_subacks = 0;
};
