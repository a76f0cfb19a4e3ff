/*
 * Plots capacity points over a date axis, with fixed lines at 90 and 80 % and a dashed trend line.
 * The constructor sets up the axes and attaches the curves once, and setTrend then replaces their
 * samples. It works out how far the trend line runs and hands that end to fitScales, so that the
 * date axis covers the forecast as well as the tests.
 */
#include "healthview/healthtrendplot.h"

#include <qwt_date.h>
#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_symbol.h>

#include <algorithm>

namespace {

// A line that falls very slowly would reach 80 % decades away: the plot shows at most this far.
constexpr int kLongestForecastYears = 10;

// Points, line ends and axis limits all go through this conversion, which puts them on the same
// scale as the date axis.
double plotTime(const QDateTime &moment)
{
    return QwtDate::toDouble(moment);
}

QwtDateScaleDraw *dateScale()
{
    auto *draw = new QwtDateScaleDraw(Qt::LocalTime);
    draw->setDateFormat(QwtDate::Day, QStringLiteral("dd.MM.yyyy"));
    draw->setDateFormat(QwtDate::Week, QStringLiteral("dd.MM.yyyy"));
    draw->setDateFormat(QwtDate::Month, QStringLiteral("MM.yyyy"));
    draw->setDateFormat(QwtDate::Year, QStringLiteral("yyyy"));
    return draw;
}

} // namespace

HealthTrendPlot::HealthTrendPlot(QWidget *parent)
    : QwtPlot(parent)
{
    setObjectName(QStringLiteral("healthTrendPlot"));
    setTitle(QStringLiteral("Ёмкость, % от номинальной"));
    setCanvasBackground(Qt::white);
    setAxisScaleDraw(QwtPlot::xBottom, dateScale());
    // The engine places the ticks and the scale draw labels them. Both use local time; with
    // different zones, day ticks would not fall on local midnight.
    setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
    setAxisTitle(QwtPlot::yLeft, QStringLiteral("%"));
    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QColor(220, 220, 220), 0, Qt::DotLine);
    grid->attach(this);
    addLimitLine(90.0, QColor(0, 140, 0));
    addLimitLine(80.0, QColor(200, 0, 0));

    capacity = new QwtPlotCurve(QStringLiteral("Ёмкость"));
    // The tests appear as separate dots, since a joining line could be taken for the trend.
    capacity->setStyle(QwtPlotCurve::NoCurve);
    capacity->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(QColor(0, 70, 160)), QPen(Qt::black), QSize(9, 9)));
    capacity->attach(this);
    line = new QwtPlotCurve(QStringLiteral("Тренд"));
    line->setPen(QColor(90, 90, 90), 2.0, Qt::DashLine);
    line->attach(this);
}

void HealthTrendPlot::addLimitLine(double percent, const QColor &color)
{
    auto *marker = new QwtPlotMarker;
    marker->setLineStyle(QwtPlotMarker::HLine);
    marker->setLinePen(color, 1.5, Qt::DashLine);
    marker->setYValue(percent);
    marker->setLabel(QwtText(QString::number(percent, 'f', 0) + QStringLiteral(" %")));
    marker->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    marker->attach(this);
}

void HealthTrendPlot::setTrend(const HealthTrend &trend)
{
    QVector<QPointF> points;
    for (const TrendPoint &point : trend.points)
        points.append(QPointF(plotTime(point.begin), point.capacityPercent));
    capacity->setSamples(points);

    QDateTime lineEnd = trend.points.isEmpty() ? QDateTime() : trend.points.constLast().begin;
    QVector<QPointF> ends;
    if (trend.hasLine) {
        if (trend.falling) {
            // The crossing is known to the day, and noon puts the point in the middle of it.
            const QDateTime reaches = QDateTime(trend.reaches80, QTime(12, 0));
            // The line runs to the crossing, at most ten years past the last test and never short
            // of it. With a last test in 2026, a crossing in 2060 ends the line in 2036, and one
            // in 2025 ends it at the last test.
            lineEnd = std::max(lineEnd, std::min(reaches, lineEnd.addYears(kLongestForecastYears)));
        }
        ends = {QPointF(plotTime(trend.origin), trend.originPercent),
                QPointF(plotTime(lineEnd), trend.percentAt(lineEnd))};
    }
    // Without a trend the list is empty, which clears the line of the previous archive.
    line->setSamples(ends);
    fitScales(trend, lineEnd);
    replot();
}

void HealthTrendPlot::fitScales(const HealthTrend &trend, const QDateTime &lineEnd)
{
    double low = 70.0, high = 110.0;
    for (const TrendPoint &point : trend.points) {
        // The scale starts as 70 to 110 and only widens: a test at 62 % lowers the bottom to 57,
        // one at 108 % raises the top to 113. Both limit lines thus stay in view.
        low = std::min(low, point.capacityPercent - 5.0);
        high = std::max(high, point.capacityPercent + 5.0);
    }
    setAxisScale(QwtPlot::yLeft, std::max(0.0, low), high);
    // With no tests there is no first or last date to read, so the axis scales itself.
    if (trend.points.isEmpty()) {
        setAxisAutoScale(QwtPlot::xBottom);
        return;
    }
    const QDateTime first = trend.points.constFirst().begin;
    const QDateTime last = std::max(lineEnd, trend.points.constLast().begin);
    // The margin is a twentieth of the range but at least a day: 200 days get 10 on either side. A
    // single test has a range of zero and still gets an axis two days wide.
    const qint64 margin = std::max<qint64>(first.msecsTo(last) / 20, 24LL * 3600 * 1000);
    setAxisScale(QwtPlot::xBottom, plotTime(first.addMSecs(-margin)), plotTime(last.addMSecs(margin)));
}
