#pragma once

#include "agent/nut/nutoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

// The NUT server's options of the agent's command line and of its configuration file:
// --nut, --nut-name, --nut-low-runtime, --nut-users, --nut-cert and --nut-key.
class NutOptionSet
{
public:
    QList<QCommandLineOption> options() const;
    // Values by their own rules.
    bool read(const QCommandLineParser &parser, NutOptions *options, QString *error) const;
    // The options taken together: the others only with --nut, an address beyond loopback only with a certificate.
    bool checkTogether(const QCommandLineParser &parser, const NutOptions &options, QString *error) const;
    // --nut-name belongs to an agent of one controller; the fleet's are named by their sections.
    bool isNameSet(const QCommandLineParser &parser) const { return parser.isSet(m_name); }
    QString helpText() const;

    // The ups name rule: 1 to 64 Latin letters, digits, '.', '_' and '-', as NUT's clients take them.
    static bool isValidName(const QString &name);

private:
    bool readAddress(const QString &text, NutOptions *options, QString *error) const;

    QCommandLineOption m_nut{QStringLiteral("nut"), QStringLiteral("Сервер Network UPS Tools (upsc, upsmon): АДРЕС:ПОРТ, АДРЕС или ПОРТ; по умолчанию 127.0.0.1 и порт 3493 (0 — любой свободный)."), QStringLiteral("ADDR")};
    QCommandLineOption m_name{QStringLiteral("nut-name"), QStringLiteral("Имя ИБП для клиентов NUT (по умолчанию заводской номер контроллера)."), QStringLiteral("NAME")};
    QCommandLineOption m_lowRuntime{QStringLiteral("nut-low-runtime"), QStringLiteral("Время резерва, ниже которого батарея на исходе (LB), в секундах, от 0 до 86400 (по умолчанию 300)."), QStringLiteral("SECONDS")};
    QCommandLineOption m_users{QStringLiteral("nut-users"), QStringLiteral("Файл пользователей NUT в виде upsd.users (права 600 или 640): upsmon primary, actions = FSD, instcmds."), QStringLiteral("FILE")};
    QCommandLineOption m_cert{QStringLiteral("nut-cert"), QStringLiteral("Сертификат сервера NUT для STARTTLS (нужен, если сервер слушает не только 127.0.0.1/::1)."), QStringLiteral("FILE")};
    QCommandLineOption m_key{QStringLiteral("nut-key"), QStringLiteral("Закрытый ключ к --nut-cert (права 600 или 640)."), QStringLiteral("FILE")};
};
