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
    , m_probe(new QObject)
{
    m_probe->moveToThread(linkThread);
    uint64_t watchdogUsec = 0;
    if (sd_watchdog_enabled(0, &watchdogUsec) > 0)
        m_watchdogMs = static_cast<qint64>(watchdogUsec / 1000);
    // Four keep-alives a period: one late timer does not cost the service.
    m_beat.setInterval(static_cast<int>(qMax<qint64>(m_watchdogMs / 4, 100)));
    connect(&m_beat, &QTimer::timeout, this, &ServiceNotifier::slotBeat);
    m_probeState->answeredAt = now();
}

ServiceNotifier::~ServiceNotifier()
{
    // A thread that no longer turns cannot delete it itself.
    if (m_probe->thread()->isRunning())
        m_probe->deleteLater();
    else
        delete m_probe;
}

void ServiceNotifier::ready(const QString &status)
{
    notify(QByteArrayLiteral("READY=1\n") + statusLine(status));
    if (m_watchdogMs > 0) {
        notify(QByteArrayLiteral("WATCHDOG=1"));
        m_beat.start();
        probeLinkThread();
    }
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
    // This runs in the event loop, so the loop turns; the link thread must have answered
    // within a watchdog period, which is longer than any one exchange may take.
    if (now() - m_probeState->answeredAt.load() < m_watchdogMs)
        notify(QByteArrayLiteral("WATCHDOG=1"));
    probeLinkThread();
}

void ServiceNotifier::probeLinkThread()
{
    if (m_probeState->pending.exchange(true))
        return;
    QMetaObject::invokeMethod(m_probe, [state = m_probeState] {
        state->answeredAt = now();
        state->pending = false;
    }, Qt::QueuedConnection);
}

qint64 ServiceNotifier::now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
