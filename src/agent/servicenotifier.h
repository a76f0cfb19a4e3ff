#pragma once

#include <QHash>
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
// the keep-alive and systemd restarts it. An agent of many controllers has a link thread
// for each: every one of them must answer. Outside systemd (no NOTIFY_SOCKET) all of this
// costs nothing.
class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    // linkThread may be null when the threads are added one by one.
    explicit ServiceNotifier(QThread *linkThread, QObject *parent = nullptr);
    ~ServiceNotifier() override;

    // A link thread the keep-alive waits for from now on, or no longer (before it ends).
    void addLinkThread(QThread *thread);
    void removeLinkThread(QThread *thread);
    // A configuration read again: RELOADING=1 before, ready() again after.
    void reloading();

    // READY=1 with the first status; the watchdog's keep-alive starts here.
    void ready(const QString &status);
    void status(const QString &status);
    void stopping();

private:
    void slotBeat();
    void probeLinkThreads();
    static qint64 now();

    // When a link thread last ran a probe, and whether one is on its way there; shared
    // with the probe itself, which may outlive this object in that thread's queue.
    struct ProbeState {
        std::atomic<qint64> answeredAt{0};
        std::atomic<bool> pending{false};
    };
    struct Probe {
        QObject *object = nullptr;
        std::shared_ptr<ProbeState> state;
    };
    static void dropProbe(const Probe &probe);

    QTimer m_beat;
    qint64 m_watchdogMs = 0;
    QHash<QThread *, Probe> m_probes;
};
