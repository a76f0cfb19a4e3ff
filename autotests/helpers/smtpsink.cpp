/*
 * Plays the server side of an SMTP conversation and keeps what arrives. Each accepted connection
 * gets a TLS-capable socket and its own Session; take() cuts incoming bytes into CRLF lines and
 * answer() replies to each by the session's state. A client must send STARTTLS before AUTH and
 * AUTH before MAIL, and a finished mail is stored with the login and encryption state of its
 * connection.
 */
#include "helpers/smtpsink.h"

#include <QSslSocket>

SmtpSink::SmtpSink(const QSslCertificate &certificate, const QSslKey &key, QObject *parent)
    : QTcpServer(parent)
    , m_certificate(certificate)
    , m_key(key)
{
}

// With port 0 the system picks a free port, which serverPort() then tells.
bool SmtpSink::start(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

QStringList SmtpSink::subjects() const
{
    QStringList subjects;
    for (const Mail &mail : m_mails) {
        for (const QByteArray &line : mail.text.split('\n')) {
            if (!line.startsWith("Subject: =?UTF-8?B?"))
                continue;
            // The prefix is 19 characters long, and the last two of the trimmed rest are the
            // closing "?=", so "=?UTF-8?B?SGk=?=" leaves "SGk=", which decodes to "Hi".
            const QByteArray word = line.mid(19).trimmed();
            subjects << QString::fromUtf8(QByteArray::fromBase64(word.left(word.size() - 2)));
        }
    }
    return subjects;
}

void SmtpSink::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // The session must exist before any data is read, and the greeting below comes first because
    // an SMTP client waits for the server to speak.
    m_sessions.insert(socket, Session());
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { take(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_sessions.remove(socket);
        socket->deleteLater();
    });
    socket->write("220 sink ESMTP\r\n");
}

void SmtpSink::take(QSslSocket *socket)
{
    Session &session = m_sessions[socket];
    session.buffer += socket->readAll();
    int end;
    // A read may end in the middle of a line or hold several; an unfinished line stays in the
    // buffer for the next one.
    while ((end = session.buffer.indexOf("\r\n")) >= 0) {
        const QByteArray line = session.buffer.left(end);
        session.buffer.remove(0, end + 2);
        answer(socket, session, line);
    }
}

void SmtpSink::answer(QSslSocket *socket, Session &session, const QByteArray &line)
{
    // A login or mail text is no command, so both states are handled before the verb is looked at.
    if (session.awaitingLogin) {
        session.awaitingLogin = false;
        // A PLAIN login is identity, user and password parted by NUL: "\0ann\0pw" is kept as
        // "ann:pw".
        const QList<QByteArray> parts = QByteArray::fromBase64(line).split('\0');
        session.login = QString::fromUtf8(parts.value(1)) + QLatin1Char(':') + QString::fromUtf8(parts.value(2));
        socket->write("235 welcome\r\n");
        return;
    }
    if (session.inData) {
        if (line == ".") {
            session.inData = false;
            m_mails.append(Mail{session.login, session.data, socket->isEncrypted()});
            session.data.clear();
            socket->write("250 kept\r\n");
        } else {
            // The client doubles a leading dot so that a lone "." can end the mail; one is taken
            // off again here.
            session.data += (line.startsWith("..") ? line.mid(1) : line) + "\n";
        }
        return;
    }
    const QList<QByteArray> words = line.split(' ');
    const QByteArray verb = words.value(0).toUpper();
    if (verb == "EHLO" || verb == "HELO") {
        socket->write(socket->isEncrypted() ? "250-sink\r\n250 AUTH PLAIN\r\n" : "250-sink\r\n250 STARTTLS\r\n");
    } else if (verb == "STARTTLS") {
        socket->write("220 go ahead\r\n");
        // The go-ahead has to leave in plain text before the TLS handshake starts.
        socket->flush();
        socket->startServerEncryption();
    } else if (verb == "AUTH" && socket->isEncrypted() && words.size() == 2) {
        // "AUTH PLAIN" without the login asks for it on the next line; with a third word the login
        // is already there.
        session.awaitingLogin = true;
        socket->write("334 \r\n");
    } else if (verb == "AUTH" && socket->isEncrypted()) {
        const QList<QByteArray> parts = QByteArray::fromBase64(words.value(2)).split('\0');
        session.login = QString::fromUtf8(parts.value(1)) + QLatin1Char(':') + QString::fromUtf8(parts.value(2));
        socket->write("235 welcome\r\n");
    } else if (verb == "MAIL" || verb == "RCPT") {
        socket->write(session.login.isEmpty() ? "530 log in first\r\n" : "250 ok\r\n");
    } else if (verb == "DATA") {
        session.inData = true;
        socket->write("354 go on\r\n");
    } else if (verb == "QUIT") {
        socket->write("221 bye\r\n");
        socket->disconnectFromHost();
    } else {
        socket->write("502 not here\r\n");
    }
}
