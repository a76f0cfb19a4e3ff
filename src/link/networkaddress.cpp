#include "link/networkaddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

// Host names as the resolver takes them: labels of letters, digits and hyphens. The
// patterns end in \z, not $, which would also let a line break through at the end.
const QRegularExpression &hostNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(?=.{1,253}\\z)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?\\z"));
    return pattern;
}

// Digits and dots only are meant as an IPv4 address, which must then be four whole parts.
bool badIpv4(const QString &host)
{
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+\\z"));
    static const QRegularExpression fourParts(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}\\z"));
    if (!digitsAndDots.match(host).hasMatch())
        return false;
    return !fourParts.match(host).hasMatch() || QHostAddress(host).protocol() != QAbstractSocket::IPv4Protocol;
}

// An IPv6 address as a URL writes it: hex digits, colons and the dots of an IPv4 tail.
// The system's reader is laxer (blanks, anything after a zero byte, a %zone), and what it
// let through would be kept, shown and written back as typed.
bool ipv6Literal(const QString &host)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f:.]+\\z"));
    return pattern.match(host).hasMatch() && QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

bool NetworkAddress::looksLikeNetwork(const QString &text)
{
    return text.trimmed().startsWith(scheme(), Qt::CaseInsensitive);
}

NetworkAddress NetworkAddress::invalid(const QString &reason)
{
    NetworkAddress address;
    address.m_error = reason;
    return address;
}

bool NetworkAddress::validHostName(const QString &host)
{
    return hostNamePattern().match(host).hasMatch();
}

NetworkAddress NetworkAddress::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!looksLikeNetwork(trimmed))
        return invalid(QStringLiteral("Адрес должен начинаться с tcp://"));
    const QString rest = trimmed.mid(scheme().size());
    QString host;
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return invalid(QStringLiteral("Не закрыта скобка адреса IPv6."));
        host = rest.mid(1, close - 1);
        if (!ipv6Literal(host))
            return invalid(QStringLiteral("В скобках должен стоять адрес IPv6."));
        if (rest.mid(close + 1, 1) != QLatin1String(":"))
            return invalid(QStringLiteral("Не указан порт: tcp://УЗЕЛ:ПОРТ."));
        portText = rest.mid(close + 2);
    } else {
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return invalid(QStringLiteral("Не указан порт: tcp://УЗЕЛ:ПОРТ."));
        host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (host.contains(QLatin1Char(':')))
            return invalid(QStringLiteral("Адрес IPv6 пишется в квадратных скобках."));
        if (badIpv4(host))
            return invalid(QStringLiteral("Недопустимый адрес IPv4."));
        if (host.isEmpty() || !validHostName(host))
            return invalid(QStringLiteral("Недопустимое имя узла."));
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok, 10);
    if (!ok || portText.startsWith(QLatin1Char('+')) || port < 1 || port > 65535)
        return invalid(QStringLiteral("Порт должен быть числом от 1 до 65535."));
    NetworkAddress address;
    address.m_host = host.toLower();
    address.m_port = quint16(port);
    return address;
}

QString NetworkAddress::toString() const
{
    if (!isValid())
        return QString();
    const bool ipv6 = QHostAddress(m_host).protocol() == QAbstractSocket::IPv6Protocol;
    const QString host = ipv6 ? QLatin1Char('[') + m_host + QLatin1Char(']') : m_host;
    return scheme() + host + QLatin1Char(':') + QString::number(m_port);
}
