#pragma once

#include <functional>

// Waits, turning the event loop, until condition holds or timeoutMs have passed by the
// clock; true when it held. QTRY counts only its own pauses, not the time a slow
// condition takes (a broker read, a process run), so on a loaded machine its limit
// would stretch; this one does not.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000);
