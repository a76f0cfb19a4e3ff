#include "link/workserial.h"

#include "link/frame.h"
#include "link/networkaddress.h"
#include "link/workcomport.h"
#include "link/workethernet.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>
#include <QTimer>


namespace {

// A read shows its progress once it has held the line this long, this often.
constexpr qint64 kArchiveProgressAfterMs = 1000;
constexpr qint64 kArchiveProgressEveryMs = 500;

// Long waits are cut into slices so that closing the program never waits on the line.
constexpr int kWaitSliceMs = 100;

// A request goes to the port a piece at a time, so that the port's own buffer stays
// small and a firmware upload can be followed; an operator needs no more than about
// ten reports a second.
constexpr qint64 kWriteChunk = 16 * 1024;
constexpr qint64 kUploadReportEveryMs = 100;

// Room, beyond the upload's own worst case, for what the worker may do first: a poll
// with its retries, a link check.
constexpr qint64 kUploadMarginMs = 2 * 60 * 1000;

// The longest answer the worker ever holds: a peer that streams beyond it gets a
// failed read instead of exhausting the PC's memory.
constexpr qint64 kMaxAnswerBytes = Frame::kHeaderSize + qint64(Frame::kMaxAnswerLength) + Frame::kCrcSize;

bool stopsTheCycle(StatusSendCommand status)
{
    return status == PortOpenError || isControllerRefusal(status);
}

} // namespace

WorkSerial::WorkSerial(QThread *thread, const LinkTimings &linkTimings)
    : timings(linkTimings), schedule(linkTimings), timer(new QTimer(this))
{
    clock.start();
    timer->setSingleShot(true);
    // The controller's pauses are minimums: a coarse timer may end them 5% early.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &WorkSerial::slotWork);
    moveToThread(thread);
}

WorkSerial::~WorkSerial()
{
    slotStopCircleTalk();
}

// A new port replaces the line at once; a network connection to the old one closes.
void WorkSerial::slotSetSerialPort(PortInfo info)
{
    closeLine();
    delete lineObject;
    const QString location = info.systemLocation();
    if (NetworkAddress::looksLikeNetwork(location)) {
        auto *ethernet = new WorkEthernet(NetworkAddress::parse(location), this);
        line = ethernet;
        lineObject = ethernet;
    } else {
        auto *comPort = new WorkComPort(location, this);
        line = comPort;
        lineObject = comPort;
    }
    portSet = true;
    portChecked = false;
}

void WorkSerial::useLine(WorkBase *ownLine)
{
    closeLine();
    delete lineObject;
    lineObject = nullptr;
    line = ownLine;
    portSet = true;
    portChecked = false;
}

void WorkSerial::slotConnectCheak()
{
    if (!portSet)
        return;
    checkConnection();
    // A check while nothing else is going on leaves no network connection behind.
    if (!circleTalk && queue.isEmpty() && !timer->isActive())
        closeLine();
}

void WorkSerial::slotStartCircleTalk()
{
    if (!portSet)
        return;
    schedule.startCycle(nowMs());
    timer->start(schedule.firstTurnMs());
    circleTalk = true;
    emit sigStartCircleTalk();
}

void WorkSerial::slotStopCircleTalk()
{
    timer->stop();
    closeLine();
    circleTalk = false;
    dropPendingRetry();
    while (!queue.isEmpty())
        failQueuedRequest(queue.takeFirst());
    emit sigStopCircleTalk();
}

void WorkSerial::slotAddPack(Pack pack)
{
    queue.append(pack);
    if (!circleTalk)
        slotWork();
    else
        turnSoon();
}

void WorkSerial::slotReadArchiveNext()
{
    schedule.wantArchive();
    turnSoon();
}

void WorkSerial::slotSetPollInterval(int intervalMs)
{
    schedule.setPollInterval(intervalMs);
}

void WorkSerial::slotArchiveOnHand(qint64 keptBytes, qint64 keptReadMs)
{
    schedule.setArchiveOnHand(keptBytes, keptReadMs);
}

qint64 WorkSerial::nowMs() const
{
    return clock.elapsed();
}

// Something to send between two polls of a slow pace: the turn comes once the
// controller's pause after the last exchange is over, not at the next poll.
void WorkSerial::turnSoon()
{
    if (!schedule.unattendedPace() || !circleTalk || retryPending || !timer->isActive())
        return;
    const qint64 pause = schedule.pauseLeftMs(nowMs());
    if (timer->remainingTime() > pause)
        timer->start(int(pause));
}

void WorkSerial::slotWork()
{
    if (shuttingDown())
        return;
    if (!portChecked) {
        const StatusSendCommand linkStatus = portSet ? checkConnection() : current.status;
        if (!portChecked) {
            failStop(linkStatus);
            return;
        }
    }
    if (chooseRecord())
        judgeExchange(exchange());
}

// Picks what this turn sends: a retry, the oldest request, or a poll.
// Returns false when the turn has nothing more to do.
bool WorkSerial::chooseRecord()
{
    if (retryPending) {
        retryPending = false;
        const quint8 attempts = retryCount;
        if (!PollSchedule::retryLeft(attempts)) {
            retryCount = 0;
            emit sigWorkDo(current);
            failStop(current.status);
            return false;
        }
        retryCount = PollSchedule::nextRetryCount(attempts, current.command);
        return true;
    }
    if (!queue.isEmpty()) {
        current = queue.takeFirst();
        return true;
    }
    if (!circleTalk) {
        // Nothing more to send: a network connection is let go until the next request.
        timer->stop();
        closeLine();
        return false;
    }
    const qint64 now = nowMs();
    const bool archiveDue = schedule.archiveDue(now);
    if (!archiveDue && schedule.pollWaitMs(now) > 0) {
        timer->start(int(schedule.pollWaitMs(now)));
        return false;
    }
    current = Pack(archiveDue ? ReadTests : ReadValues);
    if (archiveDue)
        schedule.archiveReadSent();
    else
        schedule.pollSent(now);
    return true;
}

void WorkSerial::judgeExchange(StatusSendCommand status)
{
    current.status = status;
    const qint64 now = nowMs();
    if (current.command == ReadTests)
        schedule.archiveReadEnded(now, now - exchangeStartMs, status == LinkOk);
    // The live state's own exchange tells the line's pace before any archive is read.
    if (current.command == ReadValues && status == LinkOk)
        schedule.liveStateRead(current.answer.size() + Frame::kHeaderSize + Frame::kCrcSize, now - exchangeStartMs);
    // A test stopped from this PC has its record in the archive now.
    if (current.command == TestStop && status == LinkOk)
        schedule.wantArchive();
    if (status != LinkOk)
        emit sigExchangeFailed(status);
    if (status == AnswerNotRecognised || status == AnswerTimeout) {
        retryPending = true;
        timer->start(PollSchedule::kRetryTurnMs);
        return;
    }
    if (stopsTheCycle(status)) {
        // The controller refused this very request: its requester must hear of it
        // just as if it had been dropped from the queue.
        failQueuedRequest(current);
        if (current.ownRead && status != PortOpenError) {
            retryCount = 0;
            timer->start(PollSchedule::kNextTurnMs);
            return;
        }
        failStop(current.status);
        return;
    }
    retryCount = 0;
    emit sigWorkDo(current);
    timer->start(PollSchedule::kNextTurnMs);
}

StatusSendCommand WorkSerial::exchange()
{
    if (!line->openForExchange()) {
        reportLinkFailure();
        return PortOpenError;
    }
    exchangeStartMs = nowMs();
    line->discardPending();
    answerBuffer.clear();
    requestFrame.clear();
    requestFrame = Frame::request(current);
    sendRequestFrame();
    const StatusSendCommand status = receiveAnswer(current.command);
    schedule.exchangeEnded(nowMs());
    endArchiveProgress();
    line->endExchange(status);
    if (status != LinkOk)
        reportLinkFailure();
    return status;
}

void WorkSerial::reportLinkFailure()
{
    const QString text = line->failureText();
    if (!text.isEmpty())
        emit sigLinkFailure(text);
}

void WorkSerial::closeLine()
{
    if (line)
        line->close();
}

// Writes the whole frame; a firmware image can take a while on a real line, so we
// keep going as long as the port makes progress (five empty waits end the phase, as
// in reading). Whatever is left then still goes out while the answer is awaited.
void WorkSerial::sendRequestFrame()
{
    const qint64 frameSize = requestFrame.size();
    qint64 handedOver = 0;
    int emptyWaits = 0;
    for (;;) {
        while (handedOver < frameSize && line->bytesToWrite() < kWriteChunk) {
            const qint64 piece = line->write(requestFrame.constData() + handedOver,
                                             qMin(kWriteChunk, frameSize - handedOver));
            if (piece <= 0)
                break;
            handedOver += piece;
        }
        const qint64 written = handedOver - line->bytesToWrite();
        if (written >= frameSize || shuttingDown() || line->broken() || emptyWaits >= timings.waitsPerPhase) {
            reportUpload(written, true);
            break;
        }
        reportUpload(written, false);
        emptyWaits = line->waitForBytesWritten(timings.waitMs) ? 0 : emptyWaits + 1;
    }
    if (handedOver < frameSize && !line->broken())
        line->write(requestFrame.constData() + handedOver, frameSize - handedOver);
}

// Firmware uploads only: the image's share of what the line has taken so far.
void WorkSerial::reportUpload(qint64 frameBytesWritten, bool last)
{
    if (current.command != UpdateFirmware)
        return;
    const qint64 total = requestFrame.size() - Frame::kRequestHeaderSize - Frame::kCrcSize;
    const qint64 sent = qBound<qint64>(0, frameBytesWritten - Frame::kRequestHeaderSize, total);
    const qint64 now = nowMs();
    const bool firstOfAttempt = uploadReportedMs < 0;
    if (!firstOfAttempt && !last && (sent == uploadReported || now - uploadReportedMs < kUploadReportEveryMs))
        return;
    uploadReported = sent;
    uploadReportedMs = last ? -1 : now;
    emit sigUploadProgress(sent, total);
}

// Archive reads only, once one has held the line for a moment: an operator who sees
// the live view stand still is told why, and how far the read has come.
void WorkSerial::reportArchiveProgress()
{
    const qint64 now = nowMs();
    if (current.command != ReadTests || announcedLength <= 0 || now - exchangeStartMs < kArchiveProgressAfterMs)
        return;
    if (archiveProgressShown && now - archiveReportedMs < kArchiveProgressEveryMs)
        return;
    archiveProgressShown = true;
    archiveReportedMs = now;
    const qint64 received = qBound<qint64>(0, answerBuffer.size() - Frame::kHeaderSize, announcedLength);
    emit sigArchiveProgress(received, announcedLength);
}

void WorkSerial::endArchiveProgress()
{
    announcedLength = -1;
    if (!archiveProgressShown)
        return;
    archiveProgressShown = false;
    emit sigArchiveReadEnded();
}

StatusSendCommand WorkSerial::receiveAnswer(quint8 command)
{
    readPosition = 0;
    announcedLength = -1;
    schedule.answerStarted(nowMs(), command);
    const int headerWait = command == UpdateFirmware ? timings.firmwareHeaderWaitMs : timings.waitMs;
    if (!readAtLeast(Frame::kHeaderSize, headerWait))
        return AnswerTimeout;
    const StatusSendCommand header = Frame::judgeHeader(answerBuffer.left(Frame::kHeaderSize), command);
    if (header != LinkOk)
        return header;
    const quint32 length = Frame::readLength(answerBuffer, 8);
    announcedLength = length;
    schedule.headerCame(nowMs(), command, length, answerBuffer.size());
    if (!readAtLeast(length, timings.waitMs) || !readAtLeast(Frame::kCrcSize, timings.waitMs))
        return AnswerTimeout;
    if (!Frame::crcMatches(answerBuffer))
        return AnswerCrcError;
    if (length != 0)
        current.answer = answerBuffer.mid(Frame::kHeaderSize, int(length) - 1);
    return LinkOk;
}

// One read phase: the buffer grows only with what the port delivers, and the phase
// lasts as long as bytes keep coming, or five empty waits, but never past the answer's
// deadline unless the answer keeps its pace. What the buffer already holds is used
// first, so bytes that come after the answer stay out of it.
bool WorkSerial::readAtLeast(qint64 count, int waitMs)
{
    int waits = 0;
    while (answerBuffer.size() - readPosition < count) {
        answerBuffer.append(line->readAll());
        reportArchiveProgress();
        if (answerBuffer.size() - readPosition >= count)
            break;
        if (answerBuffer.size() > kMaxAnswerBytes || shuttingDown() || line->broken())
            return false;
        if (!schedule.answerMayGoOn(nowMs(), answerBuffer.size()))
            return false;
        ++waits;
        const qint64 wait = schedule.nextWaitMs(nowMs(), waitMs);
        if (!waitForData(int(wait)) && schedule.phaseOver(waits, wait, waitMs))
            return false;
    }
    readPosition += count;
    return true;
}

// Waits up to waitMs for new bytes, in slices, giving up early when the
// communication thread is asked to end.
bool WorkSerial::waitForData(int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    while (!shuttingDown()) {
        const int slice = int(qMin<qint64>(kWaitSliceMs, deadline.remainingTime()));
        if (line->waitForReadyRead(slice))
            return true;
        if (deadline.hasExpired() || line->broken())
            return false;
    }
    return false;
}

// The link check is a record of its own: a request that waits for its retry keeps
// its place and is sent again once the check is through.
StatusSendCommand WorkSerial::checkConnection()
{
    portChecked = false;
    const Pack waiting = current;
    current = Pack(CheckLink);
    StatusSendCommand status = exchange();
    if (status != LinkOk)
        emit sigExchangeFailed(status);
    if (status != LinkOk && status != PortOpenError && !shuttingDown()) {
        status = exchange();
        if (status != LinkOk)
            emit sigExchangeFailed(status);
    }
    current = waiting;
    portChecked = status == LinkOk;
    emit sigConnectCheak(status);
    return status;
}

void WorkSerial::failStop(StatusSendCommand status)
{
    slotStopCircleTalk();
    portChecked = false;
    emit sigConnectCheak(status);
}

// A request still waiting for its retry when the cycle stops is dropped like the
// queued ones, so that its requester hears of it.
void WorkSerial::dropPendingRetry()
{
    if (!retryPending)
        return;
    retryPending = false;
    retryCount = 0;
    failQueuedRequest(current);
}

void WorkSerial::failQueuedRequest(const Pack &pack)
{
    switch (pack.command) {
    case ReadSettings: emit sigFailGetSettings(); break;
    case WriteSettings: emit sigFailSendSettings(pack.sendData); break;
    case UpdateFirmware: emit sigFailUpdateFW(); break;
    case SetDateTime: emit sigFailSetDateTime(); break;
    default: break;
    }
}

qint64 WorkSerial::firmwareUploadWorstCaseMs(qint64 imageBytes)
{
    // The worker never changes the line settings: a fresh port has the same.
    const QSerialPort defaults;
    const LinkTimings real;
    const qint64 bitsPerByte = 1 + defaults.dataBits() + (defaults.parity() == QSerialPort::NoParity ? 0 : 1)
                               + (defaults.stopBits() == QSerialPort::OneStop ? 1 : 2);
    const qint64 frameBytes = Frame::kRequestHeaderSize + imageBytes + Frame::kCrcSize;
    const qint64 sendMs = (frameBytes * bitsPerByte * 1000 + defaults.baudRate() - 1) / defaults.baudRate();
    // Sending may end in five empty waits; a silent header costs five long waits, and a
    // header that comes at the last moment may be followed by five waits for the data
    // block and five for its CRC.
    const qint64 attemptMs = sendMs + real.waitsPerPhase * (qint64(real.waitMs) + real.firmwareHeaderWaitMs + 2 * real.waitMs);
    // The first attempt, then one retry for each step of the retry counter up to the last.
    const qint64 attempts = 1 + 1 + PollSchedule::kLastRetry / PollSchedule::kFirmwareRetryStep;
    return attempts * attemptMs + (attempts - 1) * PollSchedule::kRetryTurnMs + kUploadMarginMs;
}

qint64 WorkSerial::answerDeadlineMs(quint8 command, qint64 announcedLength, const LinkTimings &timings)
{
    return PollSchedule::answerDeadlineMs(command, announcedLength, timings);
}

bool WorkSerial::shuttingDown() const
{
    return thread()->isInterruptionRequested();
}
