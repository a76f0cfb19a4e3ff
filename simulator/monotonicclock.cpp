/*
 * Keeps one timer for all callers, started by the first call.
 */
#include "monotonicclock.h"

#include <QElapsedTimer>

qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}
