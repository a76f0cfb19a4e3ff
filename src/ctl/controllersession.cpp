#include "ctl/controllersession.h"

#include "link/commandcode.h"
#include "link/plantreply.h"
#include "link/portlookup.h"
#include "link/workserial.h"

#include <QEventLoop>
#include <QTimer>

#include <limits>
#include <memory>

namespace {

// No exchange of the protocol, retries included, comes near this; it only guards
// against a thread that never answers. An archive read that keeps coming at the
// line's pace counts it from its latest progress, so that any archive is read.
constexpr qint64 kJobTimeoutMs = 3 * 60 * 1000;
// Bounds the wait for the poll cycle to stop, so a missing stop signal delays a job's return by at
// most five seconds.
constexpr unsigned long kStopWaitMs = 5000;

} // namespace

ControllerSession::ControllerSession(QObject *parent)
    : QObject(parent)
{
    connect(&controllers, &ControllersThread::sigUploadProgress, this, &ControllerSession::sigUploadProgress);
    // The documents a job waits for, parsed once by the session before its reply ends.
    connect(&session, &PlantSession::sigLiveState, this, [this](const LiveState &state) { liveState = state; });
    connect(&session, &PlantSession::sigLiveStateRefused, this,
            [this](const LiveState &state, const QByteArray &) { liveState = state; });
    connect(&session, &PlantSession::sigArchive, this, [this](const TestArchive &read, bool) { archive = read; });
    connect(&session, &PlantSession::sigArchiveRefused, this,
            [this](const TestArchive &read, const QByteArray &, bool) { archive = read; });
    connect(&controllers, &ControllersThread::sigArchiveProgress, this, &ControllerSession::sigArchiveProgress);
    connect(&controllers, &ControllersThread::sigArchiveReadEnded, this, &ControllerSession::sigArchiveReadEnded);
    controllers.start();
}

ControllerSession::~ControllerSession()
{
    // The body runs before the members are destroyed, so the thread is shut down while the fields
    // its handlers use still exist.
    controllers.shutdown();
}

JobResult ControllerSession::usePort(const QString &wanted)
{
    const PortInfo port = findPort(wanted);
    if (port.isNull())
        return JobResult::failed(ExitLinkFailed, QStringLiteral("Порт «%1» не найден.").arg(wanted));
    controllers.slotSetSerialPort(port);
    // Set only once a port was found; until then runJob() fails every job without sending
    // anything.
    portTaken = true;
    return JobResult::done();
}

JobResult ControllerSession::readLiveState()
{
    return runPolledJob([this] { return session.request(ReadValues); }, false, kJobTimeoutMs);
}

JobResult ControllerSession::readArchive()
{
    return runPolledJob([this] { return session.request(ReadTests); }, false, kJobTimeoutMs);
}

JobResult ControllerSession::readSettings()
{
    return runJob([this] { return session.request(ReadSettings); }, kJobTimeoutMs);
}

JobResult ControllerSession::writeSettings(const QByteArray &document)
{
    return runJob([this, document] { return session.request(WriteSettings, document); }, kJobTimeoutMs);
}

JobResult ControllerSession::setClock(const QDateTime &dateTime, const QByteArray &zoneByte)
{
    return runJob([this, dateTime, zoneByte] { return session.setClock(dateTime, zoneByte); }, kJobTimeoutMs);
}

JobResult ControllerSession::sendPlantCommand(quint8 command)
{
    return runPolledJob([this, command] { return session.request(command); }, true, kJobTimeoutMs);
}

JobResult ControllerSession::uploadFirmware(const QByteArray &image)
{
    return runJob([this, image] { return session.request(UpdateFirmware, image); },
                  WorkSerial::firmwareUploadWorstCaseMs(image.size()) + kJobTimeoutMs);
}

// A job with the poll cycle running: the live state and the archive come from its
// turns, and the test and equalizing-charge commands are only taken while it runs.
JobResult ControllerSession::runPolledJob(const Request &request, bool whenTalking, qint64 timeoutMs)
{
    const JobResult result = runJob([this, &request, whenTalking]() -> PlantReply * {
        // A poll's reply waits from before the cycle starts, so that its first turn counts.
        PlantReply *reply = whenTalking ? nullptr : request();
        if (!controllers.isTalking())
            waitForCycleStart();
        return reply ? reply : request();
    }, timeoutMs);
    stopCycle();
    return result;
}

void ControllerSession::waitForCycleStart()
{
    QEventLoop started;
    connect(&controllers, &ControllersThread::sigStartCircleTalk, &started, &QEventLoop::quit);
    QTimer::singleShot(kStopWaitMs, &started, &QEventLoop::quit);
    controllers.slotStartCircleTalk();
    started.exec();
}

void ControllerSession::stopCycle()
{
    if (!controllers.isTalking())
        return;
    QEventLoop stopped;
    connect(&controllers, &ControllersThread::sigStopCircleTalk, &stopped, &QEventLoop::quit);
    QTimer::singleShot(kStopWaitMs, &stopped, &QEventLoop::quit);
    controllers.slotStopCircleTalk();
    stopped.exec();
}

JobResult ControllerSession::runJob(const Request &request, qint64 timeoutMs)
{
    if (!portTaken)
        return JobResult::failed(ExitLinkFailed, statusText(NoPortFound));
    QEventLoop local;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &local, &QEventLoop::quit);
    connect(&controllers, &ControllersThread::sigArchiveProgress, &deadline, [&deadline] { deadline.start(); });
    deadline.start(int(qMin<qint64>(timeoutMs, std::numeric_limits<int>::max())));
    const std::unique_ptr<PlantReply> reply(request());
    connect(reply.get(), &PlantReply::sigFinished, &local, &QEventLoop::quit);
    if (!reply->isFinished())
        local.exec();
    if (!reply->isFinished())
        return JobResult::failed(ExitLinkFailed, statusText(AnswerTimeout));
    return resultOf(*reply);
}

JobResult ControllerSession::resultOf(const PlantReply &reply)
{
    if (reply.isDone())
        return JobResult::done(reply.document());
    return JobResult::failed(isControllerRefusal(reply.status()) ? ExitRefused : ExitLinkFailed, reply.errorText());
}
