#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QSslSocket;

// A mail server on a loopback port that speaks just enough SMTP for a client that insists
// on STARTTLS and a PLAIN login: it keeps each mail with the login it came with.
class SmtpSink : public QTcpServer
{
    Q_OBJECT

public:
    struct Mail
    {
        QString login;
        QByteArray text;
        bool encrypted = false;
    };

    // The certificate and key (PEM) it shows after STARTTLS.
    SmtpSink(const QSslCertificate &certificate, const QSslKey &key, QObject *parent = nullptr);
    bool start(quint16 port = 0);
    QList<Mail> mails() const { return m_mails; }
    // The subject lines of the mails, decoded from their UTF-8 words.
    QStringList subjects() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Session
    {
        QByteArray buffer;
        bool inData = false;
        bool awaitingLogin = false;
        QString login;
        QByteArray data;
    };

    void take(QSslSocket *socket);
    void answer(QSslSocket *socket, Session &session, const QByteArray &line);

    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QSslSocket *, Session> m_sessions;
    QList<Mail> m_mails;
};
