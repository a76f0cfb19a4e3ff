#pragma once

#include "ctl/jobresult.h"
#include "link/controllersthread.h"
#include "link/plantsession.h"
#include "link/statussendcommand.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class PlantReply;

// One conversation with the controller for a command-line job, through the same
// communication thread, frames, waits and retries as the desktop program. Each job
// waits (in a local event loop) for the reply to its own request.
class ControllerSession : public QObject
{
    Q_OBJECT

public:
    explicit ControllerSession(QObject *parent = nullptr);
    ~ControllerSession() override;

    // Takes the port as the program's --port does (device path, port name, published
    // simulator name, or whatever else the port lookup knows).
    JobResult usePort(const QString &wanted);

    // One poll of the live state, with the poll cycle started and stopped around it.
    JobResult readLiveState();
    // The test archive, from the poll cycle's archive turn.
    JobResult readArchive();
    JobResult readSettings();
    JobResult writeSettings(const QByteArray &document);
    JobResult setClock(const QDateTime &dateTime, const QByteArray &zoneByte);
    // Test and equalizing-charge commands (codes 8 to 12), sent while the cycle runs.
    JobResult sendPlantCommand(quint8 command);
    JobResult uploadFirmware(const QByteArray &image);

    ControllersThread *thread() { return &controllers; }
    PlantSession *plant() { return &session; }
    // The live state and archive of the last readLiveState() and readArchive(), as the
    // session parsed them (not XML: ok false, with the error).
    const LiveState &lastLiveState() const { return liveState; }
    const TestArchive &lastArchive() const { return archive; }

signals:
    void sigUploadProgress(qint64 sent, qint64 total);
    void sigArchiveProgress(qint64 received, qint64 total);
    void sigArchiveReadEnded();

private:
    using Request = std::function<PlantReply *()>;

    JobResult runJob(const Request &request, qint64 timeoutMs);
    JobResult runPolledJob(const Request &request, bool whenTalking, qint64 timeoutMs);
    void waitForCycleStart();
    static JobResult resultOf(const PlantReply &reply);
    void stopCycle();

    ControllersThread controllers{nullptr, LinkTimings::oneShot()};
    PlantSession session{&controllers};
    LiveState liveState;
    TestArchive archive;
    bool portTaken = false;
};
