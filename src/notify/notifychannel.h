#pragma once

#include <QString>
#include <QStringList>

// Where messages go: a mail server (SMTP with STARTTLS, or SMTPS, and a login) and the
// people to write to, or a webhook that takes a JSON POST.
struct NotifyChannel
{
    enum Kind { Email, Webhook };

    Kind kind = Webhook;
    // smtp://HOST:PORT (STARTTLS is required), smtps://HOST:PORT, or the webhook's http(s) URL.
    QString url;
    QString from;
    QStringList to;
    QString user;
    QString password;
    // The server's CA certificate; empty: the system's.
    QString caFile;

    // For the log: the kind and the server, never a secret.
    QString describe() const;
};
