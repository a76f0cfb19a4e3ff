#pragma once

#include <QString>

// The folder in which simulated controllers publish their pseudo-terminals for the
// port list, and the rules both sides keep: each publisher puts a link to its
// terminal there and, next to it, a lock file that it holds locked for as long as
// it serves. Another local user must not be able to plant ports in it, so the
// folder counts only when it is this user's own and nobody else may write to it.
class PublishFolder
{
public:
    // $XDG_RUNTIME_DIR/zarion-monitor/ports, or <temp>/zarion-runtime-<uid>/... when
    // the system gives no runtime folder.
    static QString path();

    // True when the folder and each folder above it up to the runtime folder are real
    // folders (no links) owned by this user that no one else may write to.
    static bool isTrusted();

    // Creates the missing folders with mode 0700 and closes our own existing ones to
    // others; false with the reason when the folder cannot be made trustworthy.
    static bool make(QString *error);

    // The lock file of a published link.
    static QString lockPath(const QString &linkPath);

    // True when the link is this user's, points at a character device and its
    // publisher still holds the lock: a publisher that is gone, even one whose
    // process number now belongs to another process, no longer serves it.
    static bool servesPort(const QString &linkPath);
};
