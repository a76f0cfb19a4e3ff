#include "link/portlookup.h"

#include "link/networkaddress.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Pseudo-terminals and some adapters are serial devices that the system's
// port list leaves out; a character device is what a serial port is.
bool isCharacterDevice(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
#else
    Q_UNUSED(path);
    return false;
#endif
}

QString deviceBehind(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

PortInfo findPort(const QString &wanted, const QList<PortInfo> &listed)
{
    if (wanted.isEmpty())
        return PortInfo();
    if (NetworkAddress::looksLikeNetwork(wanted)) {
        const NetworkAddress address = NetworkAddress::parse(wanted);
        return address.isValid() ? PortInfo::network(address) : PortInfo();
    }
    for (const PortInfo &port : listed)
        if (port.isValid() && (port.portName() == wanted || port.systemLocation() == wanted))
            return port;
    if (!isCharacterDevice(wanted))
        return PortInfo();
    // A device the list shows under another path (a simulator's link) keeps its listed name.
    const QString device = deviceBehind(wanted);
    for (const PortInfo &port : listed)
        if (port.isValid() && deviceBehind(port.systemLocation()) == device)
            return port;
    return PortInfo(QFileInfo(wanted).fileName(), QString(), QFileInfo(wanted).absoluteFilePath(), true);
}

PortInfo findPort(const QString &wanted)
{
    return findPort(wanted, PortInfo::availablePorts());
}
