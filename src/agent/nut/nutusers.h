#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Who may do more than read, from a file in the form of NUT's upsd.users: a [NAME]
// section per user with its password, "upsmon primary" (or secondary) for upsmon's
// LOGIN, PRIMARY and FSD, "actions = FSD" and the instant commands granted
// ("instcmds = test.battery.start", or ALL). No file, no such rights.
class NutUsers
{
public:
    struct User
    {
        QString name;
        QByteArray password;
        bool primary = false;
        bool secondary = false;
        bool forcedShutdown = false;
        bool allCommands = false;
        QSet<QByteArray> commands;
    };

    // Reads the file, refused as the broker's password file is when others may read it.
    static bool read(const QString &path, NutUsers *users, QStringList *warnings, QString *error);
    // The same over the file's text; the errors name fileName and the line, never a password.
    static bool parse(const QByteArray &text, const QString &fileName, NutUsers *users, QString *error);

    // The user of this name whose password is this one; null otherwise.
    const User *authenticate(const QString &name, const QByteArray &password) const;
    int size() const { return m_users.size(); }

private:
    QVector<User> m_users;
};
