// The test window: the axes follow the points (time with room at both ends,
// the voltage and current rules, the last block alone for the block axes),
// texts that are not finite numbers plot as 0, a test passing midnight keeps
// counting, block pens by block number, points with fewer readings than
// blocks, the legends hide and show curves, the buttons open the dialogs
// modally, and closing destroys the window with its dialogs.

#include "archive/widgetfortest.h"
#include "helpers/localtimetestmain.h"
#include "helpers/modalanswerer.h"
#include "helpers/screenshot.h"
#include "helpers/testdatabuilder.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_symbol.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <memory>

namespace {

using Window = std::unique_ptr<WidgetForTest>;

// The window gets the address of the test data and no parent widget, so the returned unique_ptr is
// its only owner. The closing test does not use this helper, because there the window deletes
// itself.
Window openWindow(const TestData &test)
{
    return Window(new WidgetForTest(&test, nullptr));
}

// The search goes by object name through all descendants and gives null when nothing matches, so
// the names are part of what these tests hold fixed.
QwtPlot *plotNamed(WidgetForTest &window, const QString &name)
{
    return window.findChild<QwtPlot *>(name);
}

QwtPlot *mainPlot(WidgetForTest &window)
{
    return plotNamed(window, QStringLiteral("plotMain"));
}

QwtPlot *voltPlot(WidgetForTest &window)
{
    return plotNamed(window, QStringLiteral("plotUpkbVolt"));
}

QwtPlot *tempPlot(WidgetForTest &window)
{
    return plotNamed(window, QStringLiteral("plotUpkbTemperature"));
}

QList<QwtPlotCurve *> curvesOf(QwtPlot *plot)
{
    QList<QwtPlotCurve *> curves;
    // The rtti filter lets only curves through, which is what makes the static_cast valid. The
    // list keeps the plot's item order, and callers rely on it: index 0 of a block plot is the
    // curve titled "1".
    for (QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        curves << static_cast<QwtPlotCurve *>(item);
    return curves;
}

QwtPlotCurve *curveTitled(QwtPlot *plot, const QString &title)
{
    for (QwtPlotCurve *curve : curvesOf(plot))
        if (curve->title().text() == title)
            return curve;
    // Titles are compared exactly and the first match wins; an unknown title gives null.
    return nullptr;
}

QVector<QPointF> samplesOf(const QwtPlotCurve *curve)
{
    QVector<QPointF> points;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        points << curve->sample(int(i));
    return points;
}

QVector<double> ysOf(const QwtPlotCurve *curve)
{
    QVector<double> ys;
    for (const QPointF &p : samplesOf(curve))
        ys << p.y();
    return ys;
}

QVector<double> xsOf(const QwtPlotCurve *curve)
{
    QVector<double> xs;
    for (const QPointF &p : samplesOf(curve))
        xs << p.x();
    return xs;
}

bool spans(QwtPlot *plot, int axis, double lower, double upper)
{
    const QwtScaleDiv div = plot->axisScaleDiv(axis);
    // The tolerance absorbs rounding in products such as 12.2 * 0.9. Both bounds are compared in
    // order, so a reversed axis does not pass.
    const bool ok = qAbs(div.lowerBound() - lower) < 1e-9 && qAbs(div.upperBound() - upper) < 1e-9;
    // QVERIFY on the result would only report false, so the actual and expected ranges are logged
    // here.
    if (!ok)
        qWarning("axis %d spans %.10g..%.10g, expected %.10g..%.10g", axis, div.lowerBound(), div.upperBound(),
                 lower, upper);
    return ok;
}

QwtLegendLabel *legendLabel(QwtPlot *plot, QwtPlotItem *item)
{
    auto *legend = qobject_cast<QwtLegend *>(plot->legend());
    if (!legend)
        return nullptr;
    // Legend widgets are looked up by the item's info value, not by title. Anything other than
    // exactly one widget for the item gives null, so a missing or doubled entry fails the callers'
    // checks.
    const QList<QWidget *> widgets = legend->legendWidgets(plot->itemToInfo(item));
    return widgets.size() == 1 ? qobject_cast<QwtLegendLabel *>(widgets.first()) : nullptr;
}

// Seconds after midnight of 5 March 2016, where seriesTest puts its first point.
constexpr double noon = 12 * 3600;

} // namespace

// Builds a WidgetForTest from made-up TestData and then checks what its three plots really hold:
// axis ranges, curve samples, pens, titles and legend entries. The expected numbers are written
// out in the tables or worked out from the input, so a change to an axis rule shows up as a
// failing row. Tests that click or paint first show the window and wait until it is exposed; the
// others read the plots straight after construction, which means the constructor must already have
// filled them.
class TestWidgetForTest : public QObject
{
    Q_OBJECT

private slots:
    void mainAxes_followThePoints_data();
    void mainAxes_followThePoints();
    void textsThatAreNotFiniteNumbers_plotAsZero();
    void pointsPassingMidnight_keepCountingAndLabelsWrap();
    void timeAxis_followsTheMainRunOfPoints_data();
    void timeAxis_followsTheMainRunOfPoints();
    void blockAxes_followTheLastBlockOnly_data();
    void blockAxes_followTheLastBlockOnly();
    void testWithoutBlocks_blockPlotsKeepFirstScalesWithoutCurves();
    void testWithoutPoints_titleWithDashesAndFirstScales();
    void titles_lastPointValuesShownAsSent();
    void mainCurves_penSymbolAndAxis_data();
    void mainCurves_penSymbolAndAxis();
    void blockCurves_colourAndStyleByBlock_data();
    void blockCurves_colourAndStyleByBlock();
    void fewerReadingsThanBlocks_leaveTheMissingOut();
    void moreThan255Points_areAllPlotted();
    void curves_startVisibleWithTickedLegend();
    void legendClick_hidesAndShowsItsCurve_data();
    void legendClick_hidesAndShowsItsCurve();
    void setCurveVisible_keepsTheLegendTickInStep();
    void buttons_runTheirDialogsModally_data();
    void buttons_runTheirDialogsModally();
    void closing_destroysTheWindowAndBothDialogs();
    void titles_nameTheTestAndTheProgram();
    void screenshot();
};

void TestWidgetForTest::mainAxes_followThePoints_data()
{
    QTest::addColumn<QStringList>("volts");
    QTest::addColumn<QStringList>("amps");
    QTest::addColumn<int>("duration");
    QTest::addColumn<double>("timeLower");
    QTest::addColumn<double>("timeUpper");
    QTest::addColumn<double>("voltLower");
    QTest::addColumn<double>("voltUpper");
    QTest::addColumn<double>("ampLower");
    QTest::addColumn<double>("ampUpper");
    // Points are one minute apart from noon; the time axis gets duration / points of room.
    QTest::newRow("one point: its time ± duration")
        << QStringList{"50"} << QStringList{"-10"} << 600 << noon - 600 << noon + 600 << 45.0 << 55.0 << -11.0 << -9.0;
    // Room is 1800 s / 3 points = 600 s, added before the first point and after the last one at
    // noon + 120. The voltage axis runs from 44 * 0.9 = 39.6 to 52 * 1.1 = 57.2.
    QTest::newRow("three points: first - t to last + t")
        << QStringList{"52", "48", "44"} << QStringList{"-10"} << 1800 << noon - 600 << noon + 120 + 600 << 39.6
        << 57.2 << -11.0 << -9.0;
    // The longer list sets the number of points, and the single value of the shorter one holds for
    // them all: three currents make three points at 50 V. Ten percent alone would give -1.98 to
    // 1.98; ends inside ±2 A are widened to ±2, so small currents do not fill the whole axis.
    QTest::newRow("currents within ±2 A: -2 to 2")
        << QStringList{"50"} << QStringList{"-1.8", "0", "1.8"} << 600 << noon - 200 << noon + 320 << 45.0 << 55.0
        << -2.0 << 2.0;
    // Both ends lie outside ±2 A, so the axis does not reach down to zero: 5 * 0.9 = 4.5 and 10 *
    // 1.1 = 11.
    QTest::newRow("currents 5 to 10 A: 4.5 to 11")
        << QStringList{"50"} << QStringList{"5", "7.5", "10"} << 600 << noon - 200 << noon + 320 << 45.0 << 55.0
        << 4.5 << 11.0;
    // For negative currents the factors change places so that the room still lies outside the
    // points: -10 * 1.1 = -11 below and -5 * 0.9 = -4.5 above.
    QTest::newRow("currents -10 to -5 A: -11 to -4.5")
        << QStringList{"50"} << QStringList{"-10", "-7.5", "-5"} << 600 << noon - 200 << noon + 320 << 45.0 << 55.0
        << -11.0 << -4.5;
    // The widening applies strictly inside ±2 A. At exactly 2 the ten percent rule holds and gives
    // 2.2, where a comparison that included the limit would give 2.
    QTest::newRow("currents of exactly ±2 A keep their 10 %")
        << QStringList{"50"} << QStringList{"-2", "2"} << 600 << noon - 300 << noon + 360 << 45.0 << 55.0 << -2.2
        << 2.2;
    // The unreadable voltage counts as a real 0 when the range is taken, so the lower end drops to
    // 0 while the upper stays at 50 * 1.1 = 55.
    QTest::newRow("non-numeric voltage as 0")
        << QStringList{"50", "abc", "48"} << QStringList{"-10"} << 600 << noon - 200 << noon + 320 << 0.0 << 55.0
        << -11.0 << -9.0;
    // "48,5" is neither read as 48.5 nor cut to 48: it becomes 0, whatever decimal sign the
    // system's locale uses.
    QTest::newRow("decimal comma is not a number")
        << QStringList{"48,5", "50"} << QStringList{"-10"} << 600 << noon - 300 << noon + 360 << 0.0 << 55.0
        << -11.0 << -9.0;
    // Only 48 survives among the voltages, which gives 0 to 52.8. The currents become 0 and -10,
    // and each end is judged by itself: the lowest gives -11, while the highest, 0, lies inside ±2
    // A and is widened to 2.
    QTest::newRow("inf, nan and 1e999 as 0")
        << QStringList{"inf", "nan", "1e999", "-inf", "48"} << QStringList{"nan", "-1e999", "-10", "inf", "-10"}
        << 1000 << noon - 200 << noon + 240 + 200 << 0.0 << 52.8 << -11.0 << 2.0;
    // 0 * 0.9 and 0 * 1.1 are both 0, and the voltage axis has no widening like the current's, so
    // its range is empty. The grab at the end of the test checks that such a window can still be
    // painted.
    QTest::newRow("all voltages 0: a flat axis")
        << QStringList{"0", "0"} << QStringList{"0"} << 600 << noon - 300 << noon + 360 << 0.0 << 0.0 << -2.0 << 2.0;
}

void TestWidgetForTest::mainAxes_followThePoints()
{
    QFETCH(QStringList, volts);
    QFETCH(QStringList, amps);
    QFETCH(int, duration);
    QFETCH(double, timeLower);
    QFETCH(double, timeUpper);
    QFETCH(double, voltLower);
    QFETCH(double, voltUpper);
    QFETCH(double, ampLower);
    QFETCH(double, ampUpper);
    const TestData test = seriesTest(volts, amps, quint32(duration));
    Window window = openWindow(test);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The three plots show the same period, so one expected range serves them all.
    for (QwtPlot *plot : {mainPlot(*window), voltPlot(*window), tempPlot(*window)})
        QVERIFY(spans(plot, QwtPlot::xBottom, timeLower, timeUpper));
    QVERIFY(spans(mainPlot(*window), QwtPlot::yLeft, voltLower, voltUpper));
    QVERIFY(spans(mainPlot(*window), QwtPlot::yRight, ampLower, ampUpper));
    // Points with unreadable texts stay in the curve as zeros and are not dropped, so the sample
    // count equals the point count in every row.
    QCOMPARE(int(curveTitled(mainPlot(*window), QStringLiteral("Ток"))->dataSize()), test.points.size());
    // Whatever the axes, the window paints.
    QVERIFY(!window->grab().isNull());
}

void TestWidgetForTest::textsThatAreNotFiniteNumbers_plotAsZero()
{
    TestData test = seriesTest({"inf", "nan", "1e999", "abc", "48.5"}, {"-inf", "NaN", "-1e999", "", "-10"});
    // Each point's own texts are reused as its block reading, with the current in the place of the
    // temperature. The same malformed texts thus go through the block curves too, and the
    // temperature curve is compared with the expected currents below.
    for (PointData &point : test.points)
        point.upkb = {blockReading(point.voltage, point.amperage)};
    // The number of block curves comes from this field and not from the readings, so it has to be
    // set along with them.
    test.blocks_nb = 1;
    Window window = openWindow(test);
    const QVector<double> expectedVolts = {0, 0, 0, 0, 48.5};
    const QVector<double> expectedAmps = {0, 0, 0, 0, -10};
    QCOMPARE(ysOf(curveTitled(mainPlot(*window), QStringLiteral("Напряжение"))), expectedVolts);
    QCOMPARE(ysOf(curveTitled(mainPlot(*window), QStringLiteral("Ток"))), expectedAmps);
    QCOMPARE(ysOf(curveTitled(voltPlot(*window), QStringLiteral("1"))), expectedVolts);
    QCOMPARE(ysOf(curveTitled(tempPlot(*window), QStringLiteral("1"))), expectedAmps);
}

void TestWidgetForTest::pointsPassingMidnight_keepCountingAndLabelsWrap()
{
    const QDateTime begin = localMoment(2016, 3, 5, 23, 59, 0);
    // Room on the time axis is 120 s / 4 points = 30 s at each end.
    const TestData test = archivedTest(begin, 120, 0,
                                       {testPoint(begin, "50", "-10"), testPoint(begin.addSecs(30), "49", "-10"),
                                        testPoint(begin.addSecs(60), "48", "-10"),
                                        testPoint(begin.addSecs(90), "47", "-10")});
    Window window = openWindow(test);
    QwtPlot *plot = mainPlot(*window);
    // 23:59:00 is 86340 s after midnight. The two later points go on to 86400 and 86430; starting
    // again from 0 would draw the curve backwards across the whole plot.
    const QVector<double> times = {86340, 86370, 86400, 86430};
    QCOMPARE(xsOf(curveTitled(plot, QStringLiteral("Напряжение"))), times);
    QVERIFY(spans(plot, QwtPlot::xBottom, 86340 - 30, 86430 + 30));
    const QwtScaleDraw *draw = plot->axisScaleDraw(QwtPlot::xBottom);
    // Only the labels wrap at 86400: position 86460 is one minute past midnight and reads
    // 00:01:00.
    QCOMPARE(draw->label(86340).text(), QStringLiteral("23:59:00"));
    QCOMPARE(draw->label(86400).text(), QStringLiteral("00:00:00"));
    QCOMPARE(draw->label(86460).text(), QStringLiteral("00:01:00"));
    QVERIFY(plot->axisScaleDiv(QwtPlot::xBottom).contains(86400));
}

void TestWidgetForTest::timeAxis_followsTheMainRunOfPoints_data()
{
    // Four points of a two-minute test (30 s of room at each end); each point is
    // seconds after the test's start, or "1970" for a point whose time is missing.
    QTest::addColumn<QDateTime>("begin");
    QTest::addColumn<QStringList>("points");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    const QDateTime atNoon = localMoment(2016, 3, 5, 12, 0, 0);
    // Three days are 259200 s. An entry such as "259200+60" is split at the plus sign and summed
    // when the points are built.
    const QString threeDays = QString::number(3 * 86400);
    QTest::newRow("evenly spaced") << atNoon << QStringList{"0", "30", "60", "90"} << noon - 30 << noon + 120;
    QTest::newRow("midnight crossing") << localMoment(2016, 3, 5, 23, 59, 0) << QStringList{"0", "30", "60", "90"}
                                       << 86340.0 - 30 << 86430.0 + 30;
    // The point from 1970 is left out of the range. The axis starts at the next point less its
    // room, 30 - 30 = 0 s after noon, and ends at 90 + 30.
    QTest::newRow("1970 point first") << atNoon << QStringList{"1970", "30", "60", "90"} << noon << noon + 120;
    // One stray point does not split the run: those before and after it still count together, from
    // 0 to 90.
    QTest::newRow("1970 point in the middle") << atNoon << QStringList{"0", "1970", "60", "90"} << noon - 30
                                              << noon + 120;
    // With the last point left out, the range ends at 60 + 30 = 90 s after noon, but the room is
    // still 120 / 4: the stray point counts in the division.
    QTest::newRow("1970 point last") << atNoon << QStringList{"0", "30", "60", "1970"} << noon - 30 << noon + 90;
    // An hour's jump is small enough for all four points to stay in the range. It starts from the
    // earliest time, -3540 s, and not from the first point in the list.
    QTest::newRow("clock set back one hour") << atNoon << QStringList{"0", "30", "-3540", "-3510"}
                                             << noon - 3540 - 30 << noon + 30 + 30;
    // Two points lie on each side of the jump. On this tie the earlier pair wins, giving 0 - 30 to
    // 30 + 30.
    QTest::newRow("clock set forward three days halfway")
        << atNoon << QStringList{"0", "30", threeDays + "+60", threeDays + "+90"} << noon - 30 << noon + 60;
    // Now the three later points outnumber the first, and the axis follows them. Their positions
    // count from midnight of their own day, so the three days do not appear in the range: noon +
    // 30 - 30 to noon + 90 + 30.
    QTest::newRow("clock set forward three days early")
        << atNoon << QStringList{"0", threeDays + "+30", threeDays + "+60", threeDays + "+90"} << noon
        << noon + 120;
}

void TestWidgetForTest::timeAxis_followsTheMainRunOfPoints()
{
    QFETCH(QDateTime, begin);
    QFETCH(QStringList, points);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QVector<PointData> data;
    for (const QString &point : points) {
        qint64 after = 0;
        for (const QString &part : point.split(QLatin1Char('+')))
            after += part.toLongLong();
        // The text "1970" also runs through the sum above, but that result is not used for it: the
        // point gets the epoch itself as its time.
        const QDateTime at = point == QLatin1String("1970") ? QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime)
                                                            : begin.addSecs(after);
        data << testPoint(at, "48", "-10");
    }
    Window window = openWindow(archivedTest(begin, 120, 1, data));
    // These points carry no block readings, yet the block plots must show the same time range as
    // the main one.
    for (QwtPlot *plot : {mainPlot(*window), voltPlot(*window), tempPlot(*window)})
        QVERIFY(spans(plot, QwtPlot::xBottom, lower, upper));
}

void TestWidgetForTest::blockAxes_followTheLastBlockOnly_data()
{
    QTest::addColumn<QStringList>("lastVolts");
    QTest::addColumn<QStringList>("lastTemps");
    QTest::addColumn<double>("voltLower");
    QTest::addColumn<double>("voltUpper");
    QTest::addColumn<double>("tempLower");
    QTest::addColumn<double>("tempUpper");
    // The block axes take the lowest reading times 0.9 and the highest times 1.1 without regard to
    // sign, so -10 gives -9. This differs from the current axis, where -10 gives -11.
    QTest::newRow("temperatures -10 to 30: -9 to 33")
        << QStringList{"12", "10"} << QStringList{"-10", "30"} << 9.0 << 13.2 << -9.0 << 33.0;
    // The lowest voltage comes last and the highest first, so the range must come from a search
    // and not from the order: 10.8 * 0.9 = 9.72 and 12.9 * 1.1 = 14.19.
    QTest::newRow("discharge 12.9 to 10.8 V")
        << QStringList{"12.9", "11.5", "10.8"} << QStringList{"20", "25", "30"} << 9.72 << 14.19 << 18.0 << 33.0;
    // "x" and "inf" both count as 0 and pull the lower ends to 0; the upper ends are 12.5 * 1.1 =
    // 13.75 and 25 * 1.1 = 27.5.
    QTest::newRow("malformed readings as 0")
        << QStringList{"12.5", "x"} << QStringList{"inf", "25"} << 0.0 << 13.75 << 0.0 << 27.5;
}

void TestWidgetForTest::blockAxes_followTheLastBlockOnly()
{
    QFETCH(QStringList, lastVolts);
    QFETCH(QStringList, lastTemps);
    QFETCH(double, voltLower);
    QFETCH(double, voltUpper);
    QFETCH(double, tempLower);
    QFETCH(double, tempUpper);
    // The voltages set the number of points, and the loop reads both lists at the same index. Each
    // row must therefore give as many temperatures as voltages.
    TestData test = seriesTest(lastVolts, {"-10"});
    for (int i = 0; i < test.points.size(); ++i) {
        // The first block runs far outside the last one's range.
        test.points[i].upkb = {blockReading("40", "70"), blockReading(lastVolts.at(i), lastTemps.at(i))};
    }
    test.blocks_nb = 2;
    Window window = openWindow(test);
    // Had the first block counted, its 40 V and 70 degrees would have pushed the upper ends to 44
    // and 77.
    QVERIFY(spans(voltPlot(*window), QwtPlot::yLeft, voltLower, voltUpper));
    QVERIFY(spans(tempPlot(*window), QwtPlot::yLeft, tempLower, tempUpper));
    // The first block is left out of the axes only; it still has its curve on both plots.
    QCOMPARE(curvesOf(voltPlot(*window)).size(), 2);
    QCOMPARE(curvesOf(tempPlot(*window)).size(), 2);
}

void TestWidgetForTest::testWithoutBlocks_blockPlotsKeepFirstScalesWithoutCurves()
{
    TestData test = seriesTest({"50", "49"}, {"-10"});
    // The points do carry readings, so the empty plots below can only come from the block count of
    // 0.
    for (PointData &point : test.points)
        point.upkb = {blockReading("12", "20"), blockReading("12", "20")};
    test.blocks_nb = 0;
    Window window = openWindow(test);
    QVERIFY(curvesOf(voltPlot(*window)).isEmpty());
    QVERIFY(curvesOf(tempPlot(*window)).isEmpty());
    QVERIFY(spans(voltPlot(*window), QwtPlot::yLeft, 0, 80));
    QVERIFY(spans(tempPlot(*window), QwtPlot::yLeft, -20, 50));
    // The time axis does not depend on blocks: two points one minute apart still get their 300 s
    // of room at each end.
    QVERIFY(spans(voltPlot(*window), QwtPlot::xBottom, noon - 300, noon + 360));
    QCOMPARE(voltPlot(*window)->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Напряжение, В"));
    QCOMPARE(tempPlot(*window)->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Температура, °C"));
}

void TestWidgetForTest::testWithoutPoints_titleWithDashesAndFirstScales()
{
    TestData test = archivedTest(localMoment(2016, 3, 5, 9, 7, 3), 3600, 3, {});
    test.summ_capacity = QStringLiteral("0.00");
    Window window = openWindow(test);
    QwtPlot *plot = mainPlot(*window);
    // The capacity belongs to the test and is shown even here, while the three values taken from
    // the last point become dashes.
    QCOMPARE(plot->title().text(), QStringLiteral("РЕЗУЛЬТАТЫ ТЕСТА, C=0.00 Ач, Uк=— В, Iк=— А, Tк=— °C"));
    // 09:07:03 is 32823 s after midnight. With no points there is nothing to divide the duration
    // by, so the axis covers the whole test of 3600 s with a fixed 120 s at each end.
    const double start = 9 * 3600 + 7 * 60 + 3;
    for (QwtPlot *each : {plot, voltPlot(*window), tempPlot(*window)}) {
        QVERIFY(spans(each, QwtPlot::xBottom, start - 120, start + 3600 + 120));
        QCOMPARE(each->axisStepSize(QwtPlot::xBottom), 10.0);
    }
    QVERIFY(spans(plot, QwtPlot::yLeft, 0, 80));
    QVERIFY(spans(plot, QwtPlot::yRight, -15.5, 15.5));
    QCOMPARE(plot->axisStepSize(QwtPlot::yRight), 4.0);
    QVERIFY(plot->axisEnabled(QwtPlot::yRight));
    // The curves follow the block count, so three exist for each block plot even though none has a
    // sample.
    QCOMPARE(curvesOf(voltPlot(*window)).size(), 3);
    for (QwtPlotCurve *curve : curvesOf(plot) + curvesOf(voltPlot(*window)) + curvesOf(tempPlot(*window)))
        QCOMPARE(int(curve->dataSize()), 0);
}

void TestWidgetForTest::titles_lastPointValuesShownAsSent()
{
    TestData test = dischargeTest(5, 2);
    // A decimal comma and tags show that the capacity goes into the title as text and is neither
    // parsed nor reformatted.
    test.summ_capacity = QStringLiteral("<b>12,5</b>");
    test.points.last().voltage = QStringLiteral("44.00");
    test.points.last().amperage = QStringLiteral("-10.1");
    test.points.last().temperature = QStringLiteral("30");
    Window window = openWindow(test);
    const QwtText title = mainPlot(*window)->title();
    QCOMPARE(title.text(), QStringLiteral("РЕЗУЛЬТАТЫ ТЕСТА, C=<b>12,5</b> Ач, Uк=44.00 В, Iк=-10.1 А, Tк=30 °C"));
    // Drawn as sent: the tags take room as letters, not as bold markup.
    const QFont font = mainPlot(*window)->titleLabel()->font();
    QCOMPARE(title.textSize(font), QwtText(title.text(), QwtText::PlainText).textSize(font));
    // text() returns the same string in every format, so the comparison of the title above cannot
    // tell how it is drawn. The size can: as rich text the tags would vanish and the number would
    // turn bold. QwtText picks rich text by itself when it sees tags, unless told otherwise.
    QVERIFY(title.textSize(font) != QwtText(title.text(), QwtText::RichText).textSize(font));
    QCOMPARE(voltPlot(*window)->title().text(), QStringLiteral("Поэлементный контроль"));
    QVERIFY(tempPlot(*window)->title().isEmpty());
    QCOMPARE(mainPlot(*window)->axisTitle(QwtPlot::xBottom).text(), QStringLiteral("Время"));
    QCOMPARE(mainPlot(*window)->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Напряжение, В"));
    QCOMPARE(mainPlot(*window)->axisTitle(QwtPlot::yRight).text(), QStringLiteral("Ток, А"));
}

void TestWidgetForTest::mainCurves_penSymbolAndAxis_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("axis");
    QTest::newRow("current") << "Ток" << QColor(Qt::red) << 2 << int(QwtPlot::yRight);
    // Width 0 is Qt's cosmetic pen, drawn one pixel wide at any scale; it is not an invisible
    // line.
    QTest::newRow("voltage") << "Напряжение" << QColor(Qt::blue) << 0 << int(QwtPlot::yLeft);
}

void TestWidgetForTest::mainCurves_penSymbolAndAxis()
{
    QFETCH(QString, title);
    QFETCH(QColor, colour);
    QFETCH(int, width);
    QFETCH(int, axis);
    const TestData test = dischargeTest(3, 1);
    Window window = openWindow(test);
    const QList<QwtPlotCurve *> curves = curvesOf(mainPlot(*window));
    QCOMPARE(curves.size(), 2);
    // The item order matters here: Qwt draws items of equal z in list order, so the voltage curve
    // comes out on top of the current curve.
    QCOMPARE(curves.first()->title().text(), QStringLiteral("Ток"));
    QwtPlotCurve *curve = curveTitled(mainPlot(*window), title);
    QCOMPARE(curve->pen().color(), colour);
    QCOMPARE(curve->pen().width(), width);
    QCOMPARE(curve->pen().style(), Qt::SolidLine);
    QCOMPARE(curve->yAxis(), axis);
    QCOMPARE(curve->xAxis(), int(QwtPlot::xBottom));
    QVERIFY(curve->testLegendAttribute(QwtPlotCurve::LegendShowLine));
    const QwtSymbol *symbol = curve->symbol();
    QVERIFY(symbol);
    QCOMPARE(symbol->style(), QwtSymbol::Ellipse);
    QCOMPARE(symbol->size(), QSize(8, 8));
    QCOMPARE(symbol->brush().color(), QColor(Qt::yellow));
    QCOMPARE(symbol->pen().color(), colour);
    QCOMPARE(symbol->pen().width(), 2);
    QCOMPARE(symbol->pen().capStyle(), Qt::SquareCap);
    QCOMPARE(symbol->pen().joinStyle(), Qt::BevelJoin);
}

void TestWidgetForTest::blockCurves_colourAndStyleByBlock_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("style");
    // Colours and styles repeat every 36 blocks: ten solid, ten dashed, then sixteen dotted.
    // Inside each group the colours step through Qt::GlobalColor in its own order, from light gray
    // for the solid group and from dark gray for the other two. The sixth block is five steps on
    // from light gray, which is magenta. The rows test the edges of each group, where an index off
    // by one would show.
    QTest::newRow("1st: light gray, solid") << 0 << QColor(Qt::lightGray) << int(Qt::SolidLine);
    QTest::newRow("6th: magenta, solid") << 5 << QColor(Qt::magenta) << int(Qt::SolidLine);
    QTest::newRow("10th: dark blue, solid") << 9 << QColor(Qt::darkBlue) << int(Qt::SolidLine);
    QTest::newRow("11th: dark gray, dashed") << 10 << QColor(Qt::darkGray) << int(Qt::DashLine);
    QTest::newRow("20th: dark red, dashed") << 19 << QColor(Qt::darkRed) << int(Qt::DashLine);
    QTest::newRow("21st: dark gray, dotted") << 20 << QColor(Qt::darkGray) << int(Qt::DotLine);
    QTest::newRow("34th: dark magenta, dotted") << 33 << QColor(Qt::darkMagenta) << int(Qt::DotLine);
    // Sixteen steps from dark gray end at the last value of Qt::GlobalColor, so the cycle has to
    // start again at the next block.
    QTest::newRow("36th: transparent, dotted") << 35 << QColor(Qt::transparent) << int(Qt::DotLine);
    QTest::newRow("37th starts again: light gray, solid") << 36 << QColor(Qt::lightGray) << int(Qt::SolidLine);
    QTest::newRow("47th: dark gray, dashed") << 46 << QColor(Qt::darkGray) << int(Qt::DashLine);
    QTest::newRow("57th: dark gray, dotted") << 56 << QColor(Qt::darkGray) << int(Qt::DotLine);
    // 254 = 7 * 36 + 2, so this block is the third of the solid group: light gray, red, green.
    QTest::newRow("255th: green, solid") << 254 << QColor(Qt::green) << int(Qt::SolidLine);
}

void TestWidgetForTest::blockCurves_colourAndStyleByBlock()
{
    QFETCH(int, block);
    QFETCH(QColor, colour);
    QFETCH(int, style);
    const TestData test = dischargeTest(3, 255);
    Window window = openWindow(test);
    QCOMPARE(curvesOf(voltPlot(*window)).size(), 255);
    QCOMPARE(curvesOf(tempPlot(*window)).size(), 255);
    for (QwtPlot *plot : {voltPlot(*window), tempPlot(*window)}) {
        // The index counts from 0 and the curve titles from 1.
        QwtPlotCurve *curve = curvesOf(plot).at(block);
        QCOMPARE(curve->title().text(), QString::number(block + 1));
        QCOMPARE(curve->pen().color(), colour);
        QCOMPARE(int(curve->pen().style()), style);
        QCOMPARE(curve->pen().width(), 2);
        QCOMPARE(curve->yAxis(), int(QwtPlot::yLeft));
        QVERIFY(!curve->symbol());
        QCOMPARE(int(curve->dataSize()), 3);
    }
}

void TestWidgetForTest::fewerReadingsThanBlocks_leaveTheMissingOut()
{
    const QDateTime begin = localMoment(2016, 3, 5, 12, 0, 0);
    const TestData test = archivedTest(
        begin, 400, 3,
        {testPoint(begin, "50", "-10", {blockReading("12.0", "20"), blockReading("12.1", "21"), blockReading("12.2", "22")}),
         testPoint(begin.addSecs(60), "49", "-10", {blockReading("11.9", "23")}),
         testPoint(begin.addSecs(120), "48", "-10", {blockReading("11.8", "24"), blockReading("11.7", "25")}),
         testPoint(begin.addSecs(180), "47", "-10")});
    Window window = openWindow(test);
    const QList<QwtPlotCurve *> volts = curvesOf(voltPlot(*window));
    const QList<QwtPlotCurve *> temps = curvesOf(tempPlot(*window));
    QCOMPARE(volts.size(), 3);
    QCOMPARE(samplesOf(volts.at(0)), (QVector<QPointF>{{noon, 12.0}, {noon + 60, 11.9}, {noon + 120, 11.8}}));
    // A missing reading leaves no sample at all. The second block jumps from noon to noon + 120,
    // and its later value keeps its own time instead of moving up into the gap.
    QCOMPARE(samplesOf(volts.at(1)), (QVector<QPointF>{{noon, 12.1}, {noon + 120, 11.7}}));
    QCOMPARE(samplesOf(volts.at(2)), (QVector<QPointF>{{noon, 12.2}}));
    QCOMPARE(samplesOf(temps.at(1)), (QVector<QPointF>{{noon, 21}, {noon + 120, 25}}));
    // The last block's one reading sets the block axes.
    QVERIFY(spans(voltPlot(*window), QwtPlot::yLeft, 12.2 * 0.9, 12.2 * 1.1));
    QVERIFY(spans(tempPlot(*window), QwtPlot::yLeft, 22 * 0.9, 22 * 1.1));
    // Points without block readings still count in full on the main plot.
    QCOMPARE(int(curveTitled(mainPlot(*window), QStringLiteral("Напряжение"))->dataSize()), 4);
}

void TestWidgetForTest::moreThan255Points_areAllPlotted()
{
    // 300 does not fit in 8 bits: a counter of that size would wrap and leave 44 points.
    const TestData test = dischargeTest(300, 2);
    Window window = openWindow(test);
    QCOMPARE(int(curveTitled(mainPlot(*window), QStringLiteral("Ток"))->dataSize()), 300);
    QCOMPARE(int(curveTitled(voltPlot(*window), QStringLiteral("2"))->dataSize()), 300);
    // The first point is at 09:07:03, or 32823 s, and the last three hours later. Room at each end
    // is 10800 s / 300 points = 36 s.
    const double lastTime = 9 * 3600 + 7 * 60 + 3 + 3 * 3600;
    QVERIFY(spans(mainPlot(*window), QwtPlot::xBottom, 32823 - 36, lastTime + 36));
}

void TestWidgetForTest::curves_startVisibleWithTickedLegend()
{
    const TestData test = dischargeTest(3, 4);
    Window window = openWindow(test);
    int seen = 0;
    for (QwtPlot *plot : {mainPlot(*window), voltPlot(*window), tempPlot(*window)}) {
        auto *legend = qobject_cast<QwtLegend *>(plot->legend());
        QVERIFY(legend);
        QCOMPARE(legend->defaultItemMode(), QwtLegendData::Checkable);
        // With automatic replotting off, a change to a curve reaches the screen only after an
        // explicit replot.
        QCOMPARE(plot->autoReplot(), false);
        for (QwtPlotCurve *curve : curvesOf(plot)) {
            QVERIFY(curve->isVisible());
            QwtLegendLabel *label = legendLabel(plot, curve);
            QVERIFY(label);
            QVERIFY(label->isChecked());
            ++seen;
        }
    }
    // The total guards the loops above: with no curves they would check nothing and still pass. It
    // is two main curves plus four for each block plot.
    QCOMPARE(seen, 2 + 4 + 4);
}

void TestWidgetForTest::legendClick_hidesAndShowsItsCurve_data()
{
    QTest::addColumn<QString>("plot");
    QTest::addColumn<QString>("curve");
    QTest::newRow("current") << "plotMain" << "Ток";
    QTest::newRow("voltage") << "plotMain" << "Напряжение";
    QTest::newRow("block 1 voltage") << "plotUpkbVolt" << "1";
    QTest::newRow("block 3 voltage") << "plotUpkbVolt" << "3";
    QTest::newRow("block 2 temperature") << "plotUpkbTemperature" << "2";
}

void TestWidgetForTest::legendClick_hidesAndShowsItsCurve()
{
    QFETCH(QString, plot);
    QFETCH(QString, curve);
    const TestData test = dischargeTest(10, 3);
    Window window = openWindow(test);
    window->resize(1200, 900);
    // The click needs a laid-out and visible label, so the window is enlarged, shown and exposed
    // before any mouse event is sent.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QwtPlot *target = plotNamed(*window, plot);
    QwtPlotCurve *clicked = curveTitled(target, curve);
    QwtLegendLabel *label = legendLabel(target, clicked);
    QVERIFY(label);
    // The signal carries the item's info, the new state and an index; argument 1 below is the
    // state.
    QSignalSpy checked(qobject_cast<QwtLegend *>(target->legend()), &QwtLegend::checked);
    QVERIFY(checked.isValid());

    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked.at(0).at(1).toBool(), false);
    QVERIFY(!clicked->isVisible());
    QVERIFY(!label->isChecked());
    // Hiding must touch the clicked curve alone, so each curve on the plot is compared, the
    // clicked one included.
    for (QwtPlotCurve *other : curvesOf(target))
        QCOMPARE(other->isVisible(), other != clicked);

    // The same label pointer is clicked again, so the legend has to keep its widget while the
    // curve is hidden.
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(checked.count(), 2);
    QCOMPARE(checked.at(1).at(1).toBool(), true);
    QVERIFY(clicked->isVisible());
    QVERIFY(label->isChecked());
}

void TestWidgetForTest::setCurveVisible_keepsTheLegendTickInStep()
{
    const TestData test = dischargeTest(3, 2);
    Window window = openWindow(test);
    QwtPlot *plot = tempPlot(*window);
    QwtPlotCurve *curve = curveTitled(plot, QStringLiteral("2"));
    // Called straight from code, with no click to flip the tick first, so setCurveVisible must
    // update the legend entry itself.
    window->setCurveVisible(curve, false, plot);
    QVERIFY(!curve->isVisible());
    QVERIFY(!legendLabel(plot, curve)->isChecked());
    window->setCurveVisible(curve, true, plot);
    QVERIFY(curve->isVisible());
    QVERIFY(legendLabel(plot, curve)->isChecked());
}

void TestWidgetForTest::buttons_runTheirDialogsModally_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("table") << "buttonTable" << "Табличные данные" << "tableViewTest";
    QTest::newRow("print") << "buttonPrint" << "Печать/сохранить" << "printDialogTest";
}

void TestWidgetForTest::buttons_runTheirDialogsModally()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, dialog);
    const TestData test = dischargeTest(3, 2);
    Window window = openWindow(test);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *pressed = window->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    QCOMPARE(pressed->text(), text);
    QString seen;
    QObject *seenParent = nullptr;
    ModalAnswerer answerer;
    // The answer has to be in place before the click: the dialog runs its own event loop, and
    // mouseClick does not return until this handler has closed it.
    answerer.answerNext([&](QWidget *modal) {
        seen = modal->objectName();
        seenParent = modal->parent();
        modal->close();
    });
    QTest::mouseClick(pressed, Qt::LeftButton);
    QVERIFY(answerer.answered());
    QCOMPARE(seen, dialog);
    // Having the window as parent ties the dialog's lifetime to it, which the closing test depends
    // on.
    QCOMPARE(seenParent, window.get());
    // Each press runs the same dialog again.
    answerer.answerNext([&](QWidget *modal) {
        // The added word makes this value differ from the first one, so a second press that opened
        // nothing could not pass on the old result.
        seen = modal->objectName() + QStringLiteral(" again");
        modal->close();
    });
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(seen, dialog + QStringLiteral(" again"));
    // One dialog after two presses shows that it is reused and not created anew each time.
    QCOMPARE(window->findChildren<QDialog *>(dialog).size(), 1);
}

void TestWidgetForTest::closing_destroysTheWindowAndBothDialogs()
{
    const TestData test = dischargeTest(5, 3);
    // Closing deletes this window, so a unique_ptr would delete it a second time. QPointer does
    // not own it and turns null when it goes.
    QPointer<WidgetForTest> window = new WidgetForTest(&test, nullptr);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    QSignalSpy windowGone(window.data(), &QObject::destroyed);
    // Both dialogs are found without a button press, so they must exist from construction. The
    // spies have to be attached before the close, since afterwards there is nothing left to watch.
    QSignalSpy tableGone(window->findChild<QDialog *>(QStringLiteral("tableViewTest")), &QObject::destroyed);
    QSignalSpy printGone(window->findChild<QDialog *>(QStringLiteral("printDialogTest")), &QObject::destroyed);
    QVERIFY(windowGone.isValid());
    QVERIFY(tableGone.isValid());
    QVERIFY(printGone.isValid());
    QVERIFY(window->close());
    // Deletion on close is deferred to the event loop, so this waits for it. The dialogs are
    // children and go in the same deletion, which is why plain comparisons are enough for them.
    QTRY_COMPARE(windowGone.count(), 1);
    QCOMPARE(tableGone.count(), 1);
    QCOMPARE(printGone.count(), 1);
    QVERIFY(window.isNull());
}

// Several open tests tell apart in the task bar by their start.
void TestWidgetForTest::titles_nameTheTestAndTheProgram()
{
    TestData test = dischargeTest(3, 2);
    // The 41 seconds are there to show that the titles give the time to the minute only, without
    // rounding up.
    test.begin_datetime = QDateTime(QDate(2025, 4, 13), QTime(13, 0, 41), Qt::LocalTime);
    Window window = openWindow(test);
    QCOMPARE(window->windowTitle(), QStringLiteral("Тест 13.04.2025 13:00 — Зарион-Монитор II"));
    // The dialogs have never been opened at this point, so their titles must be set when the
    // window is built.
    QCOMPARE(window->findChild<QDialog *>(QStringLiteral("tableViewTest"))->windowTitle(),
             QStringLiteral("Таблица теста 13.04.2025 13:00 — Зарион-Монитор II"));
    QCOMPARE(window->findChild<QDialog *>(QStringLiteral("printDialogTest"))->windowTitle(),
             QStringLiteral("Печать теста 13.04.2025 13:00 — Зарион-Монитор II"));
    // A test whose start the controller did not give still names what it is.
    TestData undated = dischargeTest(3, 2);
    // A default QDateTime is invalid; the title then leaves out the date and keeps the rest.
    undated.begin_datetime = QDateTime();
    QCOMPARE(openWindow(undated)->windowTitle(), QStringLiteral("Тест — Зарион-Монитор II"));
}

void TestWidgetForTest::screenshot()
{
    const TestData test = dischargeTest(60, 12);
    Window window = openWindow(test);
    window->resize(1600, 1200);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(curvesOf(voltPlot(*window)).size(), 12);
    QCOMPARE(curvesOf(tempPlot(*window)).size(), 12);
    // grab() gives its size in device pixels, so this equality holds at a device pixel ratio of 1.
    QCOMPARE(window->grab().size(), QSize(1600, 1200));
    saveScreenshot(*window, QStringLiteral("test-window.png"));

    // A full battery of 36 blocks in a maximized window of a full-HD screen.
    const TestData full = dischargeTest(255, 36);
    // 36 blocks use each colour and style of the cycle once.
    Window fullWindow = openWindow(full);
    fullWindow->resize(1920, 1020);
    fullWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(fullWindow.get()));
    for (QwtPlot *plot : {voltPlot(*fullWindow), tempPlot(*fullWindow)}) {
        // Every legend entry is in view beside its plot.
        auto *legend = qobject_cast<QwtLegend *>(plot->legend());
        for (QwtPlotCurve *curve : curvesOf(plot)) {
            QwtLegendLabel *label = legendLabel(plot, curve);
            // The label's rectangle is moved into the legend's coordinates. An entry that could be
            // reached only by scrolling would fall outside the legend's own rectangle and fail,
            // with the curve's title as the message.
            const QRect shown(label->mapTo(legend, QPoint(0, 0)), label->size());
            QVERIFY2(legend->rect().contains(shown), qPrintable(curve->title().text()));
        }
    }
    saveScreenshot(*fullWindow, QStringLiteral("test-window-36-blocks.png"));
}

ZARION_LOCALTIME_TEST_MAIN(TestWidgetForTest)
#include "tst_widgetfortest.moc"
