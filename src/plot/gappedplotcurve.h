#pragma once

#include <qwt_plot_curve.h>

// A curve that is not drawn across a sample whose value is no number: such a sample
// marks where readings stopped coming, and the lines on either side stay apart.
class GappedPlotCurve : public QwtPlotCurve
{
public:
    explicit GappedPlotCurve(const QString &title);

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect, int from, int to) const override;
};
