#pragma once

#include <qwt_plot_intervalcurve.h>

// A band from minimum to maximum that is not drawn across a sample whose interval is
// no number: such a sample marks time when nothing was recorded, and the band stops
// there instead of bridging the gap.
class GappedIntervalCurve : public QwtPlotIntervalCurve
{
public:
    explicit GappedIntervalCurve(const QString &title);

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                    int from, int to) const override;
};
