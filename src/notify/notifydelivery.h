#pragma once

#include "notify/notifychannel.h"

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QVector>

#include <atomic>

// The sender's side in its own thread: one queue per channel, each tried in order with
// libcurl's blocking calls, and a pause that grows after each failure.
class NotifyDelivery : public QObject
{
    Q_OBJECT

public:
    explicit NotifyDelivery(const QVector<NotifyChannel> &channels);

    struct Item
    {
        QString subject;
        QString body;
        QByteArray json;
    };

    // The mail as the server takes it: headers in UTF-8 encoded words, the text in base64.
    static QByteArray mailText(const NotifyChannel &channel, const Item &item);
    // Called from any thread: a transfer under way gives up at once, so that the agent stops within a second.
    void abort() { m_abort.store(true); }

public slots:
    void slotSetBackoff(int firstMs, int mostMs);
    void slotSend(QString subject, QString body, QByteArray json);

signals:
    void sigDelivered(QString channel, QString subject);
    void sigFailed(QString channel, QString reason, int retrySeconds);

private:
    struct Lane
    {
        NotifyChannel channel;
        QQueue<Item> items;
        QTimer *retry = nullptr;
        int pauseMs = 0;
    };

    void drain(int lane);
    bool deliver(const NotifyChannel &channel, const Item &item, QString *reason) const;
    bool deliverMail(const NotifyChannel &channel, const Item &item, QString *reason) const;
    bool deliverWebhook(const NotifyChannel &channel, const Item &item, QString *reason) const;

    QVector<Lane> m_lanes;
    std::atomic<bool> m_abort{false};
    int m_firstPauseMs = 5000;
    int m_mostPauseMs = 300000;
};
