#pragma once

#include "link/commandcode.h"
#include "link/linktimings.h"
#include "link/pack.h"
#include "link/pollschedule.h"
#include "link/portinfo.h"
#include "link/statussendcommand.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

class QThread;
class WorkBase;
class QTimer;

// Owns the line to the controller (a serial port or a network connection) and does
// all the talking to the controller: the request queue, the poll cycle, the link
// check and the retries. Lives in the communication thread and is driven only
// through queued slot calls.
class WorkSerial : public QObject
{
    Q_OBJECT

public:
    explicit WorkSerial(QThread *thread, const LinkTimings &timings = LinkTimings());
    ~WorkSerial() override;

    // The longest the link can take over a firmware image of this many bytes at the
    // controller's own timings: every attempt, the image sent at the line's speed and
    // every wait for the answer.
    static qint64 firmwareUploadWorstCaseMs(qint64 imageBytes);
    // How long the answer to one request may take, from the request sent to its last
    // byte, whatever its pace: every wait of a silent controller, plus the announced data
    // block at the slowest line's pace, and never more than the longest exchange. Past
    // it the answer goes on only while it keeps the least pace; bytes that merely
    // trickle in do not stretch it.
    static qint64 answerDeadlineMs(quint8 command, qint64 announcedLength, const LinkTimings &timings);

    // A line of the caller's own in place of the port's (the fuzzer's fake device); the
    // caller keeps it alive as long as this worker.
    void useLine(WorkBase *ownLine);

signals:
    void sigFailOpenSetPort();
    void sigConnectCheak(StatusSendCommand status);
    void sigStartCircleTalk();
    void sigStopCircleTalk();
    void sigWorkDo(Pack pack);
    void sigFailUpdateFW();
    void sigFailGetSettings();
    void sigFailSendSettings(QByteArray document);
    void sigFailSetDateTime();
    // How many bytes of a firmware image have gone out on the line, at most about ten
    // times a second, from 0 at the start to total at the end of each attempt.
    void sigUploadProgress(qint64 sent, qint64 total);
    // An archive read that holds the line for more than a moment: the bytes of the
    // archive that have come so far, about twice a second, and then that it is over.
    void sigArchiveProgress(qint64 received, qint64 total);
    void sigArchiveReadEnded();
    // One exchange with the controller failed (each attempt counts, link checks too).
    void sigExchangeFailed(StatusSendCommand status);
    // What went wrong on the line, naming the port and the cause, when the status alone
    // does not say it (a network connection refused, closed, a host not found).
    void sigLinkFailure(QString text);

public slots:
    void slotSetSerialPort(PortInfo info);
    void slotConnectCheak();
    void slotStartCircleTalk();
    void slotStopCircleTalk();
    void slotAddPack(Pack pack);
    void slotWork();
    // The live state shows that a test has just ended: its record is in the archive
    // now, so the archive is read on the next turn, whatever the interval or the line.
    void slotReadArchiveNext();
    // How often the live state is read. The controller's own pace is the shortest; an
    // unattended poller asks for much less and reads the archive only after a test
    // ends (or once an hour, in case an end went unseen). A request still goes out at once.
    void slotSetPollInterval(int intervalMs);
    // This PC keeps the archive as last read, of this many bytes (0: none), a read that
    // took this long (-1: not known). On a line that would take more than a moment over
    // it, the archive is then read only when it can have changed (slotReadArchiveNext),
    // not at every start of the cycle.
    void slotArchiveOnHand(qint64 keptBytes, qint64 keptReadMs);

private:
    qint64 nowMs() const;
    bool chooseRecord();
    void turnSoon();
    void reportArchiveProgress();
    void endArchiveProgress();
    void judgeExchange(StatusSendCommand status);
    StatusSendCommand exchange();
    StatusSendCommand receiveAnswer(quint8 command);
    bool readAtLeast(qint64 count, int waitMs);
    bool waitForData(int waitMs);
    StatusSendCommand checkConnection();
    void failStop(StatusSendCommand status);
    void dropPendingRetry();
    void failQueuedRequest(const Pack &pack);
    bool shuttingDown() const;
    void closeLine();
    void reportLinkFailure();
    void sendRequestFrame();
    void reportUpload(qint64 frameBytesWritten, bool last);

    const LinkTimings timings;
    QList<Pack> queue;
    Pack current{ReadValues};
    bool portSet = false;
    bool portChecked = false;
    bool circleTalk = false;
    WorkBase *line = nullptr;
    QObject *lineObject = nullptr;
    bool retryPending = false;
    quint8 retryCount = 0;
    // The worker's one clock; the schedule decides from its times.
    QElapsedTimer clock;
    PollSchedule schedule;
    qint64 exchangeStartMs = 0;
    QTimer *timer = nullptr;
    QByteArray requestFrame;
    QByteArray answerBuffer;
    qint64 readPosition = 0;
    // The data block the answer's header announced; -1 until the header is in.
    qint64 announcedLength = -1;
    qint64 archiveReportedMs = 0;
    bool archiveProgressShown = false;
    // When the upload's progress was last told; -1 at the start of an attempt.
    qint64 uploadReportedMs = -1;
    qint64 uploadReported = -1;
};
