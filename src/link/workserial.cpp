#include "link/workserial.h"

#include "link/frame.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

namespace {

// Pauses of the poll cycle, as the controller's firmware expects them.
constexpr int kFirstTurnMs = 50;
constexpr int kNextTurnMs = 300;
constexpr int kRetryTurnMs = 100;
constexpr qint64 kArchiveEveryMs = 2999;

// Waits of one read phase; a silent controller costs five of them.
constexpr int kWaitMs = 1000;
constexpr int kFirmwareHeaderWaitMs = 10000;
constexpr int kWaitsPerPhase = 5;
constexpr quint8 kLastRetry = 4;
constexpr quint8 kFirmwareRetryStep = 5;

// Long waits are cut into slices so that closing the program never waits on the line.
constexpr int kWaitSliceMs = 100;

// No document of the controller comes near this; a peer that streams beyond it
// gets a failed read instead of exhausting the PC's memory.
constexpr qint64 kMaxAnswerBytes = qint64(512) * 1024 * 1024;

bool stopsTheCycle(StatusSendCommand status)
{
    switch (status) {
    case PortOpenError:
    case DataLengthTooLarge:
    case SentUnknownCommand:
    case SentUnknownParameter:
    case ImportError:
    case ImportXmlError:
    case ExportError:
        return true;
    default:
        return false;
    }
}

} // namespace

WorkSerial::WorkSerial(QThread *thread)
    : port(new QSerialPort(this)), timer(new QTimer(this))
{
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &WorkSerial::slotWork);
    moveToThread(thread);
}

WorkSerial::~WorkSerial()
{
    slotStopCircleTalk();
}

void WorkSerial::slotSetSerialPort(PortInfo info)
{
    port->setPortName(info.systemLocation());
    portSet = true;
    portChecked = false;
}

void WorkSerial::slotConnectCheak()
{
    if (portSet)
        checkConnection();
}

void WorkSerial::slotStartCircleTalk()
{
    if (!portSet)
        return;
    pollClock.start();
    timer->start(kFirstTurnMs);
    circleTalk = true;
    emit sigStartCircleTalk();
}

void WorkSerial::slotStopCircleTalk()
{
    timer->stop();
    port->close();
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
        if (attempts > kLastRetry) {
            retryCount = 0;
            emit sigWorkDo(current);
            failStop(current.status);
            return false;
        }
        retryCount = current.command == UpdateFirmware ? quint8(attempts + kFirmwareRetryStep)
                                                       : quint8(attempts + 1);
        return true;
    }
    if (!queue.isEmpty()) {
        current = queue.takeFirst();
        return true;
    }
    if (!circleTalk) {
        timer->stop();
        return false;
    }
    current = Pack(ReadValues);
    if (pollClock.elapsed() > kArchiveEveryMs) {
        current.command = ReadTests;
        pollClock.restart();
    }
    return true;
}

void WorkSerial::judgeExchange(StatusSendCommand status)
{
    current.status = status;
    if (status == AnswerNotRecognised || status == AnswerTimeout) {
        retryPending = true;
        timer->start(kRetryTurnMs);
        return;
    }
    if (stopsTheCycle(status)) {
        // The controller refused this very request: its requester must hear of it
        // just as if it had been dropped from the queue.
        failQueuedRequest(current);
        failStop(current.status);
        return;
    }
    retryCount = 0;
    emit sigWorkDo(current);
    timer->start(kNextTurnMs);
}

StatusSendCommand WorkSerial::exchange()
{
    if (!port->open(QIODevice::ReadWrite))
        return PortOpenError;
    port->clear();
    port->flush();
    answerBuffer.clear();
    requestFrame.clear();
    requestFrame = Frame::request(current);
    sendRequestFrame();
    const StatusSendCommand status = receiveAnswer(current.command);
    port->close();
    return status;
}

// Writes the whole frame; a firmware image can take a while on a real line,
// so we keep going as long as the port makes progress.
void WorkSerial::sendRequestFrame()
{
    port->write(requestFrame);
    while (port->bytesToWrite() > 0 && !shuttingDown()) {
        if (!port->waitForBytesWritten(kWaitMs))
            break;
    }
}

StatusSendCommand WorkSerial::receiveAnswer(quint8 command)
{
    readPosition = 0;
    const int headerWait = command == UpdateFirmware ? kFirmwareHeaderWaitMs : kWaitMs;
    if (!readAtLeast(Frame::kHeaderSize, headerWait))
        return AnswerTimeout;
    const StatusSendCommand header = Frame::judgeHeader(answerBuffer.left(Frame::kHeaderSize), command);
    if (header != LinkOk)
        return header;
    const quint32 length = Frame::readLength(answerBuffer, 8);
    if (!readAtLeast(length, kWaitMs) || !readAtLeast(Frame::kCrcSize, kWaitMs))
        return AnswerTimeout;
    if (!Frame::crcMatches(answerBuffer))
        return AnswerCrcError;
    if (length != 0)
        current.answer = answerBuffer.mid(Frame::kHeaderSize, int(length) - 1);
    return LinkOk;
}

// One read phase: the buffer grows only with what the port delivers, and the phase
// lasts as long as bytes keep coming, or five empty waits. What the buffer already
// holds is used first, so bytes that come after the answer stay out of it.
bool WorkSerial::readAtLeast(qint64 count, int waitMs)
{
    int waits = 0;
    while (answerBuffer.size() - readPosition < count) {
        answerBuffer.append(port->readAll());
        if (answerBuffer.size() - readPosition >= count)
            break;
        if (answerBuffer.size() > kMaxAnswerBytes || shuttingDown())
            return false;
        ++waits;
        if (!waitForData(waitMs) && waits >= kWaitsPerPhase)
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
        QDeadlineTimer sliceDeadline(slice);
        if (port->waitForReadyRead(slice))
            return true;
        if (port->error() != QSerialPort::NoError && port->error() != QSerialPort::TimeoutError) {
            // A line that reports an error returns at once; keep the pace of the wait.
            port->clearError();
            QThread::msleep(static_cast<unsigned long>(qMax<qint64>(0, sliceDeadline.remainingTime())));
        }
        if (deadline.hasExpired())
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
    if (status != LinkOk && status != PortOpenError && !shuttingDown())
        status = exchange();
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

bool WorkSerial::shuttingDown() const
{
    return thread()->isInterruptionRequested();
}
