#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A runtime folder of the test's own for as long as this object lives:
// XDG_RUNTIME_DIR points at it, so the simulators a test starts publish their
// ports there and parallel tests neither see nor disturb each other's. The
// earlier value comes back at the end.
class PrivateRuntime
{
public:
    PrivateRuntime();
    ~PrivateRuntime();
    PrivateRuntime(const PrivateRuntime &) = delete;
    PrivateRuntime &operator=(const PrivateRuntime &) = delete;

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious;
};
