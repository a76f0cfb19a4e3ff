#include "agent/plantagent.h"

#include "documents/livestatejson.h"
#include "agent/healthjson.h"
#include "agent/mqttpublisher.h"
#include "agent/testmessage.h"
#include "documents/archivereader.h"
#include "documents/livestatereader.h"
#include "documents/settingsdocument.h"
#include "health/batteryhealth.h"
#include "link/commandcode.h"
#include "link/portlookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

const int kLongestRestartPauseMs = 60000;
const int kSettingsRetryMs = 5000;

// One line on standard error, which the service's journal keeps.
void logLine(const QString &text)
{
    std::fprintf(stderr, "zarionctl agent: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

bool keyFieldsDiffer(const LiveState &a, const LiveState &b)
{
    return a.values.mains != b.values.mains || a.values.mode != b.values.mode
           || a.values.status != b.values.status || a.alarms != b.alarms;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

PlantAgent::PlantAgent(const AgentOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &PlantAgent::slotRestartCircle);
    m_settingsTimer.setSingleShot(true);
    connect(&m_settingsTimer, &QTimer::timeout, &m_controllers, &ControllersThread::slotSettingsLoad);
    connectController();
}

PlantAgent::~PlantAgent()
{
    stop();
}

void PlantAgent::connectController()
{
    ControllersThread *c = &m_controllers;
    connect(c, &ControllersThread::sigStopCircleTalk, this, &PlantAgent::slotCircleStopped);
    connect(c, &ControllersThread::sigDisplay, this, &PlantAgent::slotLiveState);
    connect(c, &ControllersThread::sigTests, this, &PlantAgent::slotArchive);
    connect(c, &ControllersThread::sigSettingsLoad, this, &PlantAgent::slotSettings);
    connect(c, &ControllersThread::sigFailGetSettings, this, &PlantAgent::slotSettingsFailed);
    connect(c, &ControllersThread::sigExchangeFailed, this, &PlantAgent::slotExchangeFailed);
    connect(c, &ControllersThread::sigConnectCheak, this, &PlantAgent::slotConnectCheak);
    connect(c, &ControllersThread::sigErrorConnect, this, &PlantAgent::slotErrorConnect);
}

bool PlantAgent::start(QString *error)
{
    const PortInfo port = findPort(m_options.port);
    if (port.isNull()) {
        *error = QStringLiteral("Порт «%1» не найден.").arg(m_options.port);
        return false;
    }
    if (m_options.metricsEnabled) {
        QString reason;
        if (!m_metricsServer.start(m_options.metricsHost, m_options.metricsPort, &reason)) {
            *error = QStringLiteral("Метрики не запущены: %1.").arg(reason);
            return false;
        }
        refreshMetricsPage();
        logLine(QStringLiteral("метрики на http://%1:%2/metrics").arg(m_options.metricsHost).arg(metricsPort()));
    }
    m_controllers.start();
    m_controllers.slotSetSerialPort(port);
    m_controllers.slotStartCircleTalk();
    // The serial number names the topics: it is read first, ahead of the polls.
    m_controllers.slotSettingsLoad();
    return true;
}

void PlantAgent::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_restartTimer.stop();
    m_settingsTimer.stop();
    if (m_mqtt)
        m_mqtt->stop();
    m_controllers.shutdown();
    m_metricsServer.stop();
}

void PlantAgent::slotSettings(QByteArray document)
{
    m_metrics.countPoll();
    setLinkUp(true);
    if (!m_serial.isEmpty())
        return;
    SettingsDocument settings;
    settings.load(document);
    const QString serial = settings.value(SettingsParamId::VirmaSerialNum).trimmed();
    if (serial.isEmpty() || serial.contains(QRegExp(QStringLiteral("[/#+\\s]")))) {
        logLine(QStringLiteral("заводской номер контроллера не прочитан из его настроек; новая попытка через 5 с"));
        m_settingsTimer.start(kSettingsRetryMs);
        return;
    }
    m_serial = serial;
    m_healthInputs = healthInputsFromSettings(settings);
    m_metrics.setSerial(serial);
    refreshMetricsPage();
    logLine(QStringLiteral("контроллер № %1").arg(serial));
    startMqtt();
}

void PlantAgent::slotSettingsFailed()
{
    if (m_serial.isEmpty() && !m_stopping)
        m_settingsTimer.start(kSettingsRetryMs);
}

void PlantAgent::startMqtt()
{
    if (!m_options.mqttEnabled)
        return;
    m_mqtt = new MqttPublisher(this);
    connect(m_mqtt, &MqttPublisher::sigConnected, this, &PlantAgent::slotMqttConnected);
    connect(m_mqtt, &MqttPublisher::sigDisconnected, this, &PlantAgent::slotMqttDisconnected);
    connect(m_mqtt, &MqttPublisher::sigSubscribed, this, &PlantAgent::slotMqttSubscribed);
    connect(m_mqtt, &MqttPublisher::sigMessage, this, &PlantAgent::slotMqttMessage);
    QString reason;
    if (!m_mqtt->start(m_options, m_options.topicPrefix + QLatin1Char('/') + m_serial, &reason))
        logLine(QStringLiteral("MQTT не запущен: %1").arg(reason));
}

void PlantAgent::slotCircleStopped()
{
    setLinkUp(false);
    if (m_stopping)
        return;
    logLine(QStringLiteral("контроллер не отвечает; новая попытка через %1 с").arg(m_restartPauseMs / 1000.0));
    m_restartTimer.start(m_restartPauseMs);
    m_restartPauseMs = qMin(m_restartPauseMs * 2, kLongestRestartPauseMs);
}

void PlantAgent::slotRestartCircle()
{
    m_controllers.slotStartCircleTalk();
    if (m_serial.isEmpty())
        m_controllers.slotSettingsLoad();
}

void PlantAgent::setLinkUp(bool up)
{
    if (up == m_linkUp)
        return;
    m_linkUp = up;
    if (up)
        m_restartPauseMs = 1000;
    m_metrics.setLinkUp(up);
    refreshMetricsPage();
    publishStatus();
}

void PlantAgent::slotLiveState(QByteArray document)
{
    m_metrics.countPoll();
    const LiveState state = readLiveState(document);
    if (!state.ok) {
        m_metrics.countPollError(QStringLiteral("other"));
        refreshMetricsPage();
        return;
    }
    m_state.emplace(state);
    m_metrics.setLiveState(state);
    setLinkUp(true);
    refreshMetricsPage();
    publishState(false);
    publishAlarms(false);
}

void PlantAgent::slotArchive(QByteArray document)
{
    m_metrics.countPoll();
    TestArchive archive = readTestArchive(document);
    if (!archive.ok) {
        m_metrics.countPollError(QStringLiteral("other"));
        refreshMetricsPage();
        return;
    }
    m_tests = std::move(archive.tests);
    m_haveArchive = true;
    const ArchiveHealth health = assessArchive(m_tests, m_healthInputs);
    m_testHealth = health.tests;
    const int newest = newestCompletedTest(health);
    if (newest >= 0) {
        const TestHealth &test = health.tests.at(newest);
        const BlocksHealth &blocks = test.blocks;
        m_metrics.setLastTest(test.capacityPercent, blocks.available && !blocks.ranking.isEmpty() ? blocks.ranking.first() : 0);
    }
    m_health = compactJson(archiveHealthJson(health));
    refreshMetricsPage();
    publishHealth(false);
    publishPendingTests();
}

void PlantAgent::slotExchangeFailed(StatusSendCommand status)
{
    m_metrics.countPollError(errorKind(status));
    refreshMetricsPage();
}

void PlantAgent::slotConnectCheak(StatusSendCommand status)
{
    // The failed attempts themselves are counted as they happen; this is the operator's word.
    if (status != LinkOk)
        logLine(statusText(status));
}

void PlantAgent::slotErrorConnect(QString title, QString text)
{
    logLine(title + QLatin1Char(' ') + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

QString PlantAgent::errorKind(StatusSendCommand status)
{
    switch (status) {
    case AnswerTimeout: return QStringLiteral("timeout");
    case AnswerCrcError: return QStringLiteral("crc");
    case AnswerNotRecognised: return QStringLiteral("not_recognised");
    case NoPortFound:
    case PortOpenError: return QStringLiteral("port");
    case UnknownCommand:
    case DataLengthTooLarge:
    case SentUnknownCommand:
    case SentUnknownParameter:
    case ImportError:
    case ImportXmlError:
    case ExportError: return QStringLiteral("refused");
    default: return QStringLiteral("other");
    }
}

void PlantAgent::refreshMetricsPage()
{
    m_metricsServer.setPage(m_metrics.page());
}

void PlantAgent::slotMqttConnected()
{
    logLine(QStringLiteral("брокер MQTT на связи"));
    m_subacks = 0;
    m_heldTests.setBase(m_mqtt->topic(QString()));
    m_heldTests.forget();
    m_sentState.reset();
    m_alarmsSent = false;
    m_sentHealth.clear();
    publishStatus();
    // The tests the broker already holds come back as retained messages; a token sent
    // to ourselves after them marks where they end.
    m_mqtt->subscribe(HeldTests::syncLeaf(), 1);
    m_mqtt->subscribe(QStringLiteral("tests/+"), 1);
    publishState(true);
    publishAlarms(true);
    publishHealth(true);
}

void PlantAgent::slotMqttDisconnected(QString reason)
{
    logLine(QStringLiteral("брокер MQTT потерян (%1); переподключение").arg(reason));
    m_heldTests.lose();
}

void PlantAgent::slotMqttSubscribed()
{
    if (++m_subacks != 2)
        return;
    m_mqtt->publish(HeldTests::syncLeaf(), m_heldTests.newToken(), 1, false);
}

void PlantAgent::slotMqttMessage(QString topic, QByteArray payload, bool)
{
    if (m_heldTests.take(topic, payload))
        publishPendingTests();
}

void PlantAgent::publishStatus()
{
    if (!m_mqtt || !m_mqtt->isConnected())
        return;
    const QByteArray status = m_linkUp ? QByteArrayLiteral("online") : QByteArrayLiteral("link-lost");
    m_mqtt->publish(QStringLiteral("status"), status, 1, true);
}

void PlantAgent::publishState(bool force)
{
    if (!m_state || !m_mqtt || !m_mqtt->isConnected())
        return;
    const bool due = force || !m_sentState || keyFieldsDiffer(*m_state, *m_sentState)
                     || m_stateClock.elapsed() >= m_options.stateIntervalMs;
    if (!due)
        return;
    if (m_mqtt->publish(QStringLiteral("state"), compactJson(liveStateJson(*m_state)), 0, false)) {
        m_sentState.emplace(*m_state);
        m_stateClock.start();
    }
}

void PlantAgent::publishAlarms(bool force)
{
    if (!m_state || !m_mqtt || !m_mqtt->isConnected())
        return;
    if (!force && m_alarmsSent && m_sentAlarms == m_state->alarms)
        return;
    QJsonArray active;
    for (std::size_t i = 0; i < m_state->alarms.size(); ++i) {
        if (m_state->alarms[i])
            active.append(QString::fromLatin1(alarmJsonKey(i)));
    }
    QJsonObject message;
    message.insert(QStringLiteral("active"), active);
    message.insert(QStringLiteral("controller_time"), liveStateJson(*m_state).value(QStringLiteral("controller_time")));
    if (m_mqtt->publish(QStringLiteral("alarms"), compactJson(message), 1, true)) {
        m_alarmsSent = true;
        m_sentAlarms = m_state->alarms;
    }
}

void PlantAgent::publishHealth(bool force)
{
    if (!m_haveArchive || !m_mqtt || !m_mqtt->isConnected())
        return;
    if (!force && m_health == m_sentHealth)
        return;
    if (m_mqtt->publish(QStringLiteral("health"), m_health, 1, true))
        m_sentHealth = m_health;
}

void PlantAgent::publishPendingTests()
{
    if (!m_heldTests.synced() || !m_mqtt || !m_mqtt->isConnected())
        return;
    for (int i = 0; i < m_tests.size(); ++i) {
        const QString leaf = testTopicLeaf(m_tests.at(i));
        if (m_heldTests.holds(leaf))
            continue;
        const QByteArray message = compactJson(testMessage(m_tests.at(i), m_testHealth.value(i)));
        if (!m_mqtt->publish(leaf, message, 1, true))
            return;
        m_heldTests.add(leaf);
    }
}
