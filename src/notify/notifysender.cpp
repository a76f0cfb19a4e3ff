/*
 * Runs NotifyDelivery in a thread of its own and posts calls to it as queued events, so callers do
 * not wait for the network. Its signals are passed on through this object.
 */
#include "notify/notifysender.h"

#include "notify/notifydelivery.h"

// The delivery object gets no parent, because moveToThread refuses objects that have one;
// deleteLater frees it when the thread finishes.
NotifySender::NotifySender(const QVector<NotifyChannel> &channels, QObject *parent)
    : QObject(parent)
    , m_delivery(new NotifyDelivery(channels))
{
    m_thread.setObjectName(QStringLiteral("notify"));
    m_delivery->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_delivery, &QObject::deleteLater);
    connect(m_delivery, &NotifyDelivery::sigDelivered, this, &NotifySender::sigDelivered);
    connect(m_delivery, &NotifyDelivery::sigFailed, this, &NotifySender::sigFailed);
    m_thread.start();
}

NotifySender::~NotifySender()
{
    // Called directly, since a queued call would wait behind the blocking transfer.
    m_delivery->abort();
    m_thread.quit();
    // A transfer under way sees the abort within a second: the agent's stop is not held up.
    m_thread.wait();
}

void NotifySender::setBackoff(int firstMs, int mostMs)
{
    QMetaObject::invokeMethod(m_delivery, "slotSetBackoff", Qt::QueuedConnection, Q_ARG(int, firstMs), Q_ARG(int, mostMs));
}

void NotifySender::send(const QString &subject, const QString &body, const QByteArray &json)
{
    QMetaObject::invokeMethod(m_delivery, "slotSend", Qt::QueuedConnection, Q_ARG(QString, subject),
                              Q_ARG(QString, body), Q_ARG(QByteArray, json));
}
