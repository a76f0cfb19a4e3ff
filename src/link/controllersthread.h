#pragma once

#include "link/linktimings.h"
#include "link/pack.h"
#include "link/portinfo.h"
#include "link/statussendcommand.h"
#include "link/testendwatch.h"
#include "link/typecontrols.h"
#include "link/typeconnects.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QThread>

class WorkSerial;

// The GUI's one door to the controller: turns requests into packs for the serial
// worker (which lives in this thread's event loop) and the worker's answers into
// GUI signals and error reports.
class ControllersThread : public QThread
{
    Q_OBJECT

public:
    explicit ControllersThread(QObject *parent = nullptr, const LinkTimings &timings = LinkTimings());
    ~ControllersThread() override;

    // Ends the communication thread: an exchange in progress gives up its waits and
    // the event loop quits. Returns only once the thread has finished.
    void shutdown();

    bool isTalking() const { return talking; }

    // How often the poll cycle reads the live state; the controller's own pace (the
    // desktop program's) unless an unattended poller asks for less.
    void setPollInterval(int intervalMs);

    // The plant session parses each live state once for all its readers and hands the
    // state here, so that the thread sees a test end without parsing it again.
    void setLiveStateParsedOutside(bool outside) { liveStateParsedOutside = outside; }
    // The controller's name among several in one process: its dumps are named after it,
    // so that they do not overwrite each other's.
    void setDumpName(const QString &controller) { dumpName = controller; }
    void noteParsedLiveState(const LiveState &state);

signals:
    void sigWorkerSetSerialPort(PortInfo info);
    void sigWorkerConnectCheak();
    void sigWorkerStartCircleTalk();
    void sigWorkerStopCircleTalk();
    void sigWorkerAddWork(Pack pack);
    void sigWorkerReadArchiveNext();
    void sigWorkerSetPollInterval(int intervalMs);
    void sigWorkerArchiveOnHand(qint64 keptBytes, qint64 keptReadMs);
    void sigWindowSetSerialPort();
    void sigConnectCheak(StatusSendCommand status);
    void sigStartCircleTalk();
    void sigStopCircleTalk();
    void sigErrorConnect(QString title, QString text);
    void sigTestStart();
    void sigTestStop();
    void sigEqualizingChargeStart();
    void sigEqualizingChargeStop();
    void sigDisplay(QByteArray document);
    void sigTests(QByteArray document);
    void sigTestAfterCharge();
    void sigUpdateFW();
    void sigSettingsLoad(QByteArray document);
    void sigSendSettings();
    void sigSetDateTimeGood();
    void sigFailUpdateFW();
    void sigFailGetSettings();
    void sigFailSendSettings(QByteArray document);
    void sigFailSetDateTime();
    // The worker's report of how much of a firmware image has gone out on the line.
    void sigUploadProgress(qint64 sent, qint64 total);
    // An archive read that holds the line for a while: how much of it has come, in bytes,
    // and that it is over (received, failed or given up).
    void sigArchiveProgress(qint64 received, qint64 total);
    void sigArchiveReadEnded();
    // One exchange with the controller failed; every attempt counts.
    void sigExchangeFailed(StatusSendCommand status);
    // Why the port did not open, in full, after a link check or stop that says so.
    void sigPortProblem(QString text);
    // The cause of a failure on the line, naming the port (network connections).
    void sigLinkFailure(QString text);
    // A request on its way to the worker, with its data, for the plant's journal.
    void sigRequestQueued(quint8 command, QByteArray data);
    // Every finished exchange as the worker ended it, good or failed, for the plant
    // session that answers each request.
    void sigExchangeEnded(Pack pack);
    // A request the worker dropped unsent or refused, when the cycle stopped.
    void sigRequestDropped(quint8 command);

public slots:
    void slotSetTypeConnect(TypeControls control, TypeConnects connect);
    void slotSetSerialPort(PortInfo info);
    void slotCheakSerialPort();
    void slotStartCircleTalk();
    void slotStopCircleTalk();
    void slotWorkerConnectCheak(StatusSendCommand status);
    void slotWorkerStartCircleTalk();
    void slotWorkerStopCircleTalk();
    void slotWorkerDoWork(Pack pk);
    void slotWorkerFailUpdateFW();
    void slotWorkerFailGetSettings();
    void slotWorkerFailSendSettings(QByteArray document);
    void slotWorkerFailSetDateTime();
    void slotWorkerLinkFailure(QString text);
    void slotSettingsLoad();
    // The settings read the program makes on its own: a refusal does not stop the polls.
    void slotSettingsLoadOwn();
    void slotSettingsSave(QByteArray document);
    void slotUpdateFW(QByteArray image);
    void slotSetTime(QDateTime dateTime, QByteArray extra);
    void slotTestStart();
    void slotTestStop();
    void slotTestAfterCharge();
    void slotEqualizingChargeStart();
    void slotEqualizingChargeStop();
    // The archive is read on the next turn of the cycle (the operator asked, or it can
    // have changed while the link was down or the program away).
    void slotReadArchive();
    // This PC keeps the archive as last read, and how long that read took (-1: not
    // known): on a slow line it stands for the read at the start of polling (0 bytes:
    // none kept).
    void slotArchiveOnHand(qint64 keptBytes, qint64 keptReadMs);

protected:
    void run() override;

private:
    void addPack(quint8 command, const QByteArray &data = QByteArray());
    void addPackWhileTalking(quint8 command);
    bool reportRequestFailure(const Pack &pk);
    void reportLinkError(const Pack &pk);
    void reportPortProblem();
    void watchTestEnd(const QByteArray &liveState);

    WorkSerial *worker = nullptr;
    bool talking = false;
    bool liveStateParsedOutside = false;
    PortInfo portGiven;
    QString lastPortProblem;
    // Sees a test end in the live state, so that a slow line reads the archive just then.
    TestEndWatch testEndWatch;
    // The worker's last word on why the line failed; cleared by the next good exchange.
    QString lastLinkFailure;
    QString dumpName;
    const QString errorTitle = QStringLiteral("Ошибка соединения.");
};
