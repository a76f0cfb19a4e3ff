#include "link/controllersthread.h"

#include "documents/dumpfile.h"
#include "documents/livestatereader.h"
#include "link/commandcode.h"
#include "link/portopenproblem.h"
#include "link/workserial.h"

#include <QScopeGuard>

namespace {

constexpr unsigned long kShutdownWaitMs = 3000;

QByteArray littleEndian64(qint64 value)
{
    QByteArray bytes;
    for (int shift = 0; shift < 64; shift += 8)
        bytes.append(static_cast<char>((static_cast<quint64>(value) >> shift) & 0xFFu));
    return bytes;
}

} // namespace

ControllersThread::ControllersThread(QObject *parent, const LinkTimings &timings)
    : QThread(parent)
{
    qRegisterMetaType<Pack>("Pack");
    qRegisterMetaType<PortInfo>("PortInfo");
    qRegisterMetaType<StatusSendCommand>("StatusSendCommand");
    qRegisterMetaType<TypeControls>("TypeControls");
    qRegisterMetaType<TypeConnects>("TypeConnects");

    worker = new WorkSerial(this, timings);

    connect(this, &ControllersThread::sigWorkerSetSerialPort, worker, &WorkSerial::slotSetSerialPort);
    connect(this, &ControllersThread::sigWorkerConnectCheak, worker, &WorkSerial::slotConnectCheak);
    connect(this, &ControllersThread::sigWorkerStartCircleTalk, worker, &WorkSerial::slotStartCircleTalk);
    connect(this, &ControllersThread::sigWorkerStopCircleTalk, worker, &WorkSerial::slotStopCircleTalk);
    connect(this, &ControllersThread::sigWorkerAddWork, worker, &WorkSerial::slotAddPack);
    connect(this, &ControllersThread::sigWorkerReadArchiveNext, worker, &WorkSerial::slotReadArchiveNext);
    connect(this, &ControllersThread::sigWorkerSetPollInterval, worker, &WorkSerial::slotSetPollInterval);
    connect(this, &ControllersThread::sigWorkerArchiveOnHand, worker, &WorkSerial::slotArchiveOnHand);
    connect(worker, &WorkSerial::sigFailUpdateFW, this, &ControllersThread::slotWorkerFailUpdateFW);
    connect(worker, &WorkSerial::sigFailGetSettings, this, &ControllersThread::slotWorkerFailGetSettings);
    connect(worker, &WorkSerial::sigFailSendSettings, this, &ControllersThread::slotWorkerFailSendSettings);
    connect(worker, &WorkSerial::sigFailSetDateTime, this, &ControllersThread::slotWorkerFailSetDateTime);
    connect(worker, &WorkSerial::sigConnectCheak, this, &ControllersThread::slotWorkerConnectCheak);
    connect(worker, &WorkSerial::sigStartCircleTalk, this, &ControllersThread::slotWorkerStartCircleTalk);
    connect(worker, &WorkSerial::sigStopCircleTalk, this, &ControllersThread::slotWorkerStopCircleTalk);
    connect(worker, &WorkSerial::sigWorkDo, this, &ControllersThread::slotWorkerDoWork);
    connect(worker, &WorkSerial::sigUploadProgress, this, &ControllersThread::sigUploadProgress);
    connect(worker, &WorkSerial::sigArchiveProgress, this, &ControllersThread::sigArchiveProgress);
    connect(worker, &WorkSerial::sigArchiveReadEnded, this, &ControllersThread::sigArchiveReadEnded);
    connect(worker, &WorkSerial::sigExchangeFailed, this, &ControllersThread::sigExchangeFailed);
    connect(worker, &WorkSerial::sigLinkFailure, this, &ControllersThread::slotWorkerLinkFailure);

    // The worker's timer and port must be let go in the thread that owns them.
    connect(this, &QThread::finished, worker, &WorkSerial::slotStopCircleTalk, Qt::DirectConnection);
}

ControllersThread::~ControllersThread()
{
    shutdown();
    // At program end nobody listens any more: the worker's last stop signals go nowhere.
    disconnect(worker, nullptr, this, nullptr);
    delete worker;
}

void ControllersThread::shutdown()
{
    if (!isRunning())
        return;
    requestInterruption();
    quit();
    if (wait(kShutdownWaitMs))
        return;
    // The worker and its port belong to that thread: they may only go once it has
    // ended, so the program waits for it however long the line keeps it.
    qWarning("Communication thread did not end in time; still waiting for it");
    wait();
}

void ControllersThread::setPollInterval(int intervalMs)
{
    emit sigWorkerSetPollInterval(intervalMs);
}

void ControllersThread::slotReadArchive()
{
    emit sigWorkerReadArchiveNext();
}

void ControllersThread::slotArchiveOnHand(qint64 keptBytes, qint64 keptReadMs)
{
    emit sigWorkerArchiveOnHand(keptBytes, keptReadMs);
}

void ControllersThread::run()
{
    exec();
}

void ControllersThread::slotSetTypeConnect(TypeControls, TypeConnects)
{
}

void ControllersThread::slotSetSerialPort(PortInfo info)
{
    lastLinkFailure.clear();
    portGiven = info;
    testEndWatch.reset();
    lastPortProblem.clear();
    emit sigWorkerSetSerialPort(info);
    emit sigWindowSetSerialPort();
}

void ControllersThread::slotCheakSerialPort()
{
    emit sigWorkerConnectCheak();
}

void ControllersThread::slotStartCircleTalk()
{
    emit sigWorkerStartCircleTalk();
}

void ControllersThread::slotStopCircleTalk()
{
    emit sigWorkerStopCircleTalk();
}

void ControllersThread::slotWorkerConnectCheak(StatusSendCommand status)
{
    emit sigConnectCheak(status);
    if (status == PortOpenError)
        reportPortProblem();
    else if (status == LinkOk)
        lastPortProblem.clear();
}

// A port that is not the user's to open, or that another program holds, will not
// open by trying again: the operator is told once what to do about it.
void ControllersThread::reportPortProblem()
{
    // A network port has no device to look at: the worker has named the address and the cause.
    if (portGiven.isNetwork()) {
        if (!lastLinkFailure.isEmpty())
            emit sigPortProblem(statusTextWithCause(PortOpenError, lastLinkFailure));
        return;
    }
    const PortOpenProblem problem = PortOpenProblem::diagnose(portGiven.systemLocation());
    emit sigPortProblem(problem.text());
    const bool needsTheOperator = problem.kind() == PortOpenProblem::Kind::Permission
                                  || problem.kind() == PortOpenProblem::Kind::Locked;
    if (needsTheOperator && problem.text() != lastPortProblem)
        emit sigErrorConnect(errorTitle, problem.text());
    lastPortProblem = problem.text();
}

void ControllersThread::slotWorkerStartCircleTalk()
{
    // The worker reads the archive soon after polling starts: that read covers all
    // that happened while nobody was looking.
    testEndWatch.reset();
    talking = true;
    emit sigStartCircleTalk();
}

void ControllersThread::slotWorkerStopCircleTalk()
{
    talking = false;
    emit sigStopCircleTalk();
}

void ControllersThread::slotWorkerDoWork(Pack pk)
{
    // After the signals of old, so that a failure's report is known when its end is.
    const auto ended = qScopeGuard([this, &pk] { emit sigExchangeEnded(pk); });
    if (pk.status != LinkOk) {
        if (!reportRequestFailure(pk))
            reportLinkError(pk);
        return;
    }
    lastLinkFailure.clear();
    switch (pk.command) {
    case ReadSettings: emit sigSettingsLoad(pk.answer); break;
    case WriteSettings: emit sigSendSettings(); break;
    case ReadValues:
        if (!liveStateParsedOutside)
            watchTestEnd(pk.answer);
        emit sigDisplay(pk.answer);
        break;
    case ReadTests: emit sigTests(pk.answer); break;
    case UpdateFirmware: emit sigUpdateFW(); break;
    case TestStart: emit sigTestStart(); break;
    case TestStop:
        // The worker reads the archive for this stop straight away.
        testEndWatch.expectOwnStop();
        emit sigTestStop();
        break;
    case TestAfterCharge: emit sigTestAfterCharge(); break;
    case EqualizingChargeStart: emit sigEqualizingChargeStart(); break;
    case EqualizingChargeStop: emit sigEqualizingChargeStop(); break;
    case SetDateTime: emit sigSetDateTimeGood(); break;
    default: break;
    }
}

// A test that has just ended is in the controller's archive: the operator expects to
// see it in the list at once, and a slow line reads the archive on this word only.
void ControllersThread::watchTestEnd(const QByteArray &liveState)
{
    noteParsedLiveState(readLiveState(liveState));
}

void ControllersThread::noteParsedLiveState(const LiveState &state)
{
    if (testEndWatch.archiveMayHaveChanged(state))
        emit sigWorkerReadArchiveNext();
}

// The settings, clock and firmware requesters wait for an answer of their own;
// a failed exchange of theirs reaches them as their failure signal, not as a box.
bool ControllersThread::reportRequestFailure(const Pack &pk)
{
    switch (pk.command) {
    case ReadSettings: emit sigFailGetSettings(); return true;
    case WriteSettings: emit sigFailSendSettings(pk.sendData); return true;
    case UpdateFirmware: emit sigFailUpdateFW(); return true;
    case SetDateTime: emit sigFailSetDateTime(); return true;
    default: return false;
    }
}

void ControllersThread::reportLinkError(const Pack &pk)
{
    QString message = pk.status == AnswerCrcError ? QStringLiteral("Контрольная сумма не верна.")
                                                  : QStringLiteral("Другая ошибка.");
    if (!lastLinkFailure.isEmpty())
        message += QLatin1Char('\n') + lastLinkFailure;
    const QString fileName = dumpFileNameOf(QStringLiteral("data_error_send.xml"), dumpName);
    message += writeDumpFile(pk.sendData, fileName, sentDumpSentence(fileName));
    emit sigErrorConnect(errorTitle, message);
}

void ControllersThread::slotWorkerFailUpdateFW()
{
    emit sigRequestDropped(UpdateFirmware);
    emit sigFailUpdateFW();
}

void ControllersThread::slotWorkerFailGetSettings()
{
    emit sigRequestDropped(ReadSettings);
    emit sigFailGetSettings();
}

void ControllersThread::slotWorkerFailSendSettings(QByteArray document)
{
    emit sigRequestDropped(WriteSettings);
    emit sigFailSendSettings(document);
}

void ControllersThread::slotWorkerFailSetDateTime()
{
    emit sigRequestDropped(SetDateTime);
    emit sigFailSetDateTime();
}

void ControllersThread::slotWorkerLinkFailure(QString text)
{
    lastLinkFailure = text;
    emit sigLinkFailure(text);
}

void ControllersThread::addPack(quint8 command, const QByteArray &data)
{
    emit sigRequestQueued(command, data);
    emit sigWorkerAddWork(Pack(command, data));
}

// Test and equalizing-charge commands only make sense to a controller being watched.
void ControllersThread::addPackWhileTalking(quint8 command)
{
    if (talking)
        addPack(command);
}

void ControllersThread::slotSettingsLoad()
{
    addPack(ReadSettings);
}

void ControllersThread::slotSettingsLoadOwn()
{
    Pack pack(ReadSettings);
    pack.ownRead = true;
    emit sigRequestQueued(ReadSettings, QByteArray());
    emit sigWorkerAddWork(pack);
}

void ControllersThread::slotSettingsSave(QByteArray document)
{
    addPack(WriteSettings, document);
}

void ControllersThread::slotUpdateFW(QByteArray image)
{
    addPack(UpdateFirmware, image);
}

void ControllersThread::slotSetTime(QDateTime dateTime, QByteArray extra)
{
    addPack(SetDateTime, littleEndian64(dateTime.toMSecsSinceEpoch()) + extra);
}

void ControllersThread::slotTestStart()
{
    addPackWhileTalking(TestStart);
}

void ControllersThread::slotTestStop()
{
    addPackWhileTalking(TestStop);
}

void ControllersThread::slotTestAfterCharge()
{
    addPackWhileTalking(TestAfterCharge);
}

void ControllersThread::slotEqualizingChargeStart()
{
    addPackWhileTalking(EqualizingChargeStart);
}

void ControllersThread::slotEqualizingChargeStop()
{
    addPackWhileTalking(EqualizingChargeStop);
}
