/*
 * Splits the samples into runs of finite values and lets the base class draw each run by itself.
 */
#include "plot/gappedplotcurve.h"

#include <cmath>

GappedPlotCurve::GappedPlotCurve(const QString &title)
    : QwtPlotCurve(title)
{
}

void GappedPlotCurve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                                 const QRectF &canvasRect, int from, int to) const
{
    const int last = to < 0 ? int(dataSize()) - 1 : to;
    int runStart = -1;
    // One step past the end closes a run that reaches the last sample; that index is never read.
    for (int i = from; i <= last + 1; ++i) {
        const bool number = i <= last && std::isfinite(sample(size_t(i)).y());
        if (number && runStart < 0)
            runStart = i;
        if (!number && runStart >= 0) {
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, runStart, i - 1);
            runStart = -1;
        }
    }
}
