#pragma once

// How long the unattended side waits before it tries again what failed: the poll cycle
// stopped by a silent controller (the pause doubling up to the longest), the controller's
// settings read without a serial number fit to use, a controller of the fleet whose start
// failed, a history paused by a full disk, a read-only folder or another recorder. One
// value carries them all, so that a test shortens every one of them at once.
struct RetryPauses
{
    int restartFirstMs = 1000;
    int restartLongestMs = 60000;
    int settingsMs = 5000;
    int controllerStartMs = 30000;
    int historyMs = 30000;

    // Every pause this long.
    static RetryPauses allOf(int ms) { return RetryPauses{ms, ms, ms, ms, ms}; }
};
