#include "link/portinfo.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// A simulator names its link "virma-sim-<pid>"; a link left by one that was
// killed must not be offered, nor one whose terminal has gone.
bool publisherAlive(const QString &name)
{
    const int dash = name.lastIndexOf(QLatin1Char('-'));
    bool ok = false;
    const qint64 pid = name.mid(dash + 1).toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QList<PortInfo> publishedSimulators()
{
    QList<PortInfo> result;
    const QDir dir(PortInfo::publishDirectory());
    const QFileInfoList links = dir.entryInfoList(QStringList{QStringLiteral("virma-sim-*")},
                                                  QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo &link : links) {
        if (!link.isSymLink())
            continue;
        const bool valid = QFileInfo::exists(link.symLinkTarget()) && publisherAlive(link.fileName());
        result.append(PortInfo(link.fileName(), PortInfo::simulatorDescription(),
                               link.absoluteFilePath(), valid));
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
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath() + QStringLiteral("/zarion-runtime-%1").arg(
#ifdef Q_OS_UNIX
            static_cast<qulonglong>(::getuid())
#else
            0
#endif
        );
    return base + QStringLiteral("/zarion-monitor/ports");
}

QString PortInfo::simulatorDescription()
{
    return QStringLiteral("Имитатор ВИРМА-В");
}
