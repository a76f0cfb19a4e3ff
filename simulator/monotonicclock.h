#pragma once

#include <QtGlobal>

// Milliseconds since the simulator's first look at the clock, never going back: the
// pace of every line and the faults' delays are measured on it.
qint64 monotonicMs();
