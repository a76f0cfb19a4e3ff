#pragma once

#include "agent/agentoptions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>

class QHostInfo;
class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

// The agent's connection to the broker through libmosquitto: the last will "offline"
// on the status topic, TLS and a user when asked, and reconnection with a pause that
// grows up to a minute. The library runs on this object's event loop (its socket
// watched by notifiers, its keep-alive by a timer), so an agent holding thousands of
// descriptors still connects, and the broker's name is looked up before connecting so
// that a slow name server never stalls the loop. Every failed attempt is told with its
// cause (a refused port, a certificate for another name, a broker that says no) and
// none ends the reconnecting for good.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    explicit MqttPublisher(QObject *parent = nullptr);
    ~MqttPublisher() override;

    // A client identifier of this agent alone: the serial number, the computer and
    // the process, so that two agents never take each other's session.
    static QString clientIdFor(const QString &serial);
    // The same for an agent of many controllers named name: "zarion-fleet-…", never the
    // shape of one controller's agent.
    static QString clientIdForFleet(const QString &name);
    // text with only letters, digits, '.', '-' and '_', at most 32 of them: fit for a
    // client id or a topic level.
    static QString safeName(const QString &text);

    // Sets the client up and starts connecting in the background; the topics hang
    // under base ("zarion/<serial>"). False with the reason in *error when the
    // options cannot be used (an unreadable certificate, ...).
    bool start(const AgentOptions &options, const QString &base, const QString &clientId, QString *error);
    // Says "offline" on the status topic, lets the broker acknowledge what was sent and
    // disconnects cleanly, waiting at most about two seconds for the broker.
    void stop();

    bool isConnected() const { return m_connected; }
    QString clientId() const { return m_clientId; }
    QString topic(const QString &leaf) const { return m_base + QLatin1Char('/') + leaf; }

    // False when there is no connection or the library refuses; nothing is queued
    // then, the caller publishes again after the next connection.
    bool publish(const QString &leaf, const QByteArray &payload, int qos, bool retain);
    // The same on a whole topic name, for a connection many plants share; *messageId
    // (when given) is what sigSubscribed reports for this subscription.
    bool publishTo(const QString &topic, const QByteArray &payload, int qos, bool retain);
    bool subscribeTo(const QString &pattern, int qos, int *messageId = nullptr);
    bool unsubscribeFrom(const QString &pattern);

    // The library's callbacks, reached through its user data.
    void onLibraryConnect(int code);
    void onLibraryDisconnect(int code);
    void onLibraryPublish(int messageId);
    void onLibrarySubscribe(int messageId);
    void onLibraryMessage(const mosquitto_message *message);
    void onLibraryError(const QString &text);

signals:
    void sigConnected();
    // A connection that was up is lost, and why.
    void sigDisconnected(QString reason);
    // An attempt did not lead to a connection, and why; the next one follows after pauseSeconds.
    void sigAttemptFailed(QString reason, int pauseSeconds);
    // Another attempt begins after a lost connection or a failed attempt.
    void sigReconnecting();
    void sigSubscribed(int messageId);
    void sigMessage(QString topic, QByteArray payload, bool retained);

private:
    bool configure(const AgentOptions &options, QString *error);
    void beginAttempt();
    void lookedUp(const QHostInfo &info);
    void connectToNextAddress();
    void readable();
    void writable();
    void keepAlive();
    void followSocket();
    void endOfConnection();
    void attemptFailed(const QString &cause);
    QString causeOf(int code, int error) const;
    void onSessionUp();
    void drainUntil(const std::function<bool()> &done, int timeoutMs);
    void dropNotifiers();

    mosquitto *m_client = nullptr;
    QString m_host;
    int m_port = 0;
    bool m_tls = false;
    QString m_base;
    QString m_clientId;
    // The broker's addresses from the last lookup, tried in turn within one attempt.
    QList<QHostAddress> m_addresses;
    int m_nextAddress = 0;
    int m_lookupId = -1;
    bool m_everAttempted = false;
    bool m_stopping = false;
    bool m_sessionUp = false;
    bool m_connected = false;
    // Set by the library's disconnect callback, handled once its call has returned.
    bool m_ended = false;
    int m_endCode = 0;
    int m_endErrno = 0;
    QString m_refusal;
    QString m_libraryError;
    int m_pauseSeconds = 1;
    int m_watched = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_keepAliveTimer;
    QTimer m_retryTimer;
    // Messages of QoS 1 the broker has not acknowledged yet, by message id.
    std::set<int> m_unacked;
};
