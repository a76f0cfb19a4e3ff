#pragma once

#include "notify/notifychannel.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

class NotifyDelivery;

// Sends the messages through libcurl in a thread of its own, in order, each to every
// channel; a channel whose server is away keeps its messages and tries again after 5 s,
// 10 s, 20 s … up to 5 minutes, so that nothing is lost while the mail server restarts.
class NotifySender : public QObject
{
    Q_OBJECT

public:
    explicit NotifySender(const QVector<NotifyChannel> &channels, QObject *parent = nullptr);
    ~NotifySender() override;

    // The first pause after a failure and the longest, in milliseconds.
    void setBackoff(int firstMs, int mostMs);
    // subject and body for a mail, json for a webhook.
    void send(const QString &subject, const QString &body, const QByteArray &json);

signals:
    void sigDelivered(QString channel, QString subject);
    // What failed, never a secret; the next try follows after retrySeconds.
    void sigFailed(QString channel, QString reason, int retrySeconds);

private:
    QThread m_thread;
    NotifyDelivery *m_delivery;
};
