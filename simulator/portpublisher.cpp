/*
 * Names the link after the process id, so simulators running side by side each get their own.
 */
#include "portpublisher.h"

#include <unistd.h>

PortPublisher::~PortPublisher()
{
    withdraw();
}

bool PortPublisher::publish(const QString &target, QString *error)
{
    return m_link.publish(target, QStringLiteral("virma-sim-%1").arg(::getpid()), error);
}

void PortPublisher::withdraw()
{
    m_link.withdraw();
}
