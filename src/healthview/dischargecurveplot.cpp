/*
 * Shows one curve of battery voltage over ampere-hours taken; the constructor builds the axes, the
 * grid and an empty curve once, and setCurve only swaps the samples.
 */
#include "healthview/dischargecurveplot.h"

#include <QPen>

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_text.h>

DischargeCurvePlot::DischargeCurvePlot(QWidget *parent)
    : QwtPlot(parent)
{
    setObjectName(QStringLiteral("dischargeCurvePlot"));
    setTitle(QwtText(QStringLiteral("Разрядная кривая\nдля оценки резерва")));
    setAxisTitle(QwtPlot::xBottom, QStringLiteral("Отдано, А*ч"));
    setAxisTitle(QwtPlot::yLeft, QStringLiteral("Напряжение, В"));
    setCanvasBackground(Qt::white);
    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QPen(Qt::gray, 0, Qt::DotLine));
    grid->attach(this);
    line = new QwtPlotCurve(QStringLiteral("Напряжение"));
    line->setPen(QPen(QColor(0, 0, 200), 2));
    line->setRenderHint(QwtPlotItem::RenderAntialiased);
    line->attach(this);
}

void DischargeCurvePlot::setCurve(const QVector<QPointF> &points)
{
    // An empty vector leaves the axes and grid without a curve. Without the replot the new samples
    // could stay undrawn.
    line->setSamples(points);
    replot();
}
