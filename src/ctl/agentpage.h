#pragma once

#include "ctl/jobresult.h"

#include <QByteArray>
#include <QString>

// The metrics page of the agent that polls the controller, fetched over HTTP for a check
// that cannot take the line itself: read only up to a bound, given up after a time.
class AgentPage
{
public:
    // The largest page read: an agent of a thousand controllers serves some megabytes.
    static constexpr qint64 kLargestPage = 32 * 1024 * 1024;

    // http:// or https:// only; a URL without a path asks for /metrics. A failure says
    // why in the operator's words (not reached, no answer in time, an HTTP error, too large).
    static JobResult fetch(const QString &url, int timeoutMs, QByteArray *page, qint64 largest = kLargestPage);
};
