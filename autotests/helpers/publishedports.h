#pragma once

#include "helpers/privateruntime.h"

#include <QMap>
#include <QString>

#include <memory>

class PublishedLink;

// A runtime folder of the test's own, where ports are published the way running
// simulators publish theirs (link and held lock), so that tests neither see nor
// disturb each other's.
class PublishedPorts
{
public:
    PublishedPorts();
    ~PublishedPorts();

    bool isValid() const { return runtime.isValid(); }
    // Publishes target under "virma-sim-<tag>-<pid of this test>"; returns the port name.
    QString publish(const QString &target, const QString &tag);
    void unpublish(const QString &portName);

private:
    PrivateRuntime runtime;
    QMap<QString, std::shared_ptr<PublishedLink>> links;
};
