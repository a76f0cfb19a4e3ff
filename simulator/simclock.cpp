/*
 * Computes both clocks on demand from one steady clock: real seconds since an anchor, times the
 * speed.
 */
#include "simclock.h"

#include <QDateTime>

// A speed of zero or less counts as 1. The zone is held in units of 900 seconds: UTC+3 is 10800,
// so 12.
SimClock::SimClock(double speed)
    : m_speed(speed > 0 ? speed : 1.0),
      m_start(Steady::now()),
      m_anchor(m_start),
      m_anchorMs(QDateTime::currentMSecsSinceEpoch()),
      m_zoneQuarters(static_cast<qint8>(QDateTime::currentDateTime().offsetFromUtc() / 900))
{
}

double SimClock::elapsedSince(Steady::time_point from) const
{
    const std::chrono::duration<double> real = Steady::now() - from;
    return real.count() * m_speed;
}

double SimClock::plantSeconds() const
{
    return elapsedSince(m_start);
}

qint64 SimClock::controllerMs() const
{
    return m_anchorMs + static_cast<qint64>(elapsedSince(m_anchor) * 1000.0);
}

void SimClock::setControllerMs(qint64 msSinceEpoch)
{
    m_anchor = Steady::now();
    m_anchorMs = msSinceEpoch;
}
