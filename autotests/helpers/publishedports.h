#pragma once

#include <QString>
#include <QTemporaryDir>

// A runtime folder of the test's own, where ports are published the way running
// simulators publish theirs, so that tests neither see nor disturb each other's.
class PublishedPorts
{
public:
    PublishedPorts();
    ~PublishedPorts();

    bool isValid() const { return dir.isValid(); }
    // Publishes target under "virma-sim-<tag>-<pid of this test>"; returns the port name.
    QString publish(const QString &target, const QString &tag);
    void unpublish(const QString &portName);

private:
    QTemporaryDir dir;
    QByteArray previousRuntime;
};
