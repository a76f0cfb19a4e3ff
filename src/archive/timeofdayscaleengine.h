#pragma once

#include <qwt_scale_engine.h>

// Linear scale for a time-of-day axis in seconds. When the step is left to the
// engine it is one an operator reads at a glance (10 s, 1 min, 5 min, 30 min,
// 1 h, ...) and the ticks fall on whole multiples of it, so a three-hour test
// is labelled 09:30:00, 10:00:00, ... instead of 09:26:40, 10:00:00, 10:33:20.
// An explicit step is kept as given.
class TimeOfDayScaleEngine : public QwtLinearScaleEngine
{
public:
    QwtScaleDiv divideScale(double x1, double x2, int maxMajorSteps, int maxMinorSteps,
                            double stepSize = 0.0) const override;

    // The smallest readable step that cuts width into at most maxSteps parts.
    static double majorStep(double width, int maxSteps);
    // The smallest readable step that divides major into at most maxSteps parts.
    static double minorStep(double major, int maxSteps);
};
