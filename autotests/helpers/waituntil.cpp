/*
 * Polls every 200 ms, testing the condition before the clock, so a late success still counts.
 */
#include "helpers/waituntil.h"

#include <QDeadlineTimer>
#include <QTest>

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(200);
    }
    return true;
}
