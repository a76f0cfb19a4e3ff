#pragma once

#include "link/publishedlink.h"

#include <QString>

// Makes an own pseudo-terminal visible to the program's port list: a link
// "virma-sim-<pid>" in the program's publish directory pointing at the pty, with the
// lock that tells the program this simulator still serves it; removed again when the
// simulator ends.
class PortPublisher
{
public:
    PortPublisher() = default;
    ~PortPublisher();
    PortPublisher(const PortPublisher &) = delete;
    PortPublisher &operator=(const PortPublisher &) = delete;

    bool publish(const QString &target, QString *error);
    void withdraw();

    QString linkPath() const { return m_link.linkPath(); }

private:
    PublishedLink m_link;
};
