#pragma once

#include "agent/agentoptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>

struct mosquitto;
struct mosquitto_message;

// The agent's connection to the broker through libmosquitto: the last will "offline"
// on the status topic, TLS and a user when asked, and reconnection with a pause that
// grows up to a minute. The library's own thread does the network; its events come
// back to this object's thread as queued signals.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    explicit MqttPublisher(QObject *parent = nullptr);
    ~MqttPublisher() override;

    // Sets the client up and starts connecting in the background; the topics hang
    // under base ("zarion/<serial>"). False with the reason in *error when the
    // options cannot be used (an unreadable certificate, ...).
    bool start(const AgentOptions &options, const QString &base, QString *error);
    // Says "offline" on the status topic and disconnects cleanly, waiting at most
    // about half a second for the broker.
    void stop();

    bool isConnected() const { return m_connected; }
    QString topic(const QString &leaf) const { return m_base + QLatin1Char('/') + leaf; }

    // False when there is no connection or the library refuses; nothing is queued
    // then, the caller publishes again after the next connection.
    bool publish(const QString &leaf, const QByteArray &payload, int qos, bool retain);
    bool subscribe(const QString &leaf, int qos);

signals:
    void sigConnected();
    void sigDisconnected(QString reason);
    void sigSubscribed(int messageId);
    void sigMessage(QString topic, QByteArray payload, bool retained);

private:
    static void onConnect(mosquitto *client, void *self, int code);
    static void onDisconnect(mosquitto *client, void *self, int code);
    static void onSubscribe(mosquitto *client, void *self, int messageId, int count, const int *granted);
    static void onMessage(mosquitto *client, void *self, const mosquitto_message *message);

    bool configure(const AgentOptions &options, QString *error);

    mosquitto *m_client = nullptr;
    QString m_base;
    bool m_connected = false;
    bool m_looping = false;
};
