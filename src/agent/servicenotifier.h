#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class QThread;

// The agent's word to systemd when it runs as a Type=notify service: READY=1 once it
// polls, STATUS= with the link's state, and WATCHDOG=1 while both the event loop turns
// (the keep-alive is sent from a timer of that loop) and the link's thread answers (a probe
// posted into its event loop comes back between two exchanges). A hung agent thus stops
// the keep-alive and systemd restarts it. Outside systemd (no NOTIFY_SOCKET) all of this
// costs nothing.
class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    explicit ServiceNotifier(QThread *linkThread, QObject *parent = nullptr);
    ~ServiceNotifier() override;

    // READY=1 with the first status; the watchdog's keep-alive starts here.
    void ready(const QString &status);
    void status(const QString &status);
    void stopping();

    // The keep-alive period systemd asked for (WatchdogSec=), in milliseconds; 0 when none.
    qint64 watchdogMs() const { return m_watchdogMs; }

private:
    void slotBeat();
    void probeLinkThread();
    static qint64 now();

    QTimer m_beat;
    QObject *m_probe = nullptr;
    qint64 m_watchdogMs = 0;
    // When the link thread last ran a probe, and whether one is on its way there; shared
    // with the probe itself, which may outlive this object in that thread's queue.
    struct ProbeState {
        std::atomic<qint64> answeredAt{0};
        std::atomic<bool> pending{false};
    };
    std::shared_ptr<ProbeState> m_probeState = std::make_shared<ProbeState>();
};
