/*
 * Keeps one process-wide atomic count; relaxed order suffices because it guards no other data.
 */
#include "documents/documentparses.h"

#include <atomic>

namespace {

std::atomic<qint64> parses{0};

} // namespace

void DocumentParses::note()
{
    parses.fetch_add(1, std::memory_order_relaxed);
}

qint64 DocumentParses::count()
{
    return parses.load(std::memory_order_relaxed);
}
