#include "ctl/controllersession.h"

#include "link/commandcode.h"
#include "link/portlookup.h"
#include "link/workserial.h"

#include <QEventLoop>
#include <QTimer>

namespace {

// A request's failure signal comes just before the link check's status when the
// controller refused it; this long the session listens for that status.
constexpr int kRefusalGraceMs = 300;
// No exchange of the protocol, retries included, comes near this; it only guards
// against a thread that never answers. An archive read that keeps coming at the
// line's pace counts it from its latest progress, so that any archive is read.
constexpr qint64 kJobTimeoutMs = 3 * 60 * 1000;
constexpr unsigned long kStopWaitMs = 5000;

} // namespace

ControllerSession::ControllerSession(QObject *parent)
    : QObject(parent), graceTimer(new QTimer(this))
{
    graceTimer->setSingleShot(true);
    graceTimer->setInterval(kRefusalGraceMs);
    connect(graceTimer, &QTimer::timeout, this, [this] { finish(pendingFailure); });

    connect(&controllers, &ControllersThread::sigConnectCheak, this, &ControllerSession::slotConnectCheak);
    connect(&controllers, &ControllersThread::sigErrorConnect, this, &ControllerSession::slotErrorConnect);
    // The line's own word on a failure (a refused or reset connection) goes with the status.
    connect(&controllers, &ControllersThread::sigLinkFailure, this, [this](QString text) { linkFailure = text; });
    connect(&controllers, &ControllersThread::sigUploadProgress, this, &ControllerSession::sigUploadProgress);
    connect(&controllers, &ControllersThread::sigArchiveProgress, this, &ControllerSession::sigArchiveProgress);
    connect(&controllers, &ControllersThread::sigArchiveReadEnded, this, &ControllerSession::sigArchiveReadEnded);

    connectDocument(&ControllersThread::sigDisplay, ReadValues);
    connectDocument(&ControllersThread::sigTests, ReadTests);
    connectDocument(&ControllersThread::sigSettingsLoad, ReadSettings);
    connect(&controllers, &ControllersThread::sigSendSettings, this, [this] {
        if (expectedCommand == WriteSettings)
            finish(JobResult::done());
    });
    connect(&controllers, &ControllersThread::sigSetDateTimeGood, this, [this] {
        if (expectedCommand == SetDateTime)
            finish(JobResult::done());
    });
    connect(&controllers, &ControllersThread::sigUpdateFW, this, [this] {
        if (expectedCommand == UpdateFirmware)
            finish(JobResult::done());
    });
    const auto plantAnswer = [this](quint8 command) {
        return [this, command] {
            if (expectedCommand == command)
                finish(JobResult::done());
        };
    };
    connect(&controllers, &ControllersThread::sigTestStart, this, plantAnswer(TestStart));
    connect(&controllers, &ControllersThread::sigTestStop, this, plantAnswer(TestStop));
    connect(&controllers, &ControllersThread::sigTestAfterCharge, this, plantAnswer(TestAfterCharge));
    connect(&controllers, &ControllersThread::sigEqualizingChargeStart, this, plantAnswer(EqualizingChargeStart));
    connect(&controllers, &ControllersThread::sigEqualizingChargeStop, this, plantAnswer(EqualizingChargeStop));

    // The texts the program's dialogs show for these failures.
    connect(&controllers, &ControllersThread::sigFailGetSettings, this, [this] {
        if (expectedCommand == ReadSettings)
            slotRequestFailed(QStringLiteral("Не удалось загрузить настройки c контроллера."));
    });
    connect(&controllers, &ControllersThread::sigFailSendSettings, this, [this](QByteArray) {
        if (expectedCommand == WriteSettings)
            slotRequestFailed(QStringLiteral("Ошибка отправки."));
    });
    connect(&controllers, &ControllersThread::sigFailSetDateTime, this, [this] {
        if (expectedCommand == SetDateTime)
            slotRequestFailed(QStringLiteral("Ошибка устанки время."));
    });
    connect(&controllers, &ControllersThread::sigFailUpdateFW, this, [this] {
        if (expectedCommand == UpdateFirmware)
            slotRequestFailed(QStringLiteral("Обновление не удачно"));
    });

    controllers.start();
}

ControllerSession::~ControllerSession()
{
    controllers.shutdown();
}

JobResult ControllerSession::usePort(const QString &wanted)
{
    const PortInfo port = findPort(wanted);
    if (port.isNull())
        return JobResult::failed(ExitLinkFailed, QStringLiteral("Порт «%1» не найден.").arg(wanted));
    controllers.slotSetSerialPort(port);
    portTaken = true;
    return JobResult::done();
}

JobResult ControllerSession::readLiveState()
{
    expectedCommand = ReadValues;
    return runPolledJob(nullptr, kJobTimeoutMs);
}

JobResult ControllerSession::readArchive()
{
    expectedCommand = ReadTests;
    return runPolledJob(nullptr, kJobTimeoutMs);
}

JobResult ControllerSession::readSettings()
{
    expectedCommand = ReadSettings;
    return runJob([this] { controllers.slotSettingsLoad(); }, kJobTimeoutMs);
}

JobResult ControllerSession::writeSettings(const QByteArray &document)
{
    expectedCommand = WriteSettings;
    return runJob([this, document] { controllers.slotSettingsSave(document); }, kJobTimeoutMs);
}

JobResult ControllerSession::setClock(const QDateTime &dateTime, const QByteArray &zoneByte)
{
    expectedCommand = SetDateTime;
    return runJob([this, dateTime, zoneByte] { controllers.slotSetTime(dateTime, zoneByte); }, kJobTimeoutMs);
}

JobResult ControllerSession::sendPlantCommand(quint8 command)
{
    expectedCommand = command;
    return runPolledJob([this, command] {
        switch (command) {
        case TestStart: controllers.slotTestStart(); break;
        case TestStop: controllers.slotTestStop(); break;
        case TestAfterCharge: controllers.slotTestAfterCharge(); break;
        case EqualizingChargeStart: controllers.slotEqualizingChargeStart(); break;
        case EqualizingChargeStop: controllers.slotEqualizingChargeStop(); break;
        default: break;
        }
    }, kJobTimeoutMs);
}

JobResult ControllerSession::uploadFirmware(const QByteArray &image)
{
    expectedCommand = UpdateFirmware;
    return runJob([this, image] { controllers.slotUpdateFW(image); },
                  WorkSerial::firmwareUploadWorstCaseMs(image.size()) + kJobTimeoutMs);
}

void ControllerSession::slotConnectCheak(StatusSendCommand status)
{
    if (status == LinkOk || !loop)
        return;
    const QString prefix = pendingFailure.errorText.isEmpty() ? QString() : pendingFailure.errorText + QLatin1Char('\n');
    finish(JobResult::failed(isControllerRefusal(status) ? ExitRefused : ExitLinkFailed,
                             prefix + statusTextWithCause(status, linkFailure)));
}

void ControllerSession::slotErrorConnect(QString title, QString text)
{
    finish(JobResult::failed(ExitLinkFailed, title + QLatin1Char('\n') + text));
}

void ControllerSession::slotRequestFailed(const QString &text)
{
    if (!loop)
        return;
    pendingFailure = JobResult::failed(ExitLinkFailed, text);
    graceTimer->start();
}

// A job with the poll cycle running: the live state and the archive come from its
// turns, and the test and equalizing-charge commands are only taken while it runs.
JobResult ControllerSession::runPolledJob(const std::function<void()> &request, qint64 timeoutMs)
{
    QMetaObject::Connection started;
    if (request)
        started = connect(&controllers, &ControllersThread::sigStartCircleTalk, this, request);
    const JobResult result = runJob([this] { controllers.slotStartCircleTalk(); }, timeoutMs);
    disconnect(started);
    if (controllers.isTalking()) {
        QEventLoop stopped;
        connect(&controllers, &ControllersThread::sigStopCircleTalk, &stopped, &QEventLoop::quit);
        QTimer::singleShot(kStopWaitMs, &stopped, &QEventLoop::quit);
        controllers.slotStopCircleTalk();
        stopped.exec();
    }
    return result;
}

JobResult ControllerSession::runJob(const std::function<void()> &request, qint64 timeoutMs)
{
    if (!portTaken)
        return JobResult::failed(ExitLinkFailed, statusText(NoPortFound));
    QEventLoop local;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        finish(JobResult::failed(ExitLinkFailed, statusText(AnswerTimeout)));
    });
    connect(&controllers, &ControllersThread::sigArchiveProgress, &deadline, [&deadline] { deadline.start(); });
    outcome = JobResult();
    pendingFailure = JobResult();
    linkFailure.clear();
    loop = &local;
    deadline.start(int(qMin<qint64>(timeoutMs, std::numeric_limits<int>::max())));
    request();
    local.exec();
    loop = nullptr;
    graceTimer->stop();
    expectedCommand = 0;
    return outcome;
}

void ControllerSession::finish(const JobResult &result)
{
    if (!loop)
        return;
    outcome = result;
    loop->quit();
    loop = nullptr;
}

void ControllerSession::connectDocument(void (ControllersThread::*signal)(QByteArray), quint8 command)
{
    connect(&controllers, signal, this, [this, command](QByteArray document) {
        if (expectedCommand == command)
            finish(JobResult::done(document));
    });
}
