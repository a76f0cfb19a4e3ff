#pragma once

#include <QByteArray>

// The folders of the user's desktop session (settings, data, cache, runtime) that a
// test program sees: fresh ones of its own under the temporary folder, pointed at
// before main() runs, so that no test reads or writes the tester's settings, whether
// CTest runs it or the tester does by hand. They go again when the program ends.
class PrivateFolders
{
public:
    PrivateFolders();
    ~PrivateFolders();
    PrivateFolders(const PrivateFolders &) = delete;
    PrivateFolders &operator=(const PrivateFolders &) = delete;

    const QByteArray &root() const { return base; }

private:
    void point(const char *variable, const char *folder, unsigned mode);

    QByteArray base;
};
