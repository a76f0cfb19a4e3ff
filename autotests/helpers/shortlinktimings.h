#pragma once

#include "link/linktimings.h"

// Waits short enough that a silent controller is given up on within a second a
// phase, and still wide enough for a simulator on a loaded machine to answer.
inline LinkTimings shortLinkTimings()
{
    LinkTimings timings;
    timings.waitMs = 200;
    timings.firmwareHeaderWaitMs = 400;
    return timings;
}
