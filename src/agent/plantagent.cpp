#include "agent/plantagent.h"

#include "health/livebackup.h"

#include "agent/agentlog.h"
#include "agent/agentstartup.h"
#include "agent/fleetmetricspage.h"
#include "agent/healthjson.h"
#include "agent/logpriority.h"
#include "agent/mqttpublisher.h"
#include "agent/ownbrokersession.h"
#include "agent/sharedbrokersession.h"
#include "agent/testmessage.h"
#include "documents/dumpfile.h"
#include "documents/settingsdocument.h"
#include "health/batteryhealth.h"
#include "health/floatdriftjson.h"
#include "documents/archivereader.h"
#include "history/driftwatch.h"
#include "history/historydatabase.h"
#include "history/historyrecorder.h"
#include "documents/alarmclassification.h"
#include "history/historyeventjson.h"
#include "history/planthistory.h"
#include "link/commandcode.h"
#include "link/portlookup.h"

#include <QJsonObject>
#include <QDir>
#include <QRegularExpression>

#include <cstdio>

namespace {

// How often the age of the live state is looked at, for the metrics page.
const int kAgeCheckMs = 1000;
const QString kEventsLeaf = QStringLiteral("events");
const int kMostPendingEvents = 1000;
// Each agent says here who it is; another name under the same serial number is a clash.
const QString kInstanceLeaf = QStringLiteral("agent/instance");
// The broker returns the agent's own sync message within a moment; this long it may take.
const int kSyncWaitMs = 10000;

// One line on standard error, which the service's journal keeps at the line's priority.
void logLine(const QString &text, LogPriority::Level level = LogPriority::Info)
{
    AgentLog::line(text, level);
}

}  // namespace

PlantAgent::PlantAgent(const AgentOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_messages(options.pollIntervalMs, options.stateIntervalMs,
                 [this](const QString &leaf, const QByteArray &payload, int qos, bool retain) {
                     return publishLeaf(leaf, payload, qos, retain);
                 },
                 [this] { return whoseJson(); })
    , m_restartPauseMs(options.retry.restartFirstMs)
{
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &PlantAgent::slotRestartCircle);
    if (options.notify.enabled()) {
        m_notifier = new PlantNotifier(options.notify, this);
        connect(m_notifier, &PlantNotifier::sigLog, this, [this](const QString &text, bool failure) {
            if (failure)
                sayLimited(QStringLiteral("notify"), text);
            else
                say(text);
        });
    }
    m_settingsTimer.setSingleShot(true);
    connect(&m_settingsTimer, &QTimer::timeout, &m_controllers, &ControllersThread::slotSettingsLoadOwn);
    m_steadyClock.start();
    // Unattended polling reads the live state seldom: a state is old only after a few
    // of those polls have failed to come.
    m_controllers.setPollInterval(options.pollIntervalMs);
    m_stateAge.setPollIntervalMs(options.pollIntervalMs);
    m_ageTimer.setInterval(kAgeCheckMs);
    connect(&m_ageTimer, &QTimer::timeout, this, &PlantAgent::slotCheckStateAge);
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(kSyncWaitMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &PlantAgent::slotSyncOverdue);
    m_metrics.setMqttEnabled(options.mqttEnabled);
    m_metricsServer.setPageSource([this] { return m_ownPage.page(); });
    m_metricsServer.setIndexSource([this] { return m_ownPage.index()->html(); });
    connectController();
    m_history = new PlantHistory(&m_session, options.history, options.onEvent, QStringLiteral("agent"), this);
    connect(m_history, &PlantHistory::sigEvent, this, &PlantAgent::slotHistoryEvent);
    connect(m_history->drift(), &DriftWatch::sigReport, this, &PlantAgent::slotFloatDrift);
    connect(m_history->recorder(), &HistoryRecorder::sigWritten, this, &PlantAgent::slotHistoryWritten);
    connect(m_history, &PlantHistory::sigMessage, this,
            [this](const QString &text) { say(QStringLiteral("история: ") + text); });
    if (options.history.enabled) {
        m_archiveKeeper = new ArchiveKeeper(&m_session, options.history.folder, this);
        connect(m_archiveKeeper, &ArchiveKeeper::sigKeptArchive, this, &PlantAgent::slotKeptArchive);
    }
}

PlantAgent::~PlantAgent()
{
    stop();
}

void PlantAgent::connectController()
{
    ControllersThread *c = &m_controllers;
    connect(c, &ControllersThread::sigStopCircleTalk, this, &PlantAgent::slotCircleStopped);
    connect(&m_session, &PlantSession::sigLiveState, this, &PlantAgent::slotLiveState);
    connect(&m_session, &PlantSession::sigLiveStateRefused, this, &PlantAgent::slotLiveStateRefused);
    connect(&m_session, &PlantSession::sigClockFrozen, this, &PlantAgent::slotClockFrozen);
    connect(&m_session, &PlantSession::sigArchive, this, &PlantAgent::slotArchive);
    connect(&m_session, &PlantSession::sigArchiveRefused, this, &PlantAgent::slotLiveStateRefused);
    connect(&m_session, &PlantSession::sigSettings, this, &PlantAgent::slotSettings);
    // A controller renamed while the link stays up: the topics and labels follow at once.
    connect(&m_session, &PlantSession::sigSerialChanged, this, [this](const QString &serial) {
        if (!m_identityDue && !m_serial.isEmpty() && isSafeTopicLevel(serial))
            takeIdentity(serial);
    });
    connect(c, &ControllersThread::sigFailGetSettings, this, &PlantAgent::slotSettingsFailed);
    connect(c, &ControllersThread::sigExchangeFailed, this, &PlantAgent::slotExchangeFailed);
    connect(c, &ControllersThread::sigConnectCheak, this, &PlantAgent::slotConnectCheak);
    connect(c, &ControllersThread::sigErrorConnect, this, &PlantAgent::slotErrorConnect);
    connect(c, &ControllersThread::sigLinkFailure, this, &PlantAgent::slotLinkFailure);
    connect(c, &ControllersThread::sigPortProblem, this, &PlantAgent::slotPortProblem);
}

bool PlantAgent::start(QString *error)
{
    const PortInfo port = findPort(m_options.port);
    if (port.isNull()) {
        *error = QStringLiteral("Порт «%1» не найден.").arg(m_options.port);
        return false;
    }
    // An agent of many controllers does this once for all, and shows its series on its page.
    if (m_fleetPage != &m_ownPage) {
        refreshMetricsPage();
    } else {
        AgentStartup::prepare(m_options);
        // The first page is there before the first scrape can come.
        noteOnIndex();
        renderFragment();
        if (!AgentStartup::startMetrics(m_metricsServer, m_options, error))
            return false;
    }
    m_controllers.start();
    m_controllers.slotSetSerialPort(port);
    m_controllers.slotStartCircleTalk();
    // The serial number names the topics: it is read first, ahead of the polls.
    m_controllers.slotSettingsLoadOwn();
    return true;
}

void PlantAgent::stop()
{
    if (m_stopping)
        return;
    leavePublishers(true);
    m_stopping = true;
    m_restartTimer.stop();
    m_settingsTimer.stop();
    m_history->stop();
    m_ageTimer.stop();
    m_syncTimer.stop();
    stopMqtt();
    m_controllers.shutdown();
    m_metricsServer.stop();
}

void PlantAgent::slotSettings(const SettingsDocument &settings)
{
    m_metrics.countPoll();
    if (!m_identityDue) {
        setLinkUp(true);
        return;
    }
    const QString serial = PlantSession::serialOf(settings);
    if (serial.isEmpty()) {
        say(QStringLiteral("заводской номер контроллера не прочитан из его настроек; новая попытка через %1 с")
                .arg(m_options.retry.settingsMs / 1000.0),
                LogPriority::Warning);
        m_settingsTimer.start(m_options.retry.settingsMs);
        setLinkUp(true);
        return;
    }
    if (!isSafeTopicLevel(serial)) {
        // The controller's text reaches neither a topic nor a label; the log shows it escaped.
        sayLimited(QStringLiteral("serial"),
                          QStringLiteral("заводской номер контроллера «%1» не годится для имени темы: допустимы "
                                         "латинские буквы, цифры, «.», «_» и «-», не больше 32; новая попытка через %2 с")
                              .arg(AgentLog::escaped(serial)).arg(m_options.retry.settingsMs / 1000.0));
        m_settingsTimer.start(m_options.retry.settingsMs);
        setLinkUp(true);
        return;
    }
    m_identityDue = false;
    m_healthInputs = healthInputsFromSettings(settings);
    m_controllerName = settings.value(SettingsParamId::VirmaName);
    m_metrics.setIdentity(PlantVariables::ofSettings(settings));
    const QJsonValue endVoltage = PlantVariables::measured(settings.value(SettingsParamId::TestEndVoltage));
    m_testEndVoltage = endVoltage.isDouble() ? std::optional<double>(endVoltage.toDouble()) : std::nullopt;
    takeIdentity(serial);
    setLinkUp(true);
    // What waited for the identity goes out now.
    publishStatus();
    publishState(true);
    publishAlarms(true);
    publishHealth(true);
    publishPendingTests();
}

bool PlantAgent::isSafeTopicLevel(const QString &serial)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]{1,32}$"));
    return safe.match(serial).hasMatch();
}

// The serial number names the topics and labels the metrics: a new one starts a new
// session under its own name, and the old name says "offline".
void PlantAgent::takeIdentity(const QString &serial)
{
    if (serial == m_serial)
        return;
    if (m_serial.isEmpty())
        say(QStringLiteral("контроллер № %1").arg(serial));
    else
        say(QStringLiteral("заводской номер контроллера сменился: № %1 → № %2; новая сессия MQTT").arg(m_serial, serial));
    stopMqtt();
    m_serial = serial;
    m_metrics.setSerial(serial);
    refreshMetricsPage();
    startMqtt();
}

void PlantAgent::slotSettingsFailed()
{
    if (m_identityDue && !m_stopping)
        m_settingsTimer.start(m_options.retry.settingsMs);
}

void PlantAgent::startMqtt()
{
    if (!m_options.mqttEnabled)
        return;
    m_base = m_options.topicPrefix + QLatin1Char('/') + m_serial;
    m_broker = newBrokerSession();
    connect(m_broker, &BrokerSession::sigConnected, this, &PlantAgent::slotMqttConnected);
    connect(m_broker, &BrokerSession::sigDisconnected, this, &PlantAgent::slotMqttDisconnected);
    connect(m_broker, &BrokerSession::sigReconnecting, this, &PlantAgent::slotMqttReconnecting);
    connect(m_broker, &BrokerSession::sigSubscribed, this, &PlantAgent::slotMqttSubscribed);
    connect(m_broker, &BrokerSession::sigMessage, this, &PlantAgent::slotMqttMessage);
    m_broker->open(m_base);
    emit sigTopicBase(m_base);
}

BrokerSession *PlantAgent::newBrokerSession()
{
    if (m_sharedMqtt)
        return new SharedBrokerSession(m_sharedMqtt, this);
    return new OwnBrokerSession(m_options, m_serial, this);
}

// The plant leaves the broker: its status says "offline" and nothing under its topics
// comes to it any more.
void PlantAgent::stopMqtt()
{
    if (!m_broker)
        return;
    m_syncTimer.stop();
    disconnect(m_broker, nullptr, this, nullptr);
    m_broker->close();
    m_broker->deleteLater();
    m_broker = nullptr;
    emit sigTopicBase(QString());
    m_subscriptions.clear();
    m_heldTests.forget();
    m_otherAgents.clear();
    m_metrics.setMqttConnected(false);
}

void PlantAgent::slotCircleStopped()
{
    m_stateAge.notePollingStopped();
    slotCheckStateAge();
    setLinkUp(false);
    if (m_stopping)
        return;
    say(QStringLiteral("контроллер не отвечает; новая попытка через %1 с").arg(m_restartPauseMs / 1000.0),
            LogPriority::Warning);
    m_restartTimer.start(m_restartPauseMs);
    m_restartPauseMs = qMin(m_restartPauseMs * 2, m_options.retry.restartLongestMs);
}

void PlantAgent::slotRestartCircle()
{
    m_controllers.slotStartCircleTalk();
    if (m_identityDue)
        m_controllers.slotSettingsLoadOwn();
}

void PlantAgent::setLinkUp(bool up)
{
    if (up == m_linkUp)
        return;
    m_linkUp = up;
    if (up)
        m_restartPauseMs = m_options.retry.restartFirstMs;
    // The loss is told as it happens, with its cause; the return once, here.
    if (up && m_linkWasLost)
        say(QStringLiteral("связь с контроллером восстановлена"), LogPriority::Info);
    m_linkWasLost = m_linkWasLost || !up;
    if (m_notifier)
        m_notifier->noteLink(up);
    m_metrics.setLinkUp(up);
    refreshMetricsPage();
    publishStatus();
    emit sigLinkChanged(up);
    // Whatever answers next may be another controller, or this one renamed.
    if (!up)
        m_identityDue = true;
}

// A document that is no XML counts as a poll that failed.
void PlantAgent::slotLiveStateRefused()
{
    m_metrics.countPoll();
    m_metrics.countPollError(QStringLiteral("other"));
    refreshMetricsPage();
}

void PlantAgent::slotLiveState(const LiveState &state)
{
    m_metrics.countPoll();
    m_stateAge.noteLiveState(m_steadyClock.elapsed(), state.dateTime);
    // A replayed state is no news: the last one that moved the clock stays, and grows old.
    if (m_session.isClockFrozen()) {
        setLinkUp(true);
        slotCheckStateAge();
        return;
    }
    m_state.emplace(state);
    m_stateReceivedAt = QDateTime::currentDateTimeUtc();
    m_metrics.setLiveState(state, m_stateReceivedAt);
    estimateBackup();
    m_stateCurrent = true;
    m_metrics.setStateCurrent(true);
    if (!m_ageTimer.isActive())
        m_ageTimer.start();
    setLinkUp(true);
    const QVector<HistoryEvent> incidents = m_alarmLog.incidentsFor(state);
    for (const QString &line : AlarmLog::linesOf(incidents))
        say(line, line.contains(QStringLiteral("(окончание, ")) ? LogPriority::Info : LogPriority::Warning);
    if (m_notifier) {
        m_notifier->setPlant(m_name, m_serial, m_labels);
        // battery.runtime leads the backup variables; null while it cannot be estimated.
        const QJsonValue runtime = m_backupVariables.isEmpty() ? QJsonValue() : m_backupVariables.first().value;
        m_notifier->setBackupSeconds(runtime.isDouble() ? std::optional<qint64>(qint64(runtime.toDouble())) : std::nullopt);
        m_notifier->noteLiveState(state, incidents);
    }
    refreshMetricsPage();
    publishState(false);
    publishAlarms(false);
}

// The backup time of the newest state, for the state message and the metrics page;
// nothing until the archive is read.
void PlantAgent::estimateBackup()
{
    if (!m_backup || !m_state)
        return;
    // The history kept before this start counts from the first estimate, not the first minute written.
    if (!m_failuresRead)
        readFailures();
    BackupConditions conditions = backupConditionsOf(*m_state);
    m_failures.applyTo(&conditions, AlarmClassification::contextOf(*m_state).mainsFailed);
    QVector<PlantVariable> variables = PlantVariables::ofBackup(m_backup->estimate(conditions));
    m_backupVariables.swap(variables);
    m_metrics.setBackupVariables(m_backupVariables);
}

// The load of the last mains failure and the charge taken in a running one, as the
// minutes just written give them, for the next estimate. On float the new minutes say
// nothing of failures, so the history is read again only while one runs and once after
// it ends, not every minute of a plant's years.
void PlantAgent::slotHistoryWritten()
{
    const bool mainsFailed = m_state && AlarmClassification::contextOf(*m_state).mainsFailed;
    if (mainsFailed || m_mainsFailedAtLastMinute)
        readFailures();
    m_mainsFailedAtLastMinute = mainsFailed;
    estimateBackup();
}

void PlantAgent::readFailures()
{
    const HistoryRecorder *recorder = m_history->recorder();
    HistoryDatabase db;
    if (recorder->databasePath().isEmpty() || db.open(recorder->databasePath(), false) != HistoryDatabase::OpenResult::Opened)
        return;
    m_failures = FailureHistory::read(db, recorder->now() / 60000);
    m_failuresRead = true;
}

void PlantAgent::slotArchive(const TestArchive &archive)
{
    m_metrics.countPoll();
    takeArchive(archive);
}

// The tests of the last complete read, kept on this PC, until the controller is read.
void PlantAgent::slotKeptArchive(const QByteArray &document)
{
    if (m_haveArchive)
        return;
    const TestArchive archive = readTestArchive(document);
    if (archive.ok)
        takeArchive(archive);
}

void PlantAgent::takeArchive(const TestArchive &archive)
{
    m_tests = archive.tests;
    m_haveArchive = true;
    m_backup.emplace(m_tests, m_healthInputs);
    estimateBackup();
    const ArchiveHealth health = assessArchive(m_tests, m_healthInputs);
    m_testHealth = health.tests;
    const int newest = newestCompletedTest(health);
    if (newest >= 0) {
        const TestHealth &test = health.tests.at(newest);
        m_lastTest = test;
        const BlocksHealth &blocks = test.blocks;
        m_metrics.setLastTest(test.capacityPercent, blocks.available && !blocks.ranking.isEmpty() ? blocks.ranking.first() : 0);
    }
    m_archiveHealth = archiveHealthJson(health);
    composeHealth();
    refreshMetricsPage();
    publishHealth(false);
    publishPendingTests();
}

// A live state that has grown old leaves the metrics page at once, not with the next poll.
void PlantAgent::slotCheckStateAge()
{
    const bool current = m_stateAge.isCurrent(m_steadyClock.elapsed());
    if (current == m_stateCurrent)
        return;
    m_stateCurrent = current;
    m_metrics.setStateCurrent(current);
    refreshMetricsPage();
}

void PlantAgent::slotClockFrozen(bool frozen, const QDateTime &clock)
{
    m_metrics.setClockFrozen(frozen);
    if (frozen)
        say(QStringLiteral("часы контроллера стоят на %1: его данные не обновляются и считаются устаревшими")
                .arg(clock.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))),
            LogPriority::Warning);
    else
        say(QStringLiteral("часы контроллера снова идут"));
    slotCheckStateAge();
    refreshMetricsPage();
}

void PlantAgent::slotExchangeFailed(StatusSendCommand status)
{
    m_metrics.countPollError(errorKind(status));
    refreshMetricsPage();
}

void PlantAgent::slotConnectCheak(StatusSendCommand status)
{
    // The failed attempts themselves are counted as they happen; this is the operator's
    // word, with the line's cause as the window shows it.
    if (status == LinkOk) {
        m_linkFailure.clear();
        return;
    }
    sayLimited(QStringLiteral("link"),
                      statusTextWithCause(status, m_linkFailure).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    m_linkFailure.clear();
}

void PlantAgent::slotLinkFailure(QString text)
{
    m_linkFailure = text;
}

// What stands in the way of a serial port (its rights, another program holding it);
// a network port's cause is already in the line above.
void PlantAgent::slotPortProblem(QString text)
{
    if (!text.startsWith(statusText(PortOpenError)))
        sayLimited(QStringLiteral("port"), text.replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void PlantAgent::slotErrorConnect(QString title, QString text)
{
    say(title + QLatin1Char(' ') + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
            LogPriority::Error);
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
    noteOnIndex();
    // Whatever changes the page changes what the protocol servers serve.
    if (!m_publishers.isEmpty() && !m_snapshotDue) {
        m_snapshotDue = true;
        QTimer::singleShot(0, this, &PlantAgent::publishSnapshot);
    }
    // Several changes of one poll make one new fragment, taken when the loop turns.
    if (!m_fragmentDue)
        QTimer::singleShot(0, this, &PlantAgent::renderFragment);
    m_fragmentDue = true;
}

// The index changes only with the identity and the link, not with each poll.
void PlantAgent::noteOnIndex()
{
    const MetricsIndexPage::Controller now{m_serial, m_controllerName, m_linkUp};
    if (m_indexed == now || m_stopping)
        return;
    m_indexed = now;
    m_fleetPage->index()->setController(m_name, now);
}

void PlantAgent::countTestsWaiting()
{
    int waiting = 0;
    for (const TestData &test : qAsConst(m_tests))
        waiting += m_heldTests.holds(testTopicLeaf(test)) ? 0 : 1;
    m_metrics.setTestsWaiting(waiting);
}

void PlantAgent::renderFragment()
{
    m_fragmentDue = false;
    if (m_stopping)
        return;
    countTestsWaiting();
    m_fleetPage->setController(m_name, m_metrics.samples());
}

void PlantAgent::addPublisher(PlantPublisher *publisher)
{
    m_publishers.append(publisher);
    refreshMetricsPage();
}

PlantSnapshot PlantAgent::snapshot() const
{
    PlantSnapshot s;
    s.name = publishedName();
    s.serial = m_serial;
    s.controllerName = m_controllerName;
    s.labels = m_labels;
    s.topicBase = m_broker ? m_base : QString();
    s.linkUp = m_linkUp;
    s.quality = !m_linkUp ? PlantSnapshot::Quality::LinkDown
                : (m_state && m_stateCurrent) ? PlantSnapshot::Quality::Current
                                              : PlantSnapshot::Quality::Stale;
    s.state = m_state;
    s.receivedAt = m_stateReceivedAt;
    if (m_state) {
        s.ageMs = m_stateAge.ageMs(m_steadyClock.elapsed());
        s.variables = m_metrics.plantVariables();
        s.variables += m_backupVariables;
    }
    s.healthInputs = m_healthInputs;
    s.testEndVoltage = m_testEndVoltage;
    s.lastTest = m_lastTest;
    return s;
}

bool PlantAgent::sendCommand(PlantCommand command)
{
    if (!m_linkUp || m_stopping)
        return false;
    if (command == PlantCommand::StartTest)
        m_controllers.slotTestStart();
    else
        m_controllers.slotTestStop();
    return true;
}

void PlantAgent::publishSnapshot()
{
    m_snapshotDue = false;
    if (m_stopping)
        return;
    const PlantSnapshot now = snapshot();
    // An agent of one controller is known by its serial, which is not known at first.
    if (now.name.isEmpty())
        return;
    if (!m_publishedName.isEmpty() && m_publishedName != now.name)
        withdrawFromPublishers(false);
    m_publishedName = now.name;
    for (PlantPublisher *publisher : qAsConst(m_publishers))
        publisher->publishPlant(now);
}

void PlantAgent::leavePublishers(bool agentStopping)
{
    withdrawFromPublishers(agentStopping);
    m_publishers.clear();
}

void PlantAgent::withdrawFromPublishers(bool agentStopping)
{
    if (m_publishedName.isEmpty())
        return;
    for (PlantPublisher *publisher : qAsConst(m_publishers))
        publisher->withdrawPlant(m_publishedName, agentStopping);
    m_publishedName.clear();
}

void PlantAgent::shareServices(MqttPublisher *mqtt, FleetMetricsPage *page, const QString &name,
                               const QVector<QPair<QString, QString>> &labels)
{
    m_sharedMqtt = mqtt;
    m_fleetPage = page;
    m_name = name;
    m_controllers.setDumpName(name);
    for (const auto &label : labels)
        m_labels.append(label);
    QVector<QPair<QString, QString>> all{{QStringLiteral("controller"), name}};
    all += labels;
    m_metrics.setExtraLabels(all);
    m_metrics.setSharedBroker(true);
}

void PlantAgent::takeMqttMessage(const QString &topic, const QByteArray &payload)
{
    if (auto *shared = qobject_cast<SharedBrokerSession *>(m_broker))
        shared->take(topic, payload);
}

QString PlantAgent::topicOf(const QString &leaf) const
{
    return m_base + QLatin1Char('/') + leaf;
}

bool PlantAgent::publishLeaf(const QString &leaf, const QByteArray &payload, int qos, bool retain)
{
    return m_broker->publish(topicOf(leaf), payload, qos, retain);
}

void PlantAgent::subscribeLeaf(const QString &leaf, int qos)
{
    int messageId = 0;
    if (m_broker->subscribe(topicOf(leaf), qos, &messageId))
        m_subscriptions.insert(messageId);
}

QString PlantAgent::logName() const
{
    return m_name.isEmpty() ? QString() : QStringLiteral("контроллер «%1»: ").arg(m_name);
}

void PlantAgent::say(const QString &text, LogPriority::Level level) const
{
    logLine(logName() + text, level);
}

// Each controller of many has its own limit: one that keeps failing does not silence the others.
void PlantAgent::sayLimited(const QString &kind, const QString &text, LogPriority::Level level) const
{
    AgentLog::limited(kind + QLatin1Char('/') + m_name, logName() + text, level);
}

void PlantAgent::slotMqttConnected()
{
    m_metrics.setMqttConnected(true);
    refreshMetricsPage();
    m_subscriptions.clear();
    m_heldTests.setBase(m_base + QLatin1Char('/'));
    m_heldTests.forget();
    m_messages.forget();
    publishStatus();
    // The tests the broker already holds come back as retained messages; a token sent
    // to ourselves after them marks where they end.
    subscribeLeaf(HeldTests::syncLeaf(), 1);
    subscribeLeaf(QStringLiteral("tests/+"), 1);
    subscribeLeaf(kInstanceLeaf, 1);
    m_syncTimer.start();
    publishState(true);
    publishAlarms(true);
    publishHealth(true);
    publishPendingEvents();
}

void PlantAgent::slotMqttDisconnected()
{
    m_heldTests.lose();
    m_syncTimer.stop();
    m_metrics.setMqttConnected(false);
    refreshMetricsPage();
}

void PlantAgent::slotMqttReconnecting()
{
    m_metrics.countMqttReconnect();
    refreshMetricsPage();
}

void PlantAgent::slotMqttSubscribed(int messageId)
{
    // A connection many plants share acknowledges their subscriptions too.
    if (!m_subscriptions.remove(messageId) || !m_subscriptions.isEmpty() || !m_broker)
        return;
    publishLeaf(HeldTests::syncLeaf(), m_heldTests.newToken(), 1, false);
    publishLeaf(kInstanceLeaf, m_broker->clientId().toUtf8(), 1, false);
}

// The sync message never came back: the broker lets the agent write its topics but not
// read them. The tests go out without knowing what the broker holds; a test it has
// already is only sent again.
void PlantAgent::slotSyncOverdue()
{
    if (m_heldTests.synced() || !m_broker || !m_broker->isConnected())
        return;
    if (!m_syncOverdueLogged)
        say(QStringLiteral("брокер MQTT не вернул агенту его метку за %1 с (нет права читать свои темы?); "
                               "тесты архива публикуются без сверки с брокером").arg(kSyncWaitMs / 1000));
    m_syncOverdueLogged = true;
    if (m_heldTests.giveUpWaiting())
        publishPendingTests();
}

void PlantAgent::noteOtherAgent(const QByteArray &clientId)
{
    if (clientId.isEmpty() || clientId == m_broker->clientId().toUtf8())
        return;
    m_metrics.countTopicClash();
    refreshMetricsPage();
    sayLimited(QStringLiteral("clash"),
                      QStringLiteral("под темами %1/… публикует ещё один агент (клиент %2): два агента опрашивают "
                                     "контроллеры с одним заводским номером")
                          .arg(m_base, AgentLog::escaped(QString::fromUtf8(clientId))));
    // The other agent learns of this one too, once.
    if (m_otherAgents.noteSeen(clientId, m_steadyClock.elapsed()))
        publishLeaf(kInstanceLeaf, m_broker->clientId().toUtf8(), 1, false);
}

void PlantAgent::slotMqttMessage(QString topic, QByteArray payload)
{
    if (topic == topicOf(kInstanceLeaf)) {
        noteOtherAgent(payload);
        return;
    }
    if (m_heldTests.take(topic, payload)) {
        m_syncTimer.stop();
        publishPendingTests();
    }
}

// Nothing goes out while the identity is read again after an outage: it may be another controller.
bool PlantAgent::canPublish() const
{
    return m_broker && m_broker->isConnected() && !m_identityDue;
}

void PlantAgent::publishStatus()
{
    if (!canPublish())
        return;
    const QByteArray status = m_linkUp ? QByteArrayLiteral("online") : QByteArrayLiteral("link-lost");
    publishLeaf(QStringLiteral("status"), status, 1, true);
    // Where the broker says the agent died: consumers hold the plant available only while
    // that topic says "online" too, since one connection has one last will.
    const QString willTopic = m_availabilityTopic.isEmpty() ? topicOf(QStringLiteral("status")) : m_availabilityTopic;
    publishLeaf(QStringLiteral("availability"), willTopic.toUtf8(), 1, true);
}

void PlantAgent::publishState(bool force)
{
    if (m_state && canPublish())
        m_messages.publishState(*m_state, m_backupVariables, m_stateReceivedAt, force);
}

void PlantAgent::publishAlarms(bool force)
{
    if (m_state && canPublish())
        m_messages.publishAlarms(*m_state, force);
}

// The keys every message of the plant carries: its serial number, its section and labels
// and the operator's name for it, each once known.
QJsonObject PlantAgent::whoseJson() const
{
    QJsonObject object;
    if (!m_serial.isEmpty())
        object.insert(QStringLiteral("serial"), m_serial);
    if (!m_identityDue)
        object.insert(QStringLiteral("controller_name"), m_controllerName);
    if (!m_name.isEmpty()) {
        object.insert(QStringLiteral("controller"), m_name);
        QJsonObject labels;
        for (const auto &label : m_labels)
            labels.insert(label.first, label.second);
        object.insert(QStringLiteral("labels"), labels);
    }
    return object;
}

// The archive's assessment and the blocks' float drift, as one health message.
void PlantAgent::composeHealth()
{
    QJsonObject json = m_archiveHealth;
    if (!m_floatDrift.isEmpty())
        json.insert(QStringLiteral("float_drift"), m_floatDrift);
    m_health = json;
}

void PlantAgent::slotFloatDrift(FloatDriftReport report)
{
    m_metrics.setFloatDrift(report);
    m_floatDrift = floatDriftJson(report);
    composeHealth();
    refreshMetricsPage();
    publishHealth(false);
}

void PlantAgent::publishHealth(bool force)
{
    if (m_haveArchive && canPublish())
        m_messages.publishHealth(m_health, force);
}

void PlantAgent::publishPendingTests()
{
    if (!m_heldTests.synced() || !canPublish())
        return;
    for (int i = 0; i < m_tests.size(); ++i) {
        const QString leaf = testTopicLeaf(m_tests.at(i));
        if (m_heldTests.holds(leaf))
            continue;
        const QByteArray message = m_messages.payload(QStringLiteral("test"), testMessage(m_tests.at(i), m_testHealth.value(i)));
        if (!publishLeaf(leaf, message, 1, true))
            return;
        m_heldTests.add(leaf);
    }
}

void PlantAgent::slotHistoryEvent(HistoryEvent event)
{
    m_pendingEvents.append(m_messages.payload(QStringLiteral("event"), historyEventJson(event)));
    if (m_pendingEvents.size() > kMostPendingEvents)
        m_pendingEvents.remove(0, m_pendingEvents.size() - kMostPendingEvents);
    publishPendingEvents();
}

// Each entry once, in order, not retained: a subscriber sees what happens while it listens.
void PlantAgent::publishPendingEvents()
{
    if (!m_broker || !m_broker->isConnected())
        return;
    while (!m_pendingEvents.isEmpty()) {
        if (!publishLeaf(kEventsLeaf, m_pendingEvents.first(), 1, false))
            return;
        m_pendingEvents.removeFirst();
    }
}
