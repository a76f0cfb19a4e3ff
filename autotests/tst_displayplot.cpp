// The live plot's sample buffer and axes: the first sample, samples within one
// controller second, the full buffer, the current axis rules, midnight, and the
// time-of-day labels.

#include "monitor/displayplot.h"
#include "plot/timescaledraw.h"

#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <cmath>

namespace {

const QDate someDay(2021, 3, 5);

// The argument must stay below 86400: QTime::addSecs() wraps at midnight while the date stays the
// same, so a larger value would give an earlier time on the same day.
QDateTime at(int secondsOfDay)
{
    return QDateTime(someDay, QTime(0, 0).addSecs(secondsOfDay));
}

// Reads the scale division the plot has already calculated and does not trigger a new one, so it
// shows what the last update left behind.
QPair<double, double> bounds(const DisplayPlot &plot, int axis)
{
    const QwtScaleDiv div = plot.axisScaleDiv(axis);
    return qMakePair(div.lowerBound(), div.upperBound());
}

// The axis margins are products such as 50 × 1.1, which are not exact in binary, so the limits are
// compared with a small tolerance.
bool spans(const QPair<double, double> &b, double lower, double upper)
{
    return qAbs(b.first - lower) < 1e-9 && qAbs(b.second - upper) < 1e-9;
}

// Counts the points handed to the curve, which can differ from the number in the sample buffer. -1
// means that no curve has this title, while 0 means that the curve exists but is empty.
int shownPoints(const DisplayPlot &plot, const QString &title)
{
    for (QwtPlotItem *item : plot.itemList(QwtPlotItem::Rtti_PlotCurve))
        if (item->title().text() == title)
            return int(static_cast<QwtPlotCurve *>(item)->dataSize());
    return -1;
}

// True when the canvas has a pixel of the voltage curve's blue within a pixel of the point.
bool blueNear(const QImage &canvas, const QPointF &point)
{
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const QPoint p = point.toPoint() + QPoint(dx, dy);
            // The colour must be pure blue, so pixels blended by antialiasing do not count; the
            // one-pixel search around the point makes up for rounding. Points outside the image
            // are skipped before the pixel is read.
            if (canvas.rect().contains(p) && canvas.pixelColor(p) == QColor(Qt::blue))
                return true;
        }
    }
    return false;
}

} // namespace

// The plot is checked on three levels: the sample buffer, the points and scales handed to Qwt, and
// the pixels drawn. Several tests depend on these levels differing for a while, such as a folded
// reading that is in the buffer but not yet on the curve.
class TestDisplayPlot : public QObject
{
    Q_OBJECT

private slots:
    void firstSampleMovesTimeAxis();
    void mergesSamplesOfOneSecond();
    void keepsAndShowsRecentSamples_data();
    void keepsAndShowsRecentSamples();
    void currentAxisKeepsTwoAmperes_data();
    void currentAxisKeepsTwoAmperes();
    void voltageAxisFollowsShownSamples();
    void timeAxisStartsAtFirstShownSample();
    void disconnectForgetsWithoutRedrawing();
    void labelsTimeOfDay_data();
    void labelsTimeOfDay();
    void foldedReading_isDrawnWithTheNextSecondOrWithinASecond();
    void fittingTimeStep_isSmallestMultipleThatFits_data();
    void fittingTimeStep_isSmallestMultipleThatFits();
    void timeLabels_doNotOverlapAtAnyWidth_data();
    void timeLabels_doNotOverlapAtAnyWidth();
    void timeStep_followsResize();
    void outage_isAGapNotALineAcrossIt();
    void longOutage_resumesWithTheFirstFreshStateInView();
};

void TestDisplayPlot::firstSampleMovesTimeAxis()
{
    DisplayPlot plot;
    QCOMPARE(shownPoints(plot, QStringLiteral("Ток")), 0);
    plot.slotNewData(1.5, 53.2, at(43200));
    QCOMPARE(plot.sampleTimes(), QVector<double>{43200});
    QCOMPARE(shownPoints(plot, QStringLiteral("Ток")), 1);
    QCOMPARE(shownPoints(plot, QStringLiteral("Напряжение")), 1);
    // The axis runs from 5 s before the first shown sample to 64 s after it: 43200 - 5 and 43200 +
    // 64. This span of 69 s is the one used in most rows of the label step test.
    QCOMPARE(bounds(plot, QwtPlot::xBottom), qMakePair(43195.0, 43264.0));
}

void TestDisplayPlot::mergesSamplesOfOneSecond()
{
    DisplayPlot plot;
    const QDateTime second = at(100);
    plot.slotNewData(1, 10, second);
    // Milliseconds are ignored, so this reading joins the first: (1 + 3) / 2 = 2 A and (10 + 20) /
    // 2 = 15 V.
    plot.slotNewData(3, 20, second.addMSecs(400));
    QCOMPARE(plot.sampleAmps(), QVector<double>{2});
    QCOMPARE(plot.sampleVolts(), QVector<double>{15});
    // Pairwise folding: a third sample weighs as much as the first two together.
    plot.slotNewData(6, 40, second);
    // (2 + 6) / 2 = 4, where a true mean of 1, 3 and 6 would be 3.33. In the same way (15 + 40) /
    // 2 = 27.5.
    QCOMPARE(plot.sampleAmps(), QVector<double>{4});
    QCOMPARE(plot.sampleVolts(), QVector<double>{27.5});
    QCOMPARE(plot.sampleTimes().size(), 1);
    // Another date, same time of day: still the same second on the axis.
    plot.slotNewData(0, 0, second.addDays(1));
    QCOMPARE(plot.sampleTimes().size(), 1);
}

void TestDisplayPlot::keepsAndShowsRecentSamples_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("windowStart");
    QTest::newRow("59") << 59 << 59 << 0;
    QTest::newRow("60") << 60 << 60 << 0;
    // Sixty samples are shown at most, so from the 61st on the window start is the number kept
    // minus 60.
    QTest::newRow("61") << 61 << 61 << 1;
    QTest::newRow("119") << 119 << 119 << 59;
    // The 120th sample leaves 119 in the buffer, so the window start stays at 119 - 60 = 59
    // however many follow.
    QTest::newRow("120th drops the oldest") << 120 << 119 << 59;
    QTest::newRow("300") << 300 << 119 << 59;
}

void TestDisplayPlot::keepsAndShowsRecentSamples()
{
    QFETCH(int, seconds);
    DisplayPlot plot;
    for (int s = 0; s < seconds; ++s)
        plot.slotNewData(s, 50, at(1000 + s));
    QTEST(int(plot.sampleTimes().size()), "kept");
    QTEST(plot.firstShownSample(), "windowStart");
    QCOMPARE(plot.sampleTimes().last(), 1000.0 + seconds - 1);
    QCOMPARE(plot.sampleAmps().last(), double(seconds - 1));
    QCOMPARE(shownPoints(plot, QStringLiteral("Ток")), qMin(seconds, 60));
    // Samples are dropped from the front: after 300 seconds the last time is 1299 and the first is
    // 1300 - 119 = 1181.
    QCOMPARE(plot.sampleTimes().first(), 1000.0 + seconds - plot.sampleTimes().size());
}

void TestDisplayPlot::currentAxisKeepsTwoAmperes_data()
{
    QTest::addColumn<QVector<double>>("amps");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    // Both readings lie within two amperes of zero, so the axis opens to the full -2 to 2 and
    // small currents are not blown up to fill the plot.
    QTest::newRow("small charge") << QVector<double>{0.5, 1.5} << -2.0 << 2.0;
    // Away from zero each end moves outwards by a tenth of its own value. For negative readings
    // that means -30 × 1.1 = -33 below but -20 × 0.9 = -18 above.
    QTest::newRow("discharge") << QVector<double>{-30, -20} << -33.0 << -18.0;
    QTest::newRow("charge") << QVector<double>{5, 10} << 4.5 << 11.0;
    // The two ends are treated separately: -1 A is widened to -2, while 8 A gets the ordinary
    // tenth and becomes 8.8.
    QTest::newRow("small discharge, large charge") << QVector<double>{-1, 8} << -2.0 << 8.8;
    QTest::newRow("large discharge, small one") << QVector<double>{-8, -1} << -8.8 << 2.0;
    QTest::newRow("rest") << QVector<double>{0} << -2.0 << 2.0;
}

void TestDisplayPlot::currentAxisKeepsTwoAmperes()
{
    QFETCH(QVector<double>, amps);
    QFETCH(double, lower);
    QFETCH(double, upper);
    DisplayPlot plot;
    for (int i = 0; i < amps.size(); ++i)
        plot.slotNewData(amps[i], 50, at(i));
    const auto b = bounds(plot, QwtPlot::yRight);
    QVERIFY2(spans(b, lower, upper), qPrintable(QStringLiteral("%1 .. %2").arg(b.first).arg(b.second)));
}

void TestDisplayPlot::voltageAxisFollowsShownSamples()
{
    DisplayPlot plot;
    plot.slotNewData(0, 0, at(10));
    // A tenth of zero is zero, so a lone 0 V sample gives an axis without height. Unlike the
    // current axis, this one has no minimum range.
    QCOMPARE(bounds(plot, QwtPlot::yLeft), qMakePair(0.0, 0.0));
    plot.slotNewData(0, 100, at(11));
    QVERIFY(spans(bounds(plot, QwtPlot::yLeft), 0, 110));
    // Once the zero sample leaves the window the range closes in on the rest.
    for (int s = 12; s < 72; ++s)
        plot.slotNewData(0, 50, at(s));
    // Sixty samples, from second 12 to second 71, now fill the window. The 0 and 100 V readings
    // are still in the buffer of 62, so the result 45 to 55 shows that only shown samples set the
    // scale.
    QVERIFY(spans(bounds(plot, QwtPlot::yLeft), 45, 55));
}

void TestDisplayPlot::timeAxisStartsAtFirstShownSample()
{
    DisplayPlot plot;
    // Two seconds apart: 60 shown samples span 118 s, past the axis end.
    for (int i = 0; i < 70; ++i)
        plot.slotNewData(0, 50, at(2 * i));
    // Of 70 samples the last 60 are shown, beginning with index 10 at second 20. The axis follows
    // that sample and not the newest one at second 138.
    QCOMPARE(bounds(plot, QwtPlot::xBottom), qMakePair(20.0 - 5, 20.0 + 64));

    DisplayPlot midnight;
    const QDateTime late(someDay, QTime(23, 59, 58));
    for (int i = 0; i < 4; ++i)
        midnight.slotNewData(0, 50, late.addSecs(i));
    // Sample times are seconds of the day, so they drop back to 0 at midnight and the buffer is
    // not in rising order.
    QCOMPARE(midnight.sampleTimes(), (QVector<double>{86398, 86399, 0, 1}));
    // The axis is set from the first shown sample, 86398, and runs on past 86400. TimeScaleDraw
    // turns such values back into times of day, so 86462 is labelled 00:01:02.
    QCOMPARE(bounds(midnight, QwtPlot::xBottom), qMakePair(86393.0, 86462.0));
}

void TestDisplayPlot::disconnectForgetsWithoutRedrawing()
{
    DisplayPlot plot;
    plot.slotNewData(1, 50, at(500));
    plot.slotNewData(1, 50, at(501));
    plot.slotDisconnect();
    QVERIFY(plot.sampleTimes().isEmpty());
    // Only the buffer is emptied. The curve and the axes keep the last picture until another
    // reading arrives.
    QCOMPARE(shownPoints(plot, QStringLiteral("Ток")), 2);
    QCOMPARE(bounds(plot, QwtPlot::xBottom), qMakePair(495.0, 564.0));
    plot.slotNewData(1, 50, at(501));
    QCOMPARE(shownPoints(plot, QStringLiteral("Ток")), 1);
    // The new reading has the same second as the last one before the disconnect. It must start a
    // new buffer and not be folded into the forgotten sample, so one point is shown and the window
    // starts at 0.
    QCOMPARE(plot.firstShownSample(), 0);
}

void TestDisplayPlot::labelsTimeOfDay_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("midnight") << 0.0 << "00:00:00";
    QTest::newRow("fraction cut off") << 43200.9 << "12:00:00";
    QTest::newRow("next midnight") << 86400.0 << "00:00:00";
    QTest::newRow("past midnight") << 86462.0 << "00:01:02";
    // Values below zero count back from midnight, but the fraction is cut towards zero first. So
    // -1 gives 23:59:59, while -0.5 in the next row becomes 0 and gives 00:00:00.
    QTest::newRow("before midnight") << -1.0 << "23:59:59";
    QTest::newRow("small negative truncates to zero") << -0.5 << "00:00:00";
    // 1e12 does not fit into an int, so the value has to be reduced to one day before it is
    // converted. The remainder is 6400 s, or 01:46:40.
    QTest::newRow("far beyond a day") << 1e12 << QTime(0, 0).addSecs(int(std::fmod(1e12, 86400))).toString();
}

void TestDisplayPlot::labelsTimeOfDay()
{
    QFETCH(double, value);
    const TimeScaleDraw draw(QTime(0, 0, 0, 0));
    QTEST(draw.label(value).text(), "label");
}

namespace {

// Returns the values the curve holds, as opposed to sampleAmps(), which returns the buffer.
// Comparing the two shows whether a folded reading has reached the curve.
QVector<double> drawnAmps(const DisplayPlot &plot)
{
    QVector<double> values;
    for (QwtPlotItem *item : plot.itemList(QwtPlotItem::Rtti_PlotCurve)) {
        const auto *curve = static_cast<QwtPlotCurve *>(item);
        if (curve->title().text() == QStringLiteral("Ток"))
            for (size_t i = 0; i < curve->dataSize(); ++i)
                values.append(curve->sample(int(i)).y());
    }
    return values;
}

} // namespace

void TestDisplayPlot::foldedReading_isDrawnWithTheNextSecondOrWithinASecond()
{
    DisplayPlot plot;
    plot.slotNewData(1, 50, at(100));
    QCOMPARE(drawnAmps(plot), QVector<double>{1});
    plot.slotNewData(3, 50, at(100));
    QCOMPARE(plot.sampleAmps(), QVector<double>{2});
    // The buffer already has the mean of 2, but the curve still has the old value: folding a
    // reading does not redraw at once.
    QCOMPARE(drawnAmps(plot), QVector<double>{1});
    // No further reading is sent. The macro runs the event loop while it waits, which gives the
    // plot the chance to catch up by itself.
    QTRY_COMPARE(drawnAmps(plot), QVector<double>{2});

    plot.slotNewData(5, 50, at(100));
    plot.slotNewData(7, 50, at(101));
    // (2 + 5) / 2 = 3.5 was folded in without a redraw. The event loop does not run between the
    // two calls, so it is the reading of the next second that brings both points to the curve.
    QCOMPARE(drawnAmps(plot), (QVector<double>{3.5, 7}));
}

void TestDisplayPlot::fittingTimeStep_isSmallestMultipleThatFits_data()
{
    QTest::addColumn<double>("baseStep");
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("axisLength");
    QTest::addColumn<double>("labelWidth");
    QTest::addColumn<double>("step");
    QTest::newRow("wide axis keeps 5 s") << 5.0 << 69.0 << 1000.0 << 60.0 << 5.0;
    // 690 pixels for 69 s are 10 pixels a second, so 5 s give exactly 50 pixels. A label of equal
    // width still fits; at 51 pixels the step has to double.
    QTest::newRow("labels just fit") << 5.0 << 69.0 << 690.0 << 50.0 << 5.0;
    QTest::newRow("one pixel too wide") << 5.0 << 69.0 << 690.0 << 51.0 << 10.0;
    QTest::newRow("narrow axis") << 5.0 << 69.0 << 300.0 << 60.0 << 15.0;
    // 100 pixels for 69 s are about 1.45 a second. A 60 pixel label needs 41.4 s, and the next
    // multiple of 5 is 45.
    QTest::newRow("very narrow axis") << 5.0 << 69.0 << 100.0 << 60.0 << 45.0;
    // By width alone the step would have to be over 400 s. The search ends at 70, the first
    // multiple of 5 that covers the whole span.
    QTest::newRow("room for one label at most") << 5.0 << 69.0 << 10.0 << 60.0 << 70.0;
    // A length of zero cannot hold any label, so the base step is returned unchanged until the
    // axis has a size.
    QTest::newRow("not laid out yet") << 5.0 << 69.0 << 0.0 << 60.0 << 5.0;
    // At 5 pixels a second the label needs 12 s. The result is a multiple of the 10 s base, hence
    // 20 and not 15.
    QTest::newRow("empty plot's axis, 10 s base") << 10.0 << 100.0 << 500.0 << 60.0 << 20.0;
}

void TestDisplayPlot::fittingTimeStep_isSmallestMultipleThatFits()
{
    QFETCH(double, baseStep);
    QFETCH(double, span);
    QFETCH(double, axisLength);
    QFETCH(double, labelWidth);
    QTEST(fittingTimeStep(baseStep, span, axisLength, labelWidth), "step");
}

namespace {

// Where the time axis draws the label of a tick, in the axis widget's pixels.
QRectF timeLabelRect(const DisplayPlot &plot, double value)
{
    const QwtScaleDraw *draw = plot.axisScaleDraw(QwtPlot::xBottom);
    // labelRect() is relative to the tick, so the tick's own position is added. The scale map is
    // correct only after the plot has been laid out.
    const double x = draw->scaleMap().transform(value);
    return draw->labelRect(plot.axisFont(QwtPlot::xBottom), value).translated(x, 0);
}

} // namespace

void TestDisplayPlot::timeLabels_doNotOverlapAtAnyWidth_data()
{
    QTest::addColumn<int>("width");
    for (int width : {300, 450, 600, 800, 1000, 1300, 1800})
        QTest::newRow(qPrintable(QString::number(width))) << width;
}

void TestDisplayPlot::timeLabels_doNotOverlapAtAnyWidth()
{
    QFETCH(int, width);
    DisplayPlot plot;
    plot.resize(width, 300);
    for (int s = 0; s < 60; ++s)
        plot.slotNewData(1, 50, at(43200 + s));
    // grab() makes the hidden widget take its size, lay itself out and paint, so the ticks read
    // below belong to the tested width.
    plot.grab();
    const QList<double> ticks = plot.axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
    QVERIFY(!ticks.isEmpty());
    for (int i = 0; i + 1 < ticks.size(); ++i) {
        const QRectF left = timeLabelRect(plot, ticks.at(i));
        const QRectF right = timeLabelRect(plot, ticks.at(i + 1));
        QVERIFY2(left.right() < right.left(),
                 qPrintable(QStringLiteral("%1 and %2 overlap").arg(ticks.at(i)).arg(ticks.at(i + 1))));
    }
    // Five seconds fewer between labels and they would touch: the step is the smallest that fits.
    const double step = plot.axisStepSize(QwtPlot::xBottom);
    QVERIFY(std::fmod(step, 5.0) == 0);
    // At 5 s there is no smaller step to compare with, so the second half of the check is left
    // out.
    if (step > 5) {
        const QFontMetricsF metrics(plot.axisFont(QwtPlot::xBottom));
        const QRectF left = timeLabelRect(plot, ticks.at(0));
        // The label is placed where the next smaller step would put it, even if there is no tick
        // there. With a step of 15 s it is measured 10 s after the first tick.
        const QRectF closer = timeLabelRect(plot, ticks.at(0) + step - 5);
        // The gap need not be negative: labels closer than the width of a space count as touching,
        // which is the spacing expected between neighbours.
        QVERIFY(closer.left() - left.right() < metrics.horizontalAdvance(QLatin1Char(' ')));
    }
}

void TestDisplayPlot::timeStep_followsResize()
{
    DisplayPlot plot;
    plot.resize(1800, 300);
    for (int s = 0; s < 60; ++s)
        plot.slotNewData(1, 50, at(43200 + s));
    plot.grab();
    QCOMPARE(plot.axisStepSize(QwtPlot::xBottom), 5.0);
    // No reading is sent after the resize, so the step has to follow the new width alone. The
    // lower bound stays at 43200 - 5, as only the label spacing may change.
    plot.resize(350, 300);
    plot.grab();
    QVERIFY(plot.axisStepSize(QwtPlot::xBottom) > 5.0);
    QCOMPARE(plot.axisScaleDiv(QwtPlot::xBottom).lowerBound(), 43195.0);
    plot.resize(1800, 300);
    plot.grab();
    QCOMPARE(plot.axisStepSize(QwtPlot::xBottom), 5.0);
}

// Readings that stopped for half a minute: the line breaks off there, and the axes are
// scaled on the readings alone.
void TestDisplayPlot::outage_isAGapNotALineAcrossIt()
{
    DisplayPlot plot;
    plot.resize(800, 400);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.slotNewData(0, 50, at(500));
    plot.slotNewData(0, 50, at(501));
    plot.slotBreak();
    plot.slotNewData(0, 50, at(530));
    plot.slotNewData(0, 50, at(531));
    // The gap is an entry of its own, with the time of the first reading after it. That time is
    // known only when the reading arrives, so slotBreak() alone cannot place the entry.
    QCOMPARE(plot.sampleTimes(), (QVector<double>{500, 501, 530, 530, 531}));
    QVERIFY(std::isnan(plot.sampleVolts().at(2)) && std::isnan(plot.sampleAmps().at(2)));
    // NaN must be skipped when the smallest and largest values are found. The range is then 50 V
    // less and plus a tenth, as without a gap.
    QVERIFY(spans(bounds(plot, QwtPlot::yLeft), 45, 55));
    // transform() gives canvas coordinates, so the canvas is grabbed and not the whole plot with
    // its axes.
    const QImage canvas = plot.canvas()->grab().toImage();
    const double y = plot.transform(QwtPlot::yLeft, 50);
    // The probes lie halfway between two samples, where only a connecting line can leave blue. The
    // third one, at 515, is in the middle of the gap and must find none.
    QVERIFY(blueNear(canvas, QPointF(plot.transform(QwtPlot::xBottom, 500.5), y)));
    QVERIFY(blueNear(canvas, QPointF(plot.transform(QwtPlot::xBottom, 530.5), y)));
    QVERIFY(!blueNear(canvas, QPointF(plot.transform(QwtPlot::xBottom, 515), y)));
}

// A full buffer, then 70 s without readings: the first fresh state after it is drawn at
// once, not only when a whole window of fresh samples has pushed the old ones out.
void TestDisplayPlot::longOutage_resumesWithTheFirstFreshStateInView()
{
    DisplayPlot plot;
    plot.resize(800, 400);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    for (int s = 1000; s < 1000 + DisplayPlot::keptSamples; ++s)
        plot.slotNewData(0, 40, at(s));
    plot.slotBreak();
    // The last old sample lies 70 s back, more than the 69 s the axis covers, so old and fresh
    // readings cannot be shown together.
    const int back = 1000 + DisplayPlot::keptSamples - 1 + 70;
    plot.slotNewData(0, 50, at(back));
    QVERIFY(spans(bounds(plot, QwtPlot::xBottom), back - 5, back + 64));
    // One point means that the window starts at the fresh reading itself and leaves out both the
    // old samples and the gap entry.
    QCOMPARE(shownPoints(plot, QStringLiteral("Напряжение")), 1);
    plot.slotNewData(0, 50, at(back + 1));
    QCOMPARE(shownPoints(plot, QStringLiteral("Напряжение")), 2);
    // The readings before the outage are out of view for good and no longer set the scale.
    QVERIFY(spans(bounds(plot, QwtPlot::yLeft), 45, 55));
    // The old readings were at 40 V, which would have pulled the lower end down to 36. With the
    // scale at 45 to 55 the fresh line lies at mid-height, where the next check looks for it.
    const QImage canvas = plot.canvas()->grab().toImage();
    QVERIFY(blueNear(canvas, QPointF(plot.transform(QwtPlot::xBottom, back + 0.5), plot.transform(QwtPlot::yLeft, 50))));
}

int main(int argc, char **argv)
{
    // The platform has to be chosen before QApplication is constructed, because that is when the
    // plugin is loaded. A value already set in the environment is kept, so the test can also be
    // run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestDisplayPlot test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displayplot.moc"

