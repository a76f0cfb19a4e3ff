#pragma once

// How long the worker waits on the line for the controller. The defaults are the
// controller's own; a shorter set lets a test see a silent controller quickly.
struct LinkTimings
{
    // One wait of a read or write phase.
    int waitMs = 1000;
    // One wait for the header of the answer to a firmware image, which the
    // controller writes to its flash first.
    int firmwareHeaderWaitMs = 10000;
    // Empty waits that end a phase: a silent controller costs this many.
    int waitsPerPhase = 5;
};
