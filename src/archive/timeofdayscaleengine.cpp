/*
 * Chooses tick steps from a table of clock-friendly seconds and places the ticks on whole
 * multiples of them. divideScale() picks the major step first, derives the minor step from it,
 * then walks the interval in minor steps and sorts each tick into major or minor. An explicit
 * step, or a width that is zero or not finite, goes to the base class instead.
 */
#include "archive/timeofdayscaleengine.h"

#include <qwt_interval.h>
#include <qwt_scale_div.h>

#include <QList>
#include <QtGlobal>

#include <array>
#include <cmath>

namespace {

// Steps that fall on the marks of a clock face, in seconds.
constexpr std::array<double, 19> kClockSteps{1,    2,    5,    10,   15,    30,    60,    120,   300,  600,
                                             900,  1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800};

// Compares the quotient with the nearest whole number, with a small tolerance for floating-point
// rounding.
bool dividesEvenly(double whole, double part)
{
    const double parts = whole / part;
    return std::fabs(parts - std::round(parts)) < 1e-9;
}

} // namespace

double TimeOfDayScaleEngine::majorStep(double width, int maxSteps)
{
    // At least one step, so the divisions below never divide by zero. A width of 10800 with 8
    // steps gives 1800: 900 would need 12 parts, 1800 needs 6.
    const double steps = double(qMax(1, maxSteps));
    for (double step : kClockSteps) {
        if (width / step <= steps)
            return step;
    }
    // Beyond two days: whole days, as many as it takes.
    return 86400.0 * std::ceil(width / steps / 86400.0);
}

double TimeOfDayScaleEngine::minorStep(double major, int maxSteps)
{
    const double steps = double(qMax(1, maxSteps));
    for (double step : kClockSteps) {
        // The step must also divide major evenly, or major ticks would fall between minor ones.
        // For major 1800 and 5 steps, 300 makes 6 parts, so 600 is taken.
        if (step < major && major / step <= steps && dividesEvenly(major, step))
            return step;
    }
    // No finer step fits: with minor equal to major, every tick becomes a major one.
    return major;
}

QwtScaleDiv TimeOfDayScaleEngine::divideScale(double x1, double x2, int maxMajorSteps, int maxMinorSteps,
                                              double stepSize) const
{
    const QwtInterval interval = QwtInterval(x1, x2).normalized();
    if (stepSize != 0.0 || !(interval.width() > 0.0) || !std::isfinite(interval.width()))
        return QwtLinearScaleEngine::divideScale(x1, x2, maxMajorSteps, maxMinorSteps, stepSize);

    const double major = majorStep(interval.width(), maxMajorSteps);
    const double minor = maxMinorSteps > 0 ? minorStep(major, maxMinorSteps) : major;
    QList<double> ticks[QwtScaleDiv::NTickTypes];
    // The first multiple of minor at or above the lower end: 34000 with minor 600 gives 57 * 600 =
    // 34200.
    const double first = std::ceil(interval.minValue() / minor) * minor;
    // Counted in whole minor steps so that rounding never drops or doubles a tick.
    const double count = std::floor((interval.maxValue() - first) / minor + 1e-9);
    for (double i = 0; i <= count; ++i) {
        const double value = first + i * minor;
        if (dividesEvenly(value, major))
            ticks[QwtScaleDiv::MajorTick] << value;
        else
            ticks[QwtScaleDiv::MinorTick] << value;
    }
    QwtScaleDiv division(interval, ticks);
    // Ticks were built in ascending order on the normalized interval; a reversed axis gets its
    // direction back here.
    if (x1 > x2)
        division.invert();
    return division;
}
