/*
 * Runs a mosquitto process and mosquitto_sub clients on 127.0.0.1. The start methods differ in the
 * listener lines they hand to launch, which writes the configuration, starts the process and
 * probes the port until it accepts a connection. Port and folder stay with the object, so a stop
 * followed by a start brings the broker back at the same address with its saved messages. A
 * subscriber's output is cut into lines by messages(), on which messagesOn and waitFor build.
 */
#include "helpers/mosquittobroker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

quint16 freeLoopbackPort()
{
    QTcpServer server;
    // Port 0 lets the system choose; the server closes on return, which frees the port for the
    // caller to bind.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

MosquittoBroker::MosquittoBroker() = default;

MosquittoBroker::~MosquittoBroker()
{
    // Done in the body, while the folder the broker writes to still exists; the members go
    // afterwards.
    stop();
}

QString MosquittoBroker::url() const
{
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port);
}

QString MosquittoBroker::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("mosquitto.log")));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

bool MosquittoBroker::start(int timeoutMs)
{
    return launch(QStringLiteral("allow_anonymous true\n"), timeoutMs);
}

bool MosquittoBroker::startWithAcl(const QString &aclLines, int timeoutMs)
{
    const QString acl = m_dir.filePath(QStringLiteral("acl"));
    QFile file(acl);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(aclLines.toUtf8()) != aclLines.toUtf8().size()) {
        m_error = file.errorString();
        return false;
    }
    // Flushes the buffered lines, so that the broker launched next reads the whole list.
    file.close();
    return launch(QStringLiteral("allow_anonymous true\nacl_file %1\n").arg(acl), timeoutMs);
}

bool MosquittoBroker::startTls(const Tls &tls, int timeoutMs)
{
    // One arg call with four values fills all the places at once, so a "%2" inside a path is not
    // taken for a placeholder.
    return launch(QStringLiteral("allow_anonymous false\npassword_file %1\ncafile %2\ncertfile %3\nkeyfile %4\n")
                      .arg(tls.passwordFile, tls.caFile, tls.certFile, tls.keyFile),
                  timeoutMs);
}

// listenerLines go after the listener line because mosquitto applies certificate settings to the
// listener declared above them. The file is rewritten at each launch, so a restart may change the
// access rules or switch to TLS on the same port.
bool MosquittoBroker::launch(const QString &listenerLines, int timeoutMs)
{
    if (m_port == 0)
        m_port = freeLoopbackPort();
    const QString config = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = file.errorString();
        return false;
    }
    // Running as root, the broker would otherwise switch to its own user and lose its folder.
    file.write(QStringLiteral("per_listener_settings false\nuser root\npersistence true\npersistence_location %1/\n"
                              "log_dest file %1/mosquitto.log\nlog_type all\nlistener %2 127.0.0.1\n")
                   .arg(m_dir.path()).arg(m_port).toUtf8()
               + listenerLines.toUtf8());
    file.close();
    // The broker's complaint about running as root is no news in a test's output.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config});
    // Tells only that the process runs; whether it listens is found out by the probes below.
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    // Counts anew after the wait for the start, so a launch can take longer than timeoutMs in all.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(500))
            return true;
        // A broker that has exited, say over a bad configuration, ends the wait early, and its log
        // goes into the error.
        if (m_process.state() != QProcess::Running)
            break;
        QTest::qWait(100);
    }
    m_error = QStringLiteral("mosquitto did not listen on %1: %2").arg(m_port).arg(log());
    return false;
}

void MosquittoBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        // A last resort: a killed broker does not make the save that SIGTERM brings.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QStringList MosquittoBroker::retained(const QString &pattern) const
{
    // The -W 1 option ends the client after a second, so each call takes about that long. A
    // payload with line breaks comes back as several entries.
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
               QStringLiteral("-t"), pattern, QStringLiteral("--retained-only"), QStringLiteral("-W"),
               QStringLiteral("1"), QStringLiteral("-F"), QStringLiteral("%t %p")});
    sub.waitForFinished(10000);
    return QString::fromUtf8(sub.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The extra arguments come last and can add what a listener asks for, such as a user and password.
MqttSubscriber::MqttSubscriber(quint16 port, const QString &pattern, const QStringList &extra)
{
    m_process.start(QStringLiteral("mosquitto_sub"),
                    QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                QString::number(port), QStringLiteral("-t"), pattern, QStringLiteral("-F"),
                                QStringLiteral("%r %t %p")} + extra);
}

MqttSubscriber::~MqttSubscriber()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    // Collects a process that had to be killed, so that QProcess is not destroyed while it still
    // runs.
    m_process.waitForFinished(2000);
}

bool MqttSubscriber::waitStarted(int timeoutMs)
{
    // The client is subscribed once it has connected; a short pause covers the subscription.
    const bool started = m_process.waitForStarted(timeoutMs);
    QTest::qWait(300);
    // The second check catches a client that started but exited during the pause, for example
    // after a refused connection.
    return started && m_process.state() == QProcess::Running;
}

QStringList MqttSubscriber::messages()
{
    m_buffer += m_process.readAllStandardOutput();
    int end;
    // Takes whole lines only: from "0 a/b 5\n0 a" the first becomes a message and "0 a" stays in
    // the buffer until its rest arrives.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
    }
    return m_lines;
}

QStringList MqttSubscriber::messagesOn(const QString &topicEnd)
{
    QStringList found;
    for (const QString &line : messages()) {
        // Field 1 is the topic: "a/b" in "1 a/b 21.5". A topic containing a space would be cut at
        // it.
        const QString topic = line.section(QLatin1Char(' '), 1, 1);
        if (topic.endsWith(topicEnd))
            found << line;
    }
    return found;
}

// Counts from the start of the subscription, so a message received before the call is returned at
// once. occurrence starts at 1; to wait for a further message on the same topic, pass 2 and so on.
QByteArray MqttSubscriber::waitFor(const QString &topicEnd, int timeoutMs, int occurrence)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        const QStringList found = messagesOn(topicEnd);
        // Everything from field 2 on is the payload, so its own spaces are kept.
        if (found.size() >= occurrence)
            return found.at(occurrence - 1).section(QLatin1Char(' '), 2).toUtf8();
        if (deadline.hasExpired())
            return QByteArray();
        m_process.waitForReadyRead(100);
        // Lets objects living in the test's thread go on working while it waits.
        QCoreApplication::processEvents();
    }
}
