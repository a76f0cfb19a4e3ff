#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's mosquitto broker for one test: its own configuration and folder, a free
// loopback port, persistence so that retained messages outlive a restart, and
// optionally TLS with a password file. Never the system's service.
class MosquittoBroker
{
public:
    struct Tls
    {
        QString caFile;
        QString certFile;
        QString keyFile;
        QString passwordFile;
    };

    MosquittoBroker();
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts on a free port (the first time) or on the same port again; false with the
    // reason in errorString() when it does not accept connections in time.
    bool start(int timeoutMs = 10000);
    // As start(), with a TLS listener that asks for a user and password.
    bool startTls(const Tls &tls, int timeoutMs = 10000);
    // As start(), with this access list (mosquitto's acl_file lines) for its clients.
    bool startWithAcl(const QString &aclLines, int timeoutMs = 10000);
    // SIGTERM and wait: the broker saves its retained messages.
    void stop();
    // Listens on port from the next start: for a client told the port before the broker runs.
    void usePort(quint16 port) { m_port = port; }

    quint16 port() const { return m_port; }
    QString url() const;
    QString errorString() const { return m_error; }
    QString log() const;

    // The messages the broker holds retained under this pattern, as "topic payload"
    // lines, read with mosquitto_sub (plain listeners only).
    QStringList retained(const QString &pattern) const;

private:
    bool launch(const QString &listenerLines, int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

// Runs mosquitto_sub for the length of a test and keeps every message it receives as
// "R topic payload" (R = 1 for a retained message, 0 for a live one).
class MqttSubscriber
{
public:
    explicit MqttSubscriber(quint16 port, const QString &pattern, const QStringList &extra = QStringList());
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber &) = delete;
    MqttSubscriber &operator=(const MqttSubscriber &) = delete;

    bool waitStarted(int timeoutMs = 5000);
    QStringList messages();
    // The messages whose topic ends with this text.
    QStringList messagesOn(const QString &topicEnd);
    // Waits until a message on a topic ending so arrives; returns its payload, empty on timeout.
    QByteArray waitFor(const QString &topicEnd, int timeoutMs, int occurrence = 1);

private:
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

// A free TCP port on loopback at the moment of asking.
quint16 freeLoopbackPort();
