#include "helpers/publishedports.h"

#include "link/portinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

PublishedPorts::PublishedPorts()
{
    QDir().mkpath(PortInfo::publishDirectory());
}

QString PublishedPorts::publish(const QString &target, const QString &tag)
{
    const QString name = QStringLiteral("virma-sim-%1-%2").arg(tag).arg(QCoreApplication::applicationPid());
    QFile::link(target, PortInfo::publishDirectory() + QLatin1Char('/') + name);
    return name;
}

void PublishedPorts::unpublish(const QString &portName)
{
    QFile::remove(PortInfo::publishDirectory() + QLatin1Char('/') + portName);
}
