#include "agent/servicenotifier.h"

#include <QMetaObject>
#include <QThread>

#include <systemd/sd-daemon.h>

#include <chrono>

namespace {

void notify(const QByteArray &state)
{
    // No NOTIFY_SOCKET: not a notify service, nothing to say.
    sd_notify(0, state.constData());
}

// systemd's STATUS= is one line.
QByteArray statusLine(const QString &status)
{
    return QByteArrayLiteral("STATUS=") + QString(status).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
}

}  // namespace

ServiceNotifier::ServiceNotifier(QThread *linkThread, QObject *parent)
    : QObject(parent)
{
    uint64_t watchdogUsec = 0;
    if (sd_watchdog_enabled(0, &watchdogUsec) > 0)
        m_watchdogMs = static_cast<qint64>(watchdogUsec / 1000);
    // Four keep-alives a period: one late timer does not cost the service.
    m_beat.setInterval(static_cast<int>(qMax<qint64>(m_watchdogMs / 4, 100)));
    connect(&m_beat, &QTimer::timeout, this, &ServiceNotifier::slotBeat);
    if (linkThread)
        addLinkThread(linkThread);
}

ServiceNotifier::~ServiceNotifier()
{
    for (const Probe &probe : qAsConst(m_probes))
        dropProbe(probe);
}

void ServiceNotifier::dropProbe(const Probe &probe)
{
    // A thread that no longer turns cannot delete it itself.
    if (probe.object->thread()->isRunning())
        probe.object->deleteLater();
    else
        delete probe.object;
}

void ServiceNotifier::addLinkThread(QThread *thread)
{
    if (m_probes.contains(thread))
        return;
    Probe probe;
    probe.object = new QObject;
    probe.object->moveToThread(thread);
    probe.state = std::make_shared<ProbeState>();
    probe.state->answeredAt = now();
    m_probes.insert(thread, probe);
}

void ServiceNotifier::removeLinkThread(QThread *thread)
{
    const auto it = m_probes.find(thread);
    if (it == m_probes.end())
        return;
    dropProbe(*it);
    m_probes.erase(it);
}

void ServiceNotifier::ready(const QString &status)
{
    notify(QByteArrayLiteral("READY=1\n") + statusLine(status));
    if (m_watchdogMs > 0 && !m_beat.isActive()) {
        notify(QByteArrayLiteral("WATCHDOG=1"));
        m_beat.start();
        probeLinkThreads();
    }
}

void ServiceNotifier::reloading()
{
    notify(QByteArrayLiteral("RELOADING=1\nSTATUS=конфигурация перечитывается"));
}

void ServiceNotifier::status(const QString &status)
{
    notify(statusLine(status));
}

void ServiceNotifier::stopping()
{
    m_beat.stop();
    notify(QByteArrayLiteral("STOPPING=1\nSTATUS=остановка"));
}

void ServiceNotifier::slotBeat()
{
    // This runs in the event loop, so the loop turns; every link thread must have answered
    // within a watchdog period, which is longer than any one exchange may take.
    const qint64 at = now();
    bool allAnswered = true;
    for (const Probe &probe : qAsConst(m_probes))
        allAnswered = allAnswered && at - probe.state->answeredAt.load() < m_watchdogMs;
    if (allAnswered)
        notify(QByteArrayLiteral("WATCHDOG=1"));
    probeLinkThreads();
}

void ServiceNotifier::probeLinkThreads()
{
    for (const Probe &probe : qAsConst(m_probes)) {
        if (probe.state->pending.exchange(true))
            continue;
        QMetaObject::invokeMethod(probe.object, [state = probe.state] {
            state->answeredAt = now();
            state->pending = false;
        }, Qt::QueuedConnection);
    }
}

qint64 ServiceNotifier::now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
