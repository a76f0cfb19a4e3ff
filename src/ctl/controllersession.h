#pragma once

#include "ctl/jobresult.h"
#include "link/controllersthread.h"
#include "link/statussendcommand.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QEventLoop;
class QTimer;

// One conversation with the controller for a command-line job, through the same
// communication thread, frames, waits and retries as the desktop program. Each job
// waits (in a local event loop) for the thread's answer, its failure signal, a failed
// link check or a link error report, whichever comes first.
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

signals:
    void sigUploadProgress(qint64 sent, qint64 total);
    void sigArchiveProgress(qint64 received, qint64 total);
    void sigArchiveReadEnded();

private slots:
    void slotConnectCheak(StatusSendCommand status);
    void slotErrorConnect(QString title, QString text);
    void slotRequestFailed(const QString &text);

private:
    JobResult runJob(const std::function<void()> &request, qint64 timeoutMs);
    JobResult runPolledJob(const std::function<void()> &request, qint64 timeoutMs);
    void finish(const JobResult &result);
    void connectDocument(void (ControllersThread::*signal)(QByteArray), quint8 command);

    ControllersThread controllers;
    QEventLoop *loop = nullptr;
    QTimer *graceTimer = nullptr;
    JobResult outcome;
    JobResult pendingFailure;
    QString linkFailure;
    quint8 expectedCommand = 0;
    bool portTaken = false;
};
