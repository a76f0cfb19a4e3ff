#pragma once

#include "lineendpoint.h"

#include <QString>

// The simulator's end of the serial line: either a pseudo-terminal of its own (the
// program opens the other side, /dev/pts/N) or an existing serial device or pty.
//
// The program opens and closes its side around every exchange. On an own pty the
// simulator keeps a descriptor of that side open too, so the master never sees a
// hang-up between exchanges and the line settings (raw) survive.
class SerialEndpoint : public LineEndpoint
{
public:
    SerialEndpoint() = default;
    ~SerialEndpoint() override;
    SerialEndpoint(const SerialEndpoint &) = delete;
    SerialEndpoint &operator=(const SerialEndpoint &) = delete;

    // Opens a new pseudo-terminal; false with a message on failure.
    bool openPseudoTerminal(QString *error);
    // Opens an existing device; false with a message on failure.
    bool openDevice(const QString &path, QString *error);
    // Closes and opens the device again after a hang-up (device mode only).
    bool reopen(QString *error);
    void close();

    int fd() const override { return m_fd; }
    // An own pty waits for the program by itself; a device is opened again until it is back.
    int hangUp() override;
    bool ownsPseudoTerminal() const { return m_holdFd >= 0; }
    // The path the program opens: the pty's other side, or the device given.
    QString programSidePath() const override { return m_path; }

private:
    static bool makeRaw(int fd, QString *error);

    int m_fd = -1;       // where the simulator reads requests and writes answers
    int m_holdFd = -1;   // own pty only: the program's side, held open
    QString m_path;
};
