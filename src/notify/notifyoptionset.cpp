/*
 * Turns the parsed options into channels and timings, checking the values on the way. read() runs
 * the mail, webhook and timing parts in that order and stops at the first that fails, with the
 * reason in error. By then options may be partly filled, for example with the mail channel when
 * the webhook is refused, so use it only after true.
 */
#include "notify/notifyoptionset.h"

#include "documents/passwordfile.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// An option that is not set leaves *ms as it came, so the default stays in force. Otherwise the
// value is rounded to the nearest millisecond: 1.5 gives 1500 and 0.0006 gives 1.
bool readSeconds(const QCommandLineParser &parser, const QCommandLineOption &option, qint64 *ms, QString *error)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const double seconds = parser.value(option).toDouble(&ok);
    // The negated range also refuses NaN, for which both comparisons are false.
    if (!ok || !(seconds >= 0 && seconds <= 86400)) {
        *error = QStringLiteral("--%1: от 0 до 86400 секунд.").arg(option.names().first());
        return false;
    }
    *ms = qint64(seconds * 1000 + 0.5);
    return true;
}

// A URL of one of these schemes, with a host and no user or password in it.
bool serverUrl(const QString &text, const QStringList &schemes, QString *error, const QString &what)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !schemes.contains(url.scheme()) || !url.userInfo().isEmpty()) {
        *error = QStringLiteral("%1 «%2» не понят: нужен %3://УЗЕЛ[:ПОРТ]…, без имени и пароля в адресе.")
                     .arg(what, text, schemes.join(QStringLiteral("://… или ")));
        return false;
    }
    return true;
}

} // namespace

QList<QCommandLineOption> NotifyOptionSet::options() const
{
    return {m_email, m_smtp, m_smtpUser, m_smtpPassword, m_from, m_smtpCa, m_webhook, m_hold, m_warningHold, m_linkHold, m_perHour};
}

bool NotifyOptionSet::read(const QCommandLineParser &parser, NotifyOptions *options, QStringList *warnings, QString *error) const
{
    return readEmail(parser, options, warnings, error) && readWebhook(parser, options, error) && readTimings(parser, options, error);
}

bool NotifyOptionSet::readEmail(const QCommandLineParser &parser, NotifyOptions *options, QStringList *warnings, QString *error) const
{
    const bool serverGiven = parser.isSet(m_smtp) || parser.isSet(m_smtpUser) || parser.isSet(m_smtpPassword)
                             || parser.isSet(m_from) || parser.isSet(m_smtpCa);
    if (!parser.isSet(m_email)) {
        // Server settings without addressees are an error; with neither there is simply no mail
        // channel.
        if (serverGiven) {
            *error = QStringLiteral("--smtp и его параметры нужны только вместе с --notify-email.");
            return false;
        }
        return true;
    }
    NotifyChannel mail;
    mail.kind = NotifyChannel::Email;
    // Empty parts are dropped and blanks trimmed: "A, B," gives A and B.
    for (const QString &address : parser.value(m_email).split(QLatin1Char(','), Qt::SkipEmptyParts))
        mail.to << address.trimmed();
    mail.url = parser.value(m_smtp);
    mail.from = parser.value(m_from);
    mail.user = parser.value(m_smtpUser);
    mail.caFile = parser.value(m_smtpCa);
    // One @ with text on both sides and no blank, comma or angle bracket inside, because
    // deliverMail wraps each address in <> and mailText joins them with commas.
    static const QRegularExpression address(QStringLiteral("^[^\\s<>,@]+@[^\\s<>,@]+$"));
    // The sender passes the same check, so a missing --notify-from is refused here as an empty
    // address.
    for (const QString &to : mail.to + QStringList{mail.from}) {
        if (!address.match(to).hasMatch()) {
            *error = QStringLiteral("Адрес «%1» не годится для почты (--notify-email, --notify-from).").arg(to);
            return false;
        }
    }
    // A missing --smtp arrives as an empty URL and is refused for want of a host.
    if (!serverUrl(mail.url, {QStringLiteral("smtp"), QStringLiteral("smtps")}, error, QStringLiteral("Почтовый сервер (--smtp)")))
        return false;
    // The file is read last, once the checks that need no file have passed.
    if (parser.isSet(m_smtpPassword) && !PasswordFile::read(parser.value(m_smtpPassword), &mail.password, warnings, error))
        return false;
    options->channels.append(mail);
    return true;
}

bool NotifyOptionSet::readWebhook(const QCommandLineParser &parser, NotifyOptions *options, QString *error) const
{
    if (!parser.isSet(m_webhook))
        return true;
    NotifyChannel hook;
    hook.kind = NotifyChannel::Webhook;
    hook.url = parser.value(m_webhook);
    if (!serverUrl(hook.url, {QStringLiteral("http"), QStringLiteral("https")}, error, QStringLiteral("Адрес webhook")))
        return false;
    options->channels.append(hook);
    return true;
}

bool NotifyOptionSet::readTimings(const QCommandLineParser &parser, NotifyOptions *options, QString *error) const
{
    NotifyTimings &t = options->timings;
    if (!readSeconds(parser, m_hold, &t.criticalHoldMs, error) || !readSeconds(parser, m_warningHold, &t.warningHoldMs, error)
        || !readSeconds(parser, m_linkHold, &t.linkHoldMs, error))
        return false;
    if (parser.isSet(m_perHour)) {
        bool ok = false;
        // Stored before it is checked: text that is not a number leaves 0 here, and the range
        // check then returns false.
        t.messagesPerHour = parser.value(m_perHour).toInt(&ok);
        if (!ok || t.messagesPerHour < 1 || t.messagesPerHour > 1000) {
            *error = QStringLiteral("--notify-per-hour: от 1 до 1000.");
            return false;
        }
    }
    return true;
}

// Follows the order of options(), so an option added there shows up in the help too.
QString NotifyOptionSet::helpText() const
{
    QString text;
    for (const QCommandLineOption &option : options())
        text += QStringLiteral("  --%1 %2\n      %3\n").arg(option.names().first(), option.valueName(), option.description());
    return text;
}
