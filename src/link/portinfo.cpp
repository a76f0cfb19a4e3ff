#include "link/portinfo.h"

#include "link/networkaddress.h"
#include "link/publishfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

#ifdef Q_OS_UNIX
// Only a folder of the user's own is read: another local user must not be able to
// plant a port that the dialog would choose by itself. A link whose publisher is gone,
// or that points at anything but a terminal, is listed as invalid and not offered.
QList<PortInfo> publishedSimulators()
{
    QList<PortInfo> result;
    if (!PublishFolder::isTrusted())
        return result;
    const QDir dir(PublishFolder::path());
    const QFileInfoList links = dir.entryInfoList(QStringList{QStringLiteral("virma-sim-*")},
                                                  QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo &link : links) {
        if (!link.isSymLink())
            continue;
        result.append(PortInfo(link.fileName(), PortInfo::simulatorDescription(), link.absoluteFilePath(),
                               PublishFolder::servesPort(link.absoluteFilePath())));
    }
    return result;
}
#endif

} // namespace

PortInfo::PortInfo(const QString &portName, const QString &description,
                   const QString &systemLocation, bool valid)
    : m_portName(portName), m_description(description), m_systemLocation(systemLocation),
      m_valid(valid)
{
}

PortInfo::PortInfo(const QSerialPortInfo &info)
    : PortInfo(info.portName(), info.description(), info.systemLocation(), !info.isNull())
{
}

QList<PortInfo> PortInfo::availablePorts()
{
    QList<PortInfo> ports;
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : system)
        ports.append(PortInfo(info));
#ifdef Q_OS_UNIX
    ports.append(publishedSimulators());
#endif
    return ports;
}

QString PortInfo::publishDirectory()
{
    return PublishFolder::path();
}

QString PortInfo::simulatorDescription()
{
    return QStringLiteral("Имитатор ВИРМА-В");
}

PortInfo PortInfo::network(const NetworkAddress &address)
{
    return PortInfo(address.toString(), networkDescription(), address.toString(), address.isValid());
}

QString PortInfo::networkDescription()
{
    return QStringLiteral("Сетевой порт");
}

bool PortInfo::isNetwork() const
{
    return NetworkAddress::looksLikeNetwork(m_systemLocation);
}
