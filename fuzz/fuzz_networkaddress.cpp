// Arbitrary text as the network address the operator types or a remembered one read
// back: tcp://HOST:PORT. An address taken must read again to itself from the form the
// program keeps, and Qt's own URL parser, read strictly, must find the same host and
// port in that form; a refused one carries its reason and nothing else.

#include "link/networkaddress.h"

#include <QHostAddress>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The host as Qt's URL parser holds it is the same host: the same address when it is
// one, otherwise the same name.
bool sameHost(const QString &ours, const QString &qts)
{
    const QHostAddress address(ours);
    if (!address.isNull())
        return QHostAddress(qts) == address;
    return qts == ours;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const NetworkAddress address = NetworkAddress::parse(text);
    if (!address.isValid()) {
        require(!address.error().isEmpty());
        require(address.toString().isEmpty());
        return 0;
    }
    require(address.error().isEmpty());
    require(address.port() != 0);
    require(NetworkAddress::looksLikeNetwork(text));

    const QString kept = address.toString();
    const NetworkAddress again = NetworkAddress::parse(kept);
    require(again.isValid());
    require(again.host() == address.host() && again.port() == address.port());
    require(again.toString() == kept);

    const QUrl url(kept, QUrl::StrictMode);
    require(url.isValid());
    require(url.scheme() == QLatin1String("tcp"));
    require(url.port() == int(address.port()));
    require(sameHost(address.host(), url.host()));
    return 0;
}
