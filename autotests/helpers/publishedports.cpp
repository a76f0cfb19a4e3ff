/*
 * Publishes links to ports in a private runtime folder and holds each in a map under its port name
 * until it is unpublished or the object goes.
 */
#include "helpers/publishedports.h"

#include "link/publishedlink.h"
#include "link/publishfolder.h"

#include <QCoreApplication>

// The runtime member is built before this body, so XDG_RUNTIME_DIR already points at the private
// folder.
PublishedPorts::PublishedPorts()
{
    QString error;
    if (!PublishFolder::make(&error))
        qWarning("publish folder: %s", qPrintable(error));
}

PublishedPorts::~PublishedPorts() = default;

QString PublishedPorts::publish(const QString &target, const QString &tag)
{
    const QString name = QStringLiteral("virma-sim-%1-%2").arg(tag).arg(QCoreApplication::applicationPid());
    auto link = std::make_shared<PublishedLink>();
    QString error;
    if (!link->publish(target, name, &error))
        qWarning("publish %s: %s", qPrintable(name), qPrintable(error));
    // The same tag gives the same name and replaces the earlier link.
    links.insert(name, link);
    return name;
}

void PublishedPorts::unpublish(const QString &portName)
{
    links.remove(portName);
}
