#include "monitor/timescaledraw.h"

#include <qwt_text.h>

#include <cmath>

TimeScaleDraw::TimeScaleDraw(const QTime &base)
    : baseTime(base)
{
}

TimeScaleDraw::~TimeScaleDraw() = default;

QwtText TimeScaleDraw::label(double v) const
{
    // addSecs wraps within the day in both directions; reducing to one day
    // first keeps far-off axis values inside int.
    const double seconds = std::fmod(std::trunc(v), 86400.0);
    const QTime t = baseTime.addSecs(static_cast<int>(seconds));
    return QwtText(t.toString(Qt::TextDate));
}
