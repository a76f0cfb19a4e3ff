#pragma once

#include "agent/nut/nutplants.h"
#include "agent/nut/nutusers.h"
#include "agent/plantpublisher.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// One NUT client's conversation, without the socket: each request's words in, the
// answer's lines out, the errors by the names NUT's clients know (ERR UNKNOWN-UPS,
// ERR DATA-STALE, ...). It remembers what the client told it of itself (USERNAME,
// PASSWORD, LOGIN) and undoes its LOGIN when it ends.
class NutSession
{
public:
    struct Answer
    {
        QByteArray text;
        // After the text: start TLS on the connection, or close it.
        enum class Then { Nothing, StartTls, Close } then = Then::Nothing;
        // What the agent's log should say of the request (a forced shutdown, an instant command).
        QString note;
    };
    struct Peer
    {
        QByteArray address;
        bool loopback = true;
        // The server has a certificate to offer for STARTTLS.
        bool tlsOffered = false;
    };
    using CommandSender = std::function<bool(const QByteArray &upsName, PlantCommand command)>;

    NutSession(NutPlants *plants, const NutUsers *users, Peer peer, CommandSender sender);
    ~NutSession();
    NutSession(const NutSession &) = delete;
    NutSession &operator=(const NutSession &) = delete;

    Answer answer(const QList<QByteArray> &words);
    // Answers for lines the parser refused.
    static QByteArray error(const char *name);
    void setTlsActive() { m_tlsActive = true; }

private:
    Answer get(const QList<QByteArray> &words) const;
    Answer list(const QList<QByteArray> &words) const;
    QByteArray getVariable(const NutPlants::Plant &plant, const QList<QByteArray> &words) const;
    QByteArray listVariables(const NutPlants::Plant &plant) const;
    QByteArray listCommands(const NutPlants::Plant &plant) const;
    QByteArray listClients(const NutPlants::Plant &plant) const;
    Answer username(const QList<QByteArray> &words);
    Answer password(const QList<QByteArray> &words);
    Answer login(const QList<QByteArray> &words);
    Answer primary(const QList<QByteArray> &words) const;
    Answer forcedShutdown(const QList<QByteArray> &words);
    Answer instantCommand(const QList<QByteArray> &words) const;
    Answer setVariable(const QList<QByteArray> &words) const;
    Answer startTls();
    // The ups the request names, or the error to answer (UNKNOWN-UPS, DATA-STALE).
    const NutPlants::Plant *plantOf(const QByteArray &name, bool needsData, QByteArray *error) const;
    const NutUsers::User *user() const;

    NutPlants *m_plants;
    const NutUsers *m_users;
    Peer m_peer;
    CommandSender m_sender;
    QString m_username;
    QByteArray m_password;
    bool m_passwordSet = false;
    QByteArray m_loggedInTo;
    bool m_tlsActive = false;
};
