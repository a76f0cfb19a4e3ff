#pragma once

#include "link/portinfo.h"
#include "link/statussendcommand.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

class ControllersThread;
class QTimer;

// Keeps the monitor of an unattended control room polling: when the link check or
// the poll cycle fails it checks the link again every retry period and starts
// polling as soon as the controller answers. The port named at start is looked up
// anew before each try, so an adapter plugged in later, or a line that comes back
// on another terminal behind the same name, is taken as it is found.
class UnattendedPoll : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRetryPeriodMs = 10000;

    explicit UnattendedPoll(ControllersThread *thread, QObject *parent = nullptr);

    void setRetryPeriod(int ms) { retryPeriodMs = ms; }
    int retryPeriod() const { return retryPeriodMs; }
    bool isKeeping() const { return stage != Stage::Off; }

    // Starts keeping the port of this name polled. `found` is the port the name
    // leads to now (already handed to the thread), or a null one when there is none
    // yet; with a port, polling starts at once.
    void keepPolling(const QString &portName, const PortInfo &found);

signals:
    // The named port was found (again) and is to be handed to the thread as chosen.
    void sigChoosePort(PortInfo info);
    // The named port is not there; the next look comes after the countdown.
    void sigPortMissing(QString portName);
    // Whole seconds until the next try, every second while waiting.
    void sigRetryCountdown(int seconds);
    // A try begins with a link check.
    void sigCheckingLink();
    // The operator took the link over; no more tries.
    void sigRetriesEnded();

public slots:
    // The operator ended polling ("Закончить опрос").
    void slotEndRetries();
    // A port was handed to the thread; one other than the named port ends the tries.
    void slotPortChosen(PortInfo info);

private:
    enum class Stage { Off, Polling, Waiting, Checking };

    void slotCycleStarted();
    void slotCycleStopped();
    void slotLinkChecked(StatusSendCommand status);
    void waitForRetry();
    void retry();
    void reportCountdown();

    ControllersThread *thread;
    QTimer *retryTimer;
    QTimer *countdownTimer;
    QDeadlineTimer retryDeadline;
    int retryPeriodMs = kRetryPeriodMs;
    Stage stage = Stage::Off;
    QString wantedName;
    PortInfo current;
};
