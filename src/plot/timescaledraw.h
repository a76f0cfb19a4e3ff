#pragma once

#include <QTime>
#include <qwt_scale_draw.h>

// Time axis whose values are seconds after the base time, labelled as the
// time of day (hh:mm:ss), wrapping round midnight.
class TimeScaleDraw : public QwtScaleDraw
{
public:
    explicit TimeScaleDraw(const QTime &base);
    ~TimeScaleDraw() override;

    QwtText label(double v) const override;

private:
    QTime baseTime;
};

// The smallest whole multiple of baseStep at which ticks over an axis of
// axisLength pixels showing span seconds lie at least labelWidth pixels apart,
// so that their labels do not overlap. baseStep itself while the axis has no
// length yet (not laid out).
double fittingTimeStep(double baseStep, double span, double axisLength, double labelWidth);
