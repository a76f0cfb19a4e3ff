/*
 * Moves one stage variable through a loop driven by the thread's signals. A cycle that stops while
 * Polling leads to Waiting, the end of the wait leads to Checking, and a good check starts the
 * cycle again. A failed check, or a name that finds no port, goes back to Waiting. While the stage
 * is Off the handlers change nothing. The stage is set before the thread is called, because
 * whatever signal comes back is judged by it.
 */
#include "link/unattendedpoll.h"

#include "link/controllersthread.h"
#include "link/portlookup.h"

#include <QTimer>

namespace {

// The countdown an operator reads is in whole seconds.
constexpr int kCountdownStepMs = 1000;

} // namespace

UnattendedPoll::UnattendedPoll(ControllersThread *controllers, QObject *parent)
    : QObject(parent), thread(controllers), retryTimer(new QTimer(this)), countdownTimer(new QTimer(this))
{
    retryTimer->setSingleShot(true);
    countdownTimer->setInterval(kCountdownStepMs);
    connect(retryTimer, &QTimer::timeout, this, &UnattendedPoll::retry);
    connect(countdownTimer, &QTimer::timeout, this, &UnattendedPoll::reportCountdown);
    connect(thread, &ControllersThread::sigStartCircleTalk, this, &UnattendedPoll::slotCycleStarted);
    connect(thread, &ControllersThread::sigStopCircleTalk, this, &UnattendedPoll::slotCycleStopped);
    connect(thread, &ControllersThread::sigConnectCheak, this, &UnattendedPoll::slotLinkChecked);
}

void UnattendedPoll::keepPolling(const QString &portName, const PortInfo &found)
{
    wantedName = portName;
    current = found;
    if (found.isNull()) {
        stage = Stage::Waiting;
        emit sigPortMissing(wantedName);
        waitForRetry();
        return;
    }
    stage = Stage::Polling;
    thread->slotStartCircleTalk();
}

void UnattendedPoll::slotEndRetries()
{
    if (stage == Stage::Off)
        return;
    // Off comes first: a stop or a check result that arrives after this starts no new wait.
    stage = Stage::Off;
    retryTimer->stop();
    countdownTimer->stop();
    emit sigRetriesEnded();
}

void UnattendedPoll::slotPortChosen(PortInfo info)
{
    if (stage != Stage::Off && info.systemLocation() != current.systemLocation())
        slotEndRetries();
}

// "Начать опрос" by hand while waiting starts the cycle as usual; the tries then rest.
void UnattendedPoll::slotCycleStarted()
{
    if (stage == Stage::Off)
        return;
    stage = Stage::Polling;
    retryTimer->stop();
    countdownTimer->stop();
}

void UnattendedPoll::slotCycleStopped()
{
    // A stop that comes while Waiting or Checking must not restart the wait.
    if (stage == Stage::Polling)
        waitForRetry();
}

void UnattendedPoll::slotLinkChecked(StatusSendCommand status)
{
    // Only a check begun by retry() counts.
    if (stage != Stage::Checking)
        return;
    if (status != LinkOk) {
        waitForRetry();
        return;
    }
    stage = Stage::Polling;
    thread->slotStartCircleTalk();
}

void UnattendedPoll::waitForRetry()
{
    stage = Stage::Waiting;
    retryDeadline.setRemainingTime(retryPeriodMs);
    retryTimer->start(retryPeriodMs);
    countdownTimer->start();
    reportCountdown();
}

void UnattendedPoll::reportCountdown()
{
    const qint64 left = retryDeadline.remainingTime();
    // Rounded up, so 9001 ms shows as 10 and 0 appears only when no time is left.
    emit sigRetryCountdown(int((qMax<qint64>(left, 0) + kCountdownStepMs - 1) / kCountdownStepMs));
}

// The name may lead elsewhere by now (a new terminal behind the same link), or
// nowhere yet (an adapter not plugged in).
void UnattendedPoll::retry()
{
    countdownTimer->stop();
    const PortInfo found = findPort(wantedName);
    if (found.isNull()) {
        emit sigPortMissing(wantedName);
        waitForRetry();
        return;
    }
    if (found.systemLocation() != current.systemLocation()) {
        // Stored before the signal, so that slotPortChosen() finds the same location when this
        // choice comes back and does not end the tries.
        current = found;
        emit sigChoosePort(found);
    }
    stage = Stage::Checking;
    emit sigCheckingLink();
    thread->slotCheakSerialPort();
}
