#include "monitor/displayplot.h"

#include "plot/gappedplotcurve.h"
#include "plot/timescaledraw.h"

#include <QFontMetricsF>
#include <QPen>
#include <QTimer>
#include <qwt_legend.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double secondsOfDay(const QTime &t)
{
    return t.hour() * 3600.0 + t.minute() * 60.0 + t.second();
}

// A sample that is no finite number is plotted as 0, as the documents read it.
double finiteSample(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Axis bounds stay this far inside the range of a double, so that the axis
// width and Qwt's tick arithmetic never overflow whatever the samples are.
double axisBound(double value)
{
    constexpr double limit = std::numeric_limits<double>::max() / 4;
    return std::isfinite(value) ? qBound(-limit, value, limit) : std::copysign(limit, value);
}

// The smallest and largest number of the samples, gaps left out; 0 and 0 when there is none.
void numberRange(const QVector<double> &samples, double *lowest, double *highest)
{
    bool any = false;
    for (const double value : samples) {
        if (!std::isfinite(value))
            continue;
        *lowest = any ? std::min(*lowest, value) : value;
        *highest = any ? std::max(*highest, value) : value;
        any = true;
    }
    if (!any)
        *lowest = *highest = 0;
}

} // namespace

DisplayPlot::DisplayPlot(QWidget *parent)
    : QwtPlot(parent)
{
    setStyleSheet(QStringLiteral("background-color:white;"));
    resize(200, 200);
    setMinimumSize(200, 200);
    setAutoFillBackground(true);
    setAutoReplot(false);
    foldedRedraw = new QTimer(this);
    foldedRedraw->setSingleShot(true);
    foldedRedraw->setInterval(foldedRedrawMs);
    connect(foldedRedraw, &QTimer::timeout, this, [this] { replot(); });
    const double now = secondsOfDay(QTime::currentTime());
    setUpGrid();
    setUpCanvas();
    insertLegend(new QwtLegend(), QwtPlot::RightLegend, -1);
    setUpAxes(now);
    curveCurrent = addCurve(QStringLiteral("Ток"), QPen(Qt::red, 2, Qt::SolidLine), QwtPlot::yRight);
    amps.reserve(121);
    volts.reserve(121);
    times.reserve(121);
    curveVoltage = addCurve(QStringLiteral("Напряжение"), QPen(Qt::blue, 0, Qt::SolidLine), QwtPlot::yLeft);
    QwtPlot::replot();
}

void DisplayPlot::setUpGrid()
{
    auto *grid = new QwtPlotGrid();
    grid->enableXMin(true);
    grid->setMajorPen(Qt::black, 0, Qt::DotLine);
    grid->setMinorPen(Qt::gray, 0, Qt::DotLine);
    grid->attach(this);
}

void DisplayPlot::setUpCanvas()
{
    auto *canvas = new QwtPlotCanvas();
    // Every sample replots, which throws a canvas-sized backing picture away and
    // makes a new one; the window's own backing store keeps the drawing anyway.
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    canvas->setLineWidth(1);
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette palette(Qt::white);
    palette.setBrush(QPalette::Active, QPalette::Mid, QBrush(QColor(133, 190, 232)));
    canvas->setPalette(palette);
    setCanvas(canvas);
}

void DisplayPlot::setUpAxes(double nowSeconds)
{
    setAxisTitle(QwtPlot::xBottom, QStringLiteral("Время"));
    setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw(QTime(0, 0, 0, 0)));
    setAxisLabelRotation(QwtPlot::xBottom, -15.0);
    setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignLeft | Qt::AlignBottom);
    setTimeAxis(nowSeconds, nowSeconds + 100, 10);
    setAxisTitle(QwtPlot::yLeft, QStringLiteral("Напряжение, В"));
    setAxisScale(QwtPlot::yLeft, 0, 80, 10);
    setAxisTitle(QwtPlot::yRight, QStringLiteral("Ток, А"));
    setAxisScale(QwtPlot::yRight, -10.5, 10.5, 2);
    enableAxis(QwtPlot::yRight);
}

QwtPlotCurve *DisplayPlot::addCurve(const QString &title, const QPen &pen, int yAxis)
{
    auto *curve = new GappedPlotCurve(title);
    curve->setPen(pen);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine);
    curve->setAxes(QwtPlot::xBottom, yAxis);
    curve->attach(this);
    return curve;
}

void DisplayPlot::slotNewData(double amper, double volt, QDateTime datetime)
{
    amper = finiteSample(amper);
    volt = finiteSample(volt);
    const double x = secondsOfDay(datetime.time());
    if (!times.isEmpty() && times.last() == x && std::isfinite(amps.last())) {
        // The controller is polled three times a second: a reading folded into
        // the newest point is drawn with the next second's sample, or at the
        // latest a second later, not once per poll.
        if (foldIntoNewestPoint(amper, volt) && !foldedRedraw->isActive())
            foldedRedraw->start();
        return;
    }
    const bool resuming = breakPending && !times.isEmpty();
    if (resuming)
        appendGap(x);
    breakPending = false;
    appendSample(x, amper, volt);
    if (resuming && outOfView(x))
        startAfresh(x, amper, volt);
    foldedRedraw->stop();
    replot();
}

// A second document within the same controller second is folded in; halving
// first keeps the sum of two huge samples finite. False when nothing changed.
bool DisplayPlot::foldIntoNewestPoint(double amper, double volt)
{
    const double foldedAmps = amps.last() * 0.5 + amper * 0.5;
    const double foldedVolts = volts.last() * 0.5 + volt * 0.5;
    if (foldedAmps == amps.last() && foldedVolts == volts.last())
        return false;
    amps.last() = foldedAmps;
    volts.last() = foldedVolts;
    return true;
}

void DisplayPlot::appendSample(double x, double amper, double volt)
{
    times.append(x);
    amps.append(amper);
    volts.append(volt);
    const int n = times.size();
    if (n > keptSamples) {
        times.removeFirst();
        amps.removeFirst();
        volts.removeFirst();
    } else {
        windowStart = static_cast<quint16>(n <= shownSamples - 1 ? 0 : n - shownSamples);
    }
}

void DisplayPlot::slotBreak()
{
    breakPending = true;
}

// The gap is a sample with no number at the time the readings resume: the curves
// skip it, and the axes are scaled on the numbers alone.
void DisplayPlot::appendGap(double x)
{
    const double gap = std::numeric_limits<double>::quiet_NaN();
    appendSample(x, gap, gap);
}

// The time axis starts at the first shown sample: after an outage that outlasts the axis
// the old samples would hold every fresh one outside it until a whole window of fresh
// samples had come, so the line starts afresh instead.
bool DisplayPlot::outOfView(double x) const
{
    // An outage across midnight, or a clock set back meanwhile, comes back before the axis.
    const double t0 = times.at(windowStart);
    return x > t0 + shownSamples - 1 + 5 || x < t0;
}

void DisplayPlot::startAfresh(double x, double amper, double volt)
{
    slotDisconnect();
    appendSample(x, amper, volt);
}

void DisplayPlot::slotDisconnect()
{
    breakPending = false;
    foldedRedraw->stop();
    amps.clear();
    volts.clear();
    times.clear();
    windowStart = 0;
}

void DisplayPlot::replot()
{
    if (amps.isEmpty() || volts.isEmpty() || times.isEmpty())
        return;
    takeWindow();
    rescaleAxes();
    curveCurrent->setSamples(timesWin, ampsWin);
    curveVoltage->setSamples(timesWin, voltsWin);
    QwtPlot::replot();
}

void DisplayPlot::takeWindow()
{
    ampsWin = amps.mid(windowStart);
    voltsWin = volts.mid(windowStart);
    timesWin = times.mid(windowStart);
    numberRange(ampsWin, &ampsMin, &ampsMax);
    numberRange(voltsWin, &voltsMin, &voltsMax);
}

void DisplayPlot::rescaleAxes()
{
    setAxisScale(QwtPlot::yLeft, axisBound(0.9 * voltsMin), axisBound(1.1 * voltsMax), 0);
    double lower = ampsMin > 0 ? 0.9 * ampsMin : 1.1 * ampsMin;
    double upper = ampsMax > 0 ? 1.1 * ampsMax : 0.9 * ampsMax;
    // Keep at least ±2 A in view so a resting battery does not magnify noise.
    if (std::abs(lower) <= 2)
        lower = -2;
    if (std::abs(upper) <= 2)
        upper = 2;
    setAxisScale(QwtPlot::yRight, axisBound(lower), axisBound(upper), 0);
    const double t0 = timesWin.first();
    setTimeAxis(t0 - 5, t0 + shownSamples - 1 + 5, 5);
}

void DisplayPlot::setTimeAxis(double lower, double upper, double baseStep)
{
    timeLower = lower;
    timeUpper = upper;
    timeBaseStep = baseStep;
    setAxisScale(QwtPlot::xBottom, lower, upper, timeStepThatFits());
}

// The time labels are as wide as the axis font and their slant make them; on a
// narrow plot every second or third label is left out rather than overlapping.
double DisplayPlot::timeStepThatFits() const
{
    const QwtScaleDraw *draw = axisScaleDraw(QwtPlot::xBottom);
    const QFont font = axisFont(QwtPlot::xBottom);
    const double labelWidth =
        draw->labelSize(font, timeLower).width() + QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
    return fittingTimeStep(timeBaseStep, timeUpper - timeLower, canvas()->contentsRect().width(), labelWidth);
}

void DisplayPlot::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
    const double step = timeStepThatFits();
    if (step != axisStepSize(QwtPlot::xBottom)) {
        setAxisScale(QwtPlot::xBottom, timeLower, timeUpper, step);
        QwtPlot::replot();
    }
}
