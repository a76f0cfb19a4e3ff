#include "plot/timescaledraw.h"

#include <qwt_text.h>

#include <algorithm>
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

double fittingTimeStep(double baseStep, double span, double axisLength, double labelWidth)
{
    if (axisLength <= 0 || span <= 0 || baseStep <= 0)
        return baseStep;
    const double pixelsPerStep = baseStep * axisLength / span;
    const double multiple = std::max(1.0, std::ceil(labelWidth / pixelsPerStep));
    // Beyond the whole span one label is all there is room for anyway.
    const double atMost = std::max(1.0, std::ceil(span / baseStep));
    return baseStep * std::min(multiple, atMost);
}
