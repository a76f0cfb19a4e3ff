#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A plant's way to the broker, the same to the plant whether the connection is its own
// (an agent of one controller) or the one its fleet shares: it serves the plant's topics
// while open, publishes and subscribes on them and hands back what comes under them.
class BrokerSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Begins serving the plant's topics under base ("<prefix>/<serial>"); false (told
    // in the log) when the connection cannot be set up.
    virtual bool open(const QString &base) = 0;
    // Leaves them: "offline" on the plant's status topic, and nothing under its topics
    // comes to it any more.
    virtual void close() = 0;
    virtual bool isConnected() const = 0;
    // The identifier the broker knows this plant's connection by.
    virtual QString clientId() const = 0;

    // False when there is no connection or the library refuses; nothing is queued then.
    virtual bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain) = 0;
    // *messageId is what sigSubscribed reports for this subscription.
    virtual bool subscribe(const QString &pattern, int qos, int *messageId) = 0;

signals:
    void sigConnected();
    void sigDisconnected();
    // Another attempt to reach the broker begins.
    void sigReconnecting();
    void sigSubscribed(int messageId);
    void sigMessage(QString topic, QByteArray payload);
};
