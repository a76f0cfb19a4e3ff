/*
 * Turns the NUT options of a parsed command line into NutOptions, with an error text for the
 * operator when a value is refused. read() judges each value alone and readAddress() takes the
 * address apart. checkTogether() then looks at the combination, so it needs the options as read()
 * has filled them. Options that are not given leave the address, port, name and low runtime as the
 * caller had them.
 */
#include "agent/nut/nutoptionset.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

constexpr int kLongestLowRuntime = 86400;

// Zero passes, as it asks for a free port. toUInt() would take a leading plus sign, hence the test
// for it. *port is left alone on failure, so readAddress() can try a text as a port first.
bool isPortNumber(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535 || text.startsWith(QLatin1Char('+')))
        return false;
    *port = quint16(value);
    return true;
}

}  // namespace

QList<QCommandLineOption> NutOptionSet::options() const
{
    return {m_nut, m_name, m_lowRuntime, m_users, m_cert, m_key};
}

bool NutOptionSet::isValidName(const QString &name)
{
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    return rule.match(name).hasMatch();
}

bool NutOptionSet::readAddress(const QString &text, NutOptions *options, QString *error) const
{
    const QString wrong = QStringLiteral("Адрес сервера NUT «%1» не понят: нужен АДРЕС:ПОРТ, АДРЕС или ПОРТ, "
                                         "например 127.0.0.1:3493.").arg(text);
    options->enabled = true;
    if (isPortNumber(text, &options->port))
        return true;
    QString host = text;
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    const bool bracketed = text.startsWith(QLatin1Char('['));
    // A bare IPv6 address has colons of its own and no port.
    if (colon >= 0 && (bracketed || text.indexOf(QLatin1Char(':')) == colon)) {
        if (!isPortNumber(text.mid(colon + 1), &options->port)) {
            *error = wrong;
            return false;
        }
        host = text.left(colon);
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // QHostAddress reads numeric addresses and looks no names up, so "localhost" is refused here.
    if (!host.isEmpty() && QHostAddress(host).isNull()) {
        *error = wrong;
        return false;
    }
    if (!host.isEmpty())
        options->host = host;
    return true;
}

bool NutOptionSet::checkTogether(const QCommandLineParser &parser, const NutOptions &options, QString *error) const
{
    const bool extras = parser.isSet(m_name) || parser.isSet(m_lowRuntime) || parser.isSet(m_users)
                        || parser.isSet(m_cert) || parser.isSet(m_key);
    if (extras && !options.enabled) {
        *error = QStringLiteral("--nut-name, --nut-low-runtime, --nut-users, --nut-cert и --nut-key нужны только с --nut.");
        return false;
    }
    // Unequal emptiness means that one of the two was given without the other.
    if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
        *error = QStringLiteral("--nut-cert и --nut-key задаются только вместе.");
        return false;
    }
    if (options.enabled && !QHostAddress(options.host).isLoopback() && options.certFile.isEmpty()) {
        *error = QStringLiteral("Сервер NUT на адресе «%1» виден не только с этого компьютера: нужен сертификат "
                                "для STARTTLS (--nut-cert и --nut-key), иначе слушайте 127.0.0.1 или ::1.")
                     .arg(options.host);
        return false;
    }
    return true;
}

bool NutOptionSet::read(const QCommandLineParser &parser, NutOptions *options, QString *error) const
{
    if (parser.isSet(m_nut) && !readAddress(parser.value(m_nut), options, error))
        return false;
    if (parser.isSet(m_name)) {
        options->name = parser.value(m_name);
        if (!isValidName(options->name)) {
            *error = QStringLiteral("Имя ИБП «%1» (--nut-name) не годится: от 1 до 64 латинских букв, цифр, «.», «_» "
                                    "и «-», в начале буква или цифра.").arg(options->name);
            return false;
        }
    }
    if (parser.isSet(m_lowRuntime)) {
        bool ok = false;
        const double seconds = parser.value(m_lowRuntime).toDouble(&ok);
        if (!ok || !(seconds >= 0 && seconds <= kLongestLowRuntime)) {
            *error = QStringLiteral("--nut-low-runtime: от 0 до %1 секунд.").arg(kLongestLowRuntime);
            return false;
        }
        // Rounds to the nearest second: 299.5 becomes 300 and 0.4 becomes 0.
        options->lowRuntimeSeconds = int(seconds + 0.5);
    }
    // Unlike the values above, these three are overwritten even when not given: value() is then
    // empty, which stands for no file.
    options->usersFile = parser.value(m_users);
    options->certFile = parser.value(m_cert);
    options->keyFile = parser.value(m_key);
    return true;
}

QString NutOptionSet::helpText() const
{
    QString text;
    for (const QCommandLineOption &option : options())
        text += QStringLiteral("  --%1 %2\n      %3\n").arg(option.names().first(), option.valueName(), option.description());
    return text;
}
