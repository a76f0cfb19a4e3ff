#pragma once

#include <QString>

// Why a serial port could not be opened, in words that tell the operator what to
// do: the port is not there, it is not this user's to open (and which group would
// make it so), or another program holds it.
class PortOpenProblem
{
public:
    enum class Kind { Unknown, Missing, Permission, Locked };

    // Looks at the device behind this path as the system sees it for this process.
    static PortOpenProblem diagnose(const QString &systemLocation);

    Kind kind() const { return m_kind; }
    // One or two sentences for the operator; for Unknown the usual word on a port
    // that did not open.
    QString text() const { return m_text; }

private:
    PortOpenProblem(Kind kind, const QString &text) : m_kind(kind), m_text(text) {}

    static PortOpenProblem permission(const QString &path, unsigned groupId, unsigned ownerId, unsigned mode);
    static PortOpenProblem locked(const QString &path);

    Kind m_kind;
    QString m_text;
};
