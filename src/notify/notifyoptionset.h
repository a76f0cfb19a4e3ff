/*
 * Defines each option once, as a member that serves for registering, for looking up its value and
 * for the help text. The owner adds options() to a QCommandLineParser, lets it parse and then
 * passes it to read(), which fills NotifyOptions through the three private readers. The object
 * itself keeps no parsed values.
 */
#pragma once

#include "notify/notifyoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// The notification options of the agent's command line and of its configuration file:
// --notify-email with the mail server's --smtp, --smtp-user, --smtp-password-file,
// --notify-from and --smtp-cafile; --notify-webhook; the hold-offs.
class NotifyOptionSet
{
public:
    // The parser knows only what is listed here, so a new member must be added to this list as
    // well.
    QList<QCommandLineOption> options() const;
    // Values by their own rules; the password file is read here, refused when others may read it.
    bool read(const QCommandLineParser &parser, NotifyOptions *options, QStringList *warnings, QString *error) const;
    QString helpText() const;

private:
    // Adds at most one channel. The addresses need a server and a sender with them; user, password
    // file and CA file may be absent.
    bool readEmail(const QCommandLineParser &parser, NotifyOptions *options, QStringList *warnings, QString *error) const;
    // Adds at most one channel, after the mail channel when both are set.
    bool readWebhook(const QCommandLineParser &parser, NotifyOptions *options, QString *error) const;
    bool readTimings(const QCommandLineParser &parser, NotifyOptions *options, QString *error) const;

    QCommandLineOption m_email{QStringLiteral("notify-email"), QStringLiteral("Кому писать об авариях: адреса через запятую (нужен --smtp)."), QStringLiteral("ADDRESSES")};
    QCommandLineOption m_smtp{QStringLiteral("smtp"), QStringLiteral("Почтовый сервер: smtp://УЗЕЛ:ПОРТ (только со STARTTLS) или smtps://УЗЕЛ:ПОРТ."), QStringLiteral("URL")};
    QCommandLineOption m_smtpUser{QStringLiteral("smtp-user"), QStringLiteral("Имя пользователя на почтовом сервере."), QStringLiteral("NAME")};
    // Takes a path, so the password itself does not stand among the arguments.
    QCommandLineOption m_smtpPassword{QStringLiteral("smtp-password-file"), QStringLiteral("Файл с паролем почтового сервера (права 600 или 640)."), QStringLiteral("FILE")};
    QCommandLineOption m_from{QStringLiteral("notify-from"), QStringLiteral("Адрес отправителя писем."), QStringLiteral("ADDRESS")};
    QCommandLineOption m_smtpCa{QStringLiteral("smtp-cafile"), QStringLiteral("Сертификат центра сертификации почтового сервера (иначе системные)."), QStringLiteral("FILE")};
    QCommandLineOption m_webhook{QStringLiteral("notify-webhook"), QStringLiteral("Адрес webhook для уведомлений (JSON POST): http(s)://…"), QStringLiteral("URL")};
    // The defaults named in this text and the next three are only words: the values come from
    // NotifyTimings, and the two must be kept in step. Fractions of a second are accepted, and 0
    // makes an incident due at once.
    QCommandLineOption m_hold{QStringLiteral("notify-hold"), QStringLiteral("Сколько секунд должна держаться авария до уведомления (по умолчанию 30)."), QStringLiteral("SECONDS")};
    QCommandLineOption m_warningHold{QStringLiteral("notify-warning-hold"), QStringLiteral("То же для предупреждений (по умолчанию 300)."), QStringLiteral("SECONDS")};
    QCommandLineOption m_linkHold{QStringLiteral("notify-link-hold"), QStringLiteral("То же для потери связи с контроллером (по умолчанию 120)."), QStringLiteral("SECONDS")};
    QCommandLineOption m_perHour{QStringLiteral("notify-per-hour"), QStringLiteral("Не больше стольких уведомлений в час на установку (по умолчанию 20)."), QStringLiteral("COUNT")};
};
