#pragma once

#include <QtGlobal>

#include <chrono>

// Two clocks of the simulated controller. The plant clock is monotonic and drives the
// physics; the controller's wall clock is what command 13 sets and what the live state
// and the archive carry. Both run `speed` times faster than real time (1 by default).
class SimClock
{
public:
    explicit SimClock(double speed = 1.0);

    double speed() const { return m_speed; }

    // Seconds of plant time since the simulator started.
    double plantSeconds() const;

    // The controller's clock as milliseconds since 1970-01-01 UTC.
    qint64 controllerMs() const;
    void setControllerMs(qint64 msSinceEpoch);

    // Time zone of the controller in quarter hours, as the clock command carries it.
    qint8 zoneQuarters() const { return m_zoneQuarters; }
    void setZoneQuarters(qint8 quarters) { m_zoneQuarters = quarters; }

private:
    using Steady = std::chrono::steady_clock;
    double elapsedSince(Steady::time_point from) const;

    double m_speed;
    Steady::time_point m_start;
    Steady::time_point m_anchor;
    qint64 m_anchorMs;
    qint8 m_zoneQuarters;
};
