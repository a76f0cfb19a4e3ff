/*
 * Draws series, mains failures and journal marks over a time axis in milliseconds, and reports the
 * span the user picks. Zooming or panning only moves the axis and emits sigSpanChosen; the
 * receiver is expected to answer with showData(), which replaces the curves and zones, refits the
 * value axes and repaints. setPeriod() sets the base of the zoom stack, which showData() leaves
 * alone, so stepping back still works after new data. Automatic repainting is off, so a change to
 * the items shows only after replot().
 */
#include "historyview/historyplot.h"

#include "historyview/eventmarks.h"
#include "historyview/gappedintervalcurve.h"
#include "historyview/plotquantities.h"
#include "plot/gappedplotcurve.h"

#include <QHelpEvent>
#include <QPen>
#include <QToolTip>
#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_legend.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_zoneitem.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_div.h>

#include <cmath>
#include <limits>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Qwt picks the format by the spacing of the ticks. The line break puts the date under the time,
// which keeps labels narrow.
QwtDateScaleDraw *timeScaleDraw()
{
    auto *draw = new QwtDateScaleDraw(Qt::LocalTime);
    draw->setDateFormat(QwtDate::Millisecond, QStringLiteral("HH:mm:ss"));
    draw->setDateFormat(QwtDate::Second, QStringLiteral("HH:mm:ss"));
    draw->setDateFormat(QwtDate::Minute, QStringLiteral("HH:mm\ndd.MM"));
    draw->setDateFormat(QwtDate::Hour, QStringLiteral("HH:mm\ndd.MM"));
    draw->setDateFormat(QwtDate::Day, QStringLiteral("dd.MM\nyyyy"));
    draw->setDateFormat(QwtDate::Week, QStringLiteral("dd.MM\nyyyy"));
    draw->setDateFormat(QwtDate::Month, QStringLiteral("MM.yyyy"));
    draw->setDateFormat(QwtDate::Year, QStringLiteral("yyyy"));
    return draw;
}

}  // namespace

HistoryPlot::HistoryPlot(QWidget *parent)
    : QwtPlot(parent)
    , m_marks(new EventMarks)
{
    setObjectName(QStringLiteral("historyPlot"));
    // Otherwise each curve or zone attached in showData() could trigger a repaint of its own.
    setAutoReplot(false);
    setCanvasBackground(Qt::white);
    insertLegend(new QwtLegend, QwtPlot::BottomLegend);
    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(210, 210, 210), 0, Qt::DotLine);
    grid->attach(this);
    // The marks are attached once and stay for the life of the plot; clearData() does not touch
    // them, and showData() only gives them new events.
    m_marks->attach(this);

    setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
    setAxisScaleDraw(QwtPlot::xBottom, timeScaleDraw());
    setAxisMaxMajor(QwtPlot::xBottom, 8);

    m_zoomer = new QwtPlotZoomer(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
    m_zoomer->setTrackerMode(QwtPicker::AlwaysOff);
    m_zoomer->setRubberBandPen(QPen(QColor(0, 70, 160), 1, Qt::DashLine));
    // As in Qwt's own examples: right button a step back, with Ctrl the whole period.
    m_zoomer->setMousePattern(QwtEventPattern::MouseSelect2, Qt::RightButton, Qt::ControlModifier);
    m_zoomer->setMousePattern(QwtEventPattern::MouseSelect3, Qt::RightButton);
    // Only the horizontal ends of the rectangle are passed on. Its height is dropped, because
    // fitAxes() sets the value axes from the data.
    connect(m_zoomer, &QwtPlotZoomer::zoomed, this, [this](const QRectF &rect) {
        emit sigSpanChosen(qint64(rect.left()), qint64(rect.right()));
    });

    m_panner = new QwtPlotPanner(canvas());
    m_panner->setMouseButton(Qt::MiddleButton);
    // With both value axes disabled, a drag moves the plot in time only.
    m_panner->setAxisEnabled(QwtPlot::yLeft, false);
    m_panner->setAxisEnabled(QwtPlot::yRight, false);
    connect(m_panner, &QwtPlotPanner::panned, this, [this] {
        const QPair<qint64, qint64> span = shownSpan();
        emit sigSpanChosen(span.first, span.second);
    });
    // Tool tip events go to the canvas, not to the plot, so eventFilter() has to watch it.
    canvas()->installEventFilter(this);
}

void HistoryPlot::setTimeAxis(qint64 fromMs, qint64 toMs)
{
    // The axis is at least one minute long, even when the ends are equal or reversed: 0 to 30000
    // becomes 0 to 60000.
    setAxisScale(QwtPlot::xBottom, double(fromMs), double(qMax(toMs, fromMs + 60000)));
    // setAxisScale() only marks the scale as outdated. Without this call shownSpan() and the
    // zoomer would still see the old one until the next replot.
    updateAxes();
}

void HistoryPlot::setPeriod(qint64 fromMs, qint64 toMs)
{
    setTimeAxis(fromMs, toMs);
    // Takes the current scales as the new base and drops the earlier zoom steps, so the time axis
    // must be set first. The false leaves out a repaint.
    m_zoomer->setZoomBase(false);
}

QPair<qint64, qint64> HistoryPlot::shownSpan() const
{
    const QwtScaleDiv &div = axisScaleDiv(QwtPlot::xBottom);
    return {qint64(div.lowerBound()), qint64(div.upperBound())};
}

void HistoryPlot::clearData()
{
    // Deleting a plot item also detaches it from the plot. The lists are emptied below, so that
    // the accessors do not return dangling pointers.
    for (QwtPlotItem *item : m_bands)
        delete item;
    for (QwtPlotItem *item : m_means)
        delete item;
    for (QwtPlotItem *item : m_zones)
        delete item;
    m_bands.clear();
    m_means.clear();
    m_zones.clear();
}

void HistoryPlot::addSeries(const HistorySeries &series, int axis)
{
    QVector<QwtIntervalSample> band;
    QVector<QPointF> mean;
    const HistoryStep *previous = nullptr;
    for (const HistoryStep &step : series.steps) {
        // The middle of the step, turned from seconds to milliseconds: a step of 3600 starting at
        // 7200 is drawn at 9000000.
        const double x = double(step.start + series.stepSeconds / 2) * 1000.0;
        // A step with nothing recorded between two that have: the lines break there.
        if (previous && step.start - previous->start > series.stepSeconds) {
            // One NaN point breaks the curve however long the gap is. With steps of 3600 starting
            // at 0 and 10800 it lies at 3600000, between the points at 1800000 and 12600000. Steps
            // exactly 3600 apart get none.
            const double gapX = double(previous->start + series.stepSeconds) * 1000.0;
            band.append(QwtIntervalSample(gapX, kNaN, kNaN));
            mean.append(QPointF(gapX, kNaN));
        }
        band.append(QwtIntervalSample(x, step.minimum, step.maximum));
        mean.append(QPointF(x, step.mean));
        previous = &step;
    }
    const QColor colour = PlotQuantities::color(series.quantity);
    auto *bandCurve = new GappedIntervalCurve(PlotQuantities::title(series.quantity));
    // The mean curve carries the same title, so a quantity appears in the legend once.
    bandCurve->setItemAttribute(QwtPlotItem::Legend, false);
    bandCurve->setItemAttribute(QwtPlotItem::AutoScale, false);
    bandCurve->setStyle(QwtPlotIntervalCurve::Tube);
    QColor fill = colour;
    fill.setAlpha(55);
    bandCurve->setBrush(fill);
    bandCurve->setPen(QPen(Qt::NoPen));
    bandCurve->setSamples(band);
    bandCurve->setAxes(QwtPlot::xBottom, axis);
    // Stacking order: mains failures at 5, bands at 10, mean lines at 20, so a line is never
    // hidden by a band.
    bandCurve->setZ(10);
    bandCurve->attach(this);
    m_bands.append(bandCurve);

    auto *meanCurve = new GappedPlotCurve(PlotQuantities::title(series.quantity));
    meanCurve->setItemAttribute(QwtPlotItem::AutoScale, false);
    meanCurve->setPen(colour, 1.5);
    meanCurve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    meanCurve->setSamples(mean);
    meanCurve->setAxes(QwtPlot::xBottom, axis);
    meanCurve->setZ(20);
    meanCurve->attach(this);
    m_means.append(meanCurve);
}

void HistoryPlot::fitAxes(const QVector<HistorySeries> &series, const QVector<int> &scales)
{
    for (int a = 0; a < 2; ++a) {
        const int axis = a == 0 ? QwtPlot::yLeft : QwtPlot::yRight;
        // Starting from reversed limits lets low > high mean that no step was found for this axis.
        double low = std::numeric_limits<double>::max();
        double high = std::numeric_limits<double>::lowest();
        for (const HistorySeries &s : series) {
            // The place of a scale in the list chooses the axis, 0 for left and 1 for right, as in
            // showData().
            if (scales.indexOf(PlotQuantities::scale(s.quantity)) != a)
                continue;
            for (const HistoryStep &step : s.steps) {
                // The extremes are used, not the means, so that the whole band fits.
                low = qMin(low, step.minimum);
                high = qMax(high, step.maximum);
            }
        }
        if (low > high) {
            low = 0;
            high = 1;
        }
        // Values from 48 to 54 get a margin of 0.3. A flat series would leave the axis without
        // height, so it gets 1 % of its value, 2.3 at 230, and at least 0.05, which also covers a
        // flat zero.
        const double margin = high > low ? (high - low) * 0.05 : qMax(0.05, std::fabs(high) * 0.01);
        setAxisScale(axis, low - margin, high + margin);
        if (a < scales.size())
            setAxisTitle(axis, PlotQuantities::axisTitle(PlotQuantities::Scale(scales.at(a))));
    }
    enableAxis(QwtPlot::yRight, scales.size() > 1);
}

void HistoryPlot::showData(const QVector<HistorySeries> &series, const QVector<QPair<qint64, qint64>> &mainsFailures,
                           const QVector<HistoryEvent> &events, qint64 fromMs, qint64 toMs)
{
    clearData();
    // The first scale of the chosen quantities goes to the left axis, the second to the right.
    QVector<int> scales;
    // For series with scales A, B, A the list becomes A, B: the first and third series go left,
    // the second right.
    for (const HistorySeries &s : series) {
        const int scale = PlotQuantities::scale(s.quantity);
        if (!scales.contains(scale))
            scales.append(scale);
        addSeries(s, scales.indexOf(scale) == 0 ? QwtPlot::yLeft : QwtPlot::yRight);
    }
    for (const QPair<qint64, qint64> &failure : mainsFailures) {
        auto *zone = new QwtPlotZoneItem;
        // A vertical zone covers an interval of the time axis over the full height of the canvas.
        zone->setOrientation(Qt::Vertical);
        zone->setInterval(double(failure.first), double(failure.second));
        zone->setBrush(QColor(230, 0, 0, 38));
        zone->setPen(QPen(QColor(230, 0, 0, 90), 0));
        zone->setZ(5);
        zone->attach(this);
        m_zones.append(zone);
    }
    m_marks->setEvents(events);
    setTimeAxis(fromMs, toMs);
    // Needs the list of scales completed by the loop above. The one repaint comes last, when
    // curves, zones, marks and axes agree.
    fitAxes(series, scales);
    replot();
}

QString HistoryPlot::eventTip(const QPoint &canvasPos) const
{
    // Tips appear only in the bottom 27 pixels: on a canvas 400 high, from y = 373 down.
    if (canvasPos.y() < canvas()->height() - 3 * EventMarks::kMarkSize)
        return QString();
    return m_marks->textsNear(canvasPos.x(), canvasMap(QwtPlot::xBottom)).join(QLatin1Char('\n'));
}

bool HistoryPlot::eventFilter(QObject *object, QEvent *event)
{
    if (object == canvas() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = eventTip(help->pos());
        // An empty tip hides the one still showing from a mark the mouse has left.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, canvas());
        // The event is used up here. Other events go on to QwtPlot, which watches its canvas
        // through the same filter.
        return true;
    }
    return QwtPlot::eventFilter(object, event);
}
