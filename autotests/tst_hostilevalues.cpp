// Numbers a faulty or hostile controller may send where the monitor expects a
// voltage or a current: each must reach the plot as a finite number (0 when it
// is no finite number of single precision), the axes must stay finite, the
// diagram must show the text exactly as received, and the program must live on.

#include "helpers/localtimetestmain.h"
#include "monitor/display.h"
#include "monitor/displayplot.h"
#include "monitor/displayshema.h"

#include <QtTest>
#include <qwt_scale_div.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Builds one state document; second is an offset from a fixed Unix time, so calls with rising
// numbers give samples one second apart and equal numbers give the same time. Escaping keeps
// quotes or angle brackets in the values from breaking the XML.
QByteArray liveState(int second, const QString &volts, const QString &amps)
{
    // The two texts are filled in by a single arg() call, which replaces both places in one pass,
    // so a percent sign inside the first value is not taken for a placeholder.
    return QStringLiteral("<state><values currentDateTime=\"%1\" currentVol=\"%2\" currentCur=\"%3\""
                          " currentCap=\"12.4\" currentStatus=\"2\" currentMode=\"0\"/></state>")
        .arg(1614942000 + second)
        .arg(volts.toHtmlEscaped(), amps.toHtmlEscaped())
        .toUtf8();
}

// Checks the ticks as well as the bounds, because finite bounds can still give ticks that are not
// finite when the distance between them overflows.
bool axisIsFinite(const DisplayPlot &plot, int axis)
{
    const QwtScaleDiv div = plot.axisScaleDiv(axis);
    if (!std::isfinite(div.lowerBound()) || !std::isfinite(div.upperBound()))
        return false;
    // Goes through minor, medium and major ticks alike.
    for (int type = 0; type < QwtScaleDiv::NTickTypes; ++type)
        for (double tick : div.ticks(type))
            if (!std::isfinite(tick))
                return false;
    return true;
}

// An empty list passes, so tests that need samples to exist check the size themselves.
bool allFinite(const QVector<double> &values)
{
    return std::all_of(values.cbegin(), values.cend(), [](double v) { return std::isfinite(v); });
}

// Everything the plot holds and shows is a finite number.
void verifyPlotFinite(const DisplayPlot &plot)
{
    // A failing QVERIFY leaves only this helper: the test is marked as failed, but its caller
    // carries on with the next statement.
    QVERIFY(allFinite(plot.sampleAmps()));
    QVERIFY(allFinite(plot.sampleVolts()));
    QVERIFY(axisIsFinite(plot, QwtPlot::xBottom));
    QVERIFY(axisIsFinite(plot, QwtPlot::yLeft));
    QVERIFY(axisIsFinite(plot, QwtPlot::yRight));
}

// The largest float widened to double, which is exact, so it can be compared without rounding.
const double floatMax = double(std::numeric_limits<float>::max());

} // namespace

class TestHostileValues : public QObject
{
    Q_OBJECT

private slots:
    void hostileNumber_plotsAsFiniteAndShowsAsSent_data();
    void hostileNumber_plotsAsFiniteAndShowsAsSent();
    void hostileSequence_keepsAxesFinite_data();
    void hostileSequence_keepsAxesFinite();
    void plotFedDirectly_keepsAxesFinite_data();
    void plotFedDirectly_keepsAxesFinite();
};

void TestHostileValues::hostileNumber_plotsAsFiniteAndShowsAsSent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("plotted");
    QTest::newRow("inf") << "inf" << 0.0;
    QTest::newRow("-inf") << "-inf" << 0.0;
    QTest::newRow("+inf") << "+inf" << 0.0;
    QTest::newRow("Infinity") << "Infinity" << 0.0;
    QTest::newRow("nan") << "nan" << 0.0;
    QTest::newRow("-nan") << "-nan" << 0.0;
    // Finite as a double but above the largest float, about 3.4e38, so 0 is expected here: the
    // limit is single precision and not double.
    QTest::newRow("1e39, beyond single precision") << "1e39" << 0.0;
    QTest::newRow("-1e39") << "-1e39" << 0.0;
    QTest::newRow("1e308") << "1e308" << 0.0;
    QTest::newRow("-1e308") << "-1e308" << 0.0;
    // This one is too large even for a double, while the next is too small for one and comes to
    // zero by underflow.
    QTest::newRow("huge exponent") << "1e99999" << 0.0;
    QTest::newRow("huge negative exponent") << "1e-99999" << 0.0;
    // The largest value that must pass unchanged. The expected number is written as a float and
    // then widened, so it carries the same rounding as a value kept in single precision.
    QTest::newRow("largest float") << "3.4028234e38" << double(3.4028234e38f);
    QTest::newRow("smallest float") << "-3.4028234e38" << double(-3.4028234e38f);
    // Minus zero compares equal to 0.0, so this row does not pin down the sign.
    QTest::newRow("minus zero") << "-0" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("exponent without digits") << "1e" << 0.0;
    QTest::newRow("comma as decimal point") << "5,5" << 0.0;
    QTest::newRow("hexadecimal") << "0x10" << 0.0;
    QTest::newRow("ordinary") << "53.25" << double(53.25f);
    // -24.6 has no exact float form. The float differs from the double by more than QCOMPARE
    // tolerates, so the expected value has to go through float too; 53.25 above is exact either
    // way.
    QTest::newRow("ordinary negative") << "-24.6" << double(-24.6f);
}

void TestHostileValues::hostileNumber_plotsAsFiniteAndShowsAsSent()
{
    QFETCH(QString, text);
    QFETCH(double, plotted);
    Display display;
    display.resize(1400, 820);
    // An ordinary sample comes first, so the size of 2 checked below shows that the hostile value
    // added a point and was not dropped.
    display.slotControlDisplay(liveState(0, QStringLiteral("52.1"), QStringLiteral("1.5")));
    display.slotControlDisplay(liveState(1, text, text));
    display.grab(); // paints the plot and the diagram with the new scales
    const DisplayPlot &plot = *display.plotPanel();
    QCOMPARE(plot.sampleVolts().size(), 2);
    QCOMPARE(plot.sampleVolts().last(), plotted);
    QCOMPARE(plot.sampleAmps().last(), plotted);
    verifyPlotFinite(plot);
    // The diagram must hold the received text itself, so "inf" or "5,5" stays as it is here
    // although the plot has 0 for it.
    QCOMPARE(display.shemaPanel()->shownValues().voltage, text);
    QCOMPARE(display.shemaPanel()->shownValues().current, text);
    // The monitor goes on: the next ordinary document is plotted as such.
    display.slotControlDisplay(liveState(2, QStringLiteral("52.0"), QStringLiteral("-3")));
    display.grab();
    QCOMPARE(plot.sampleAmps().last(), -3.0);
    verifyPlotFinite(plot);
}

void TestHostileValues::hostileSequence_keepsAxesFinite_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("sameSecond");
    // The range from -3.4e38 to 3.4e38 spans 6.8e38, which a double holds but a float does not.
    QTest::newRow("largest floats of both signs") << QStringList{"3.4e38", "-3.4e38", "3.4e38"} << false;
    // Two of these add up to 6.8e38, so a merge that summed them in single precision would
    // overflow.
    QTest::newRow("largest floats merged in one second") << QStringList{"3.4e38", "3.4e38", "3.4e38"} << true;
    QTest::newRow("hostile among ordinary, one second") << QStringList{"50", "inf", "nan", "1e39"} << true;
    // 1e-38 and 1e-45 lie below the smallest normal float, next to a value close to the largest.
    QTest::newRow("tiny and huge") << QStringList{"1e-38", "3.4e38", "-1e-45"} << false;
}

void TestHostileValues::hostileSequence_keepsAxesFinite()
{
    QFETCH(QStringList, values);
    QFETCH(bool, sameSecond);
    Display display;
    display.resize(1400, 820);
    for (int i = 0; i < values.size(); ++i) {
        // With sameSecond every document carries offset 0 and so the same controller time.
        display.slotControlDisplay(liveState(sameSecond ? 0 : i, values.at(i), values.at(i)));
        display.grab();
        // Checked after every value, since a later one could bring the axes back to finite numbers
        // and hide a bad state in between.
        verifyPlotFinite(*display.plotPanel());
    }
    // One sample for a shared second shows that the values really were merged; otherwise there is
    // one per document.
    QCOMPARE(display.plotPanel()->sampleTimes().size(), sameSecond ? 1 : values.size());
}

// These values go to the plot without passing through a document, so the single precision limit
// does not apply: DBL_MAX is expected to be kept, while "1e308" sent in a document becomes 0. Only
// infinities and NaN turn into 0 here.
void TestHostileValues::plotFedDirectly_keepsAxesFinite_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("lastKept");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("infinity") << QVector<double>{1, inf} << 0.0;
    QTest::newRow("minus infinity") << QVector<double>{1, -inf} << 0.0;
    QTest::newRow("not a number") << QVector<double>{1, std::nan("")} << 0.0;
    QTest::newRow("largest double") << QVector<double>{DBL_MAX} << DBL_MAX;
    // The plain difference of these two overflows to infinity, so the axis range cannot rest on
    // simply subtracting the bounds.
    QTest::newRow("largest doubles of both signs") << QVector<double>{DBL_MAX, -DBL_MAX} << -DBL_MAX;
    QTest::newRow("beyond single precision") << QVector<double>{1e39, -1e300, 5} << 5.0;
    QTest::newRow("largest float") << QVector<double>{floatMax} << floatMax;
}

void TestHostileValues::plotFedDirectly_keepsAxesFinite()
{
    QFETCH(QVector<double>, values);
    DisplayPlot plot;
    plot.resize(800, 300);
    const QDateTime start(QDate(2021, 3, 5), QTime(12, 0));
    for (int i = 0; i < values.size(); ++i) {
        // Each value gets a second of its own, so no two samples share a time.
        plot.slotNewData(values.at(i), values.at(i), start.addSecs(i));
        plot.grab();
        verifyPlotFinite(plot);
    }
    // QTEST fetches the expected value from the named column itself, which is why lastKept has no
    // QFETCH above.
    QTEST(plot.sampleAmps().last(), "lastKept");
}

ZARION_LOCALTIME_TEST_MAIN(TestHostileValues)

#include "tst_hostilevalues.moc"
