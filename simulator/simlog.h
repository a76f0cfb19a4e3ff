#pragma once

#include <QString>

// The simulator's running commentary on standard error, one line per event, so that a
// person watching the exchange sees every request, every dropped frame and every fault.
namespace SimLog {

void line(const QString &text);

} // namespace SimLog
