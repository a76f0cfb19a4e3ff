// The window «История» on a real history file: the mean as a line and the minimum to
// maximum as a band, broken where nothing was recorded; the mains failure shaded and
// the journal's entries marked; zooming and panning reading each span at its own step
// and changing the time axis; the quantities on two scales; the data saved as CSV and
// read back, the picture saved. Opened from the main window's «История» menu.

#include "helpers/boxanswerer.h"
#include "helpers/historydamage.h"
#include "helpers/localtimetestmain.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "historyview/eventmarks.h"
#include "historyview/gappedintervalcurve.h"
#include "historyview/historyperiodbox.h"
#include "historyview/historyplot.h"
#include "historyview/windowhistoryplot.h"
#include "plot/gappedplotcurve.h"
#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_zoneitem.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_div.h>

#include <cmath>

namespace {

// Fills history files with known minutes and entries, opens the plot window on them and compares
// the curves, zones, marks, axes and saved files with the numbers put in. Most tests read one
// shared file, written before the first of them runs; those that damage a file, need other content
// or write while the window is open use a folder of their own. Positions on the time axis are
// milliseconds since the epoch, records are numbered in minutes and steps are given in seconds,
// which is why factors of 60 and 60000 recur. Expected values come from the constants set here and
// from the stored start time.
const int kBlocks = 4;
// The 64-bit type matters in the table of spans: its products must be qint64 to match the column's
// declared type.
const qint64 kHour = 3600;

// Two days of minutes up to now, with three hours in the middle when nothing was
// recorded; the battery at 54.50 V (54.47 to 54.54 within each minute), block b at
// 2.2b V, the current 1.20 A.
struct Plant
{
    // The first three fields count minutes since the epoch; the last two are milliseconds, as
    // entries store their time.
    qint64 nowMinute = 0;
    qint64 gapFrom = 0;  // first minute not recorded
    qint64 gapTo = 0;    // first minute recorded again
    qint64 failedMs = 0;
    qint64 restoredMs = 0;
};

// Every minute gets the same readings, so any step, however many minutes it joins, must show the
// same minimum, mean and maximum. Voltages are kept in hundredths of a volt and block voltages in
// thousandths: 5450 is shown as 54.50, and block 4 with 2204 as 2.204.
MinuteRecord minute(qint64 m)
{
    MinuteRecord r;
    r.minute = m;
    r.controllerTime = m * 60;
    r.samples = 3;
    r.voltageMin = 5447;
    r.voltageMean = 5450;
    r.voltageMax = 5454;
    r.currentMin = r.currentMean = r.currentMax = 120;
    r.temperature = 215;
    r.mode = 2;
    for (int b = 1; b <= kBlocks; ++b) {
        r.blockVoltages.append(2200 + b);
        r.blockTemperatures.append(215);
    }
    return r;
}

// Sets only the time, kind and text; the other fields keep their defaults.
HistoryEvent entry(qint64 timeMs, const QString &kind, const QString &text)
{
    HistoryEvent e;
    e.timeUtcMs = timeMs;
    e.kind = kind;
    e.text = text;
    return e;
}

// A sample whose interval is not a number marks a break in the band, so this counts the breaks and
// not the minutes missing from them.
int nanCount(const GappedIntervalCurve *band)
{
    int count = 0;
    for (size_t i = 0; i < band->dataSize(); ++i)
        count += std::isnan(band->sample(i).interval.minValue()) ? 1 : 0;
    return count;
}

// The distance between the first two major ticks, in milliseconds. With fewer than two ticks it is
// 0, which fails the callers' checks instead of reading past the list.
double majorTickSpacing(const QwtPlot *plot)
{
    const QList<double> ticks = plot->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
    return ticks.size() < 2 ? 0 : ticks.at(1) - ticks.at(0);
}

}  // namespace

namespace {

// A history file as a newer program leaves it: a schema version this one does not know.
void makeNewerFile(const QString &folder, const QString &serial)
{
    const QString path = HistoryPaths::databasePath(folder, serial);
    {
        // The program's own class makes a proper file first. The block ends before SQLite opens it
        // directly, so the two do not hold it together.
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
    }
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    // Only the version number is changed; the tables stay as they were, so a refusal can come from
    // nothing but the version.
    QCOMPARE(sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

}  // namespace

// Qt Test runs initTestCase before the other slots wherever it is declared, so the shared file is
// ready for the two tests listed above it. The tests that use that file must leave it as it is,
// since later ones compare against it.
class TestHistoryPlot : public QObject
{
    Q_OBJECT

private slots:
    void fileOfANewerProgramIsSaidNotPlottedEmpty();
    void fileSpoiledUnderTheWindowIsSaidNotPlottedEmpty();
    void initTestCase();
    void stepsAreReadableAndAtMostTwoThousand_data();
    void stepsAreReadableAndAtMostTwoThousand();
    void meanIsALineAndMinMaxABandBothBrokenWhereNothingWasRecorded();
    void mainsFailureIsShadedAndEntriesAreMarkedWithTheirTexts();
    void zoomReadsTheSpanAtItsOwnStepAndChangesTheAxisAndBackAgain();
    void panningReadsTheSpanMovedTo();
    void quantitiesOfTwoScalesShareThePlotAndAThirdIsRefused();
    void csvIsSavedAndReadsBackAsShownAndThePictureIsSaved();
    void historyMenuOpensThePlotOfTheHistoryFolder();
    void mainsFailureOfImportedMinutesIsShadedToo();
    void plotFollowsTheMinutesWrittenWhileItIsOpen();

private:
    // Holds the shared history file and also receives the saved table and picture; it is removed
    // together with the test object.
    QTemporaryDir dir;
    Plant plant;
};

void TestHistoryPlot::initTestCase()
{
    QVERIFY(dir.isValid());
    // The present is read once and kept, so that the expected times stay fixed even if the tests
    // run past the end of a minute.
    plant.nowMinute = QDateTime::currentSecsSinceEpoch() / 60;
    // The gap runs from 20 to 17 hours ago and the mains failure from 10 hours ago for 40 minutes.
    // Both lie inside the last day, so the day view shows them, and they do not overlap.
    plant.gapFrom = plant.nowMinute - 20 * 60;
    plant.gapTo = plant.gapFrom + 3 * 60;
    plant.failedMs = (plant.nowMinute - 10 * 60) * 60000;
    plant.restoredMs = plant.failedMs + 40 * 60000;
    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(dir.path(), QStringLiteral("4242")), true),
             HistoryDatabase::OpenResult::Opened);
    // One transaction holds all the minutes; without it SQLite would commit each insert
    // separately, which is far slower.
    QVERIFY(db.begin());
    // Two days are 2880 minutes; the 180 in the gap are left out, so 2700 records are written. The
    // present minute is not among them.
    for (qint64 m = plant.nowMinute - 2 * 24 * 60; m < plant.nowMinute; ++m)
        if (m < plant.gapFrom || m >= plant.gapTo)
            QVERIFY(db.insertMinute(minute(m)));
    QVERIFY(db.commit());
    QVERIFY(db.insertEvent(entry(plant.failedMs, QStringLiteral("mains_failed"), QStringLiteral("Авария сети"))) > 0);
    QVERIFY(db.insertEvent(entry(plant.restoredMs, QStringLiteral("mains_restored"),
                                 QStringLiteral("Сеть восстановлена"))) > 0);
}

// The steps keep each of these spans below 2000 points. A week at one minute would need 10080 and
// at five minutes 2016, while ten minutes need 1008. Ten years of 3653 days need 1826 steps of two
// days, and thirty years of 10980 days need 1830 steps of six days.
void TestHistoryPlot::stepsAreReadableAndAtMostTwoThousand_data()
{
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("step");
    QTest::newRow("an hour: minutes") << kHour << qint64(60);
    QTest::newRow("a day: minutes") << 24 * kHour << qint64(60);
    QTest::newRow("a week: ten minutes") << 7 * 24 * kHour << qint64(600);
    QTest::newRow("a month: half hours") << 31 * 24 * kHour << qint64(1800);
    QTest::newRow("a year: six hours") << 366 * 24 * kHour << qint64(6 * kHour);
    QTest::newRow("ten years: whole days") << 3653 * 24 * kHour << qint64(2 * 24 * kHour);
    QTest::newRow("thirty years: days enough") << 30 * 366 * 24 * kHour << qint64(6 * 24 * kHour);
}

void TestHistoryPlot::stepsAreReadableAndAtMostTwoThousand()
{
    QFETCH(qint64, span);
    QFETCH(qint64, step);
    QCOMPARE(WindowHistoryPlot::stepFor(span), step);
    // The division drops the remainder: ten years at two days are 1826.5 steps and count as 1826.
    QVERIFY(span / step <= WindowHistoryPlot::kMostSteps);
}

void TestHistoryPlot::meanIsALineAndMinMaxABandBothBrokenWhereNothingWasRecorded()
{
    WindowHistoryPlot window;
    window.openHistory(dir.path(), QStringLiteral("4242"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Day);
    QCOMPARE(window.chosenQuantities(), QStringList{QStringLiteral("battery_voltage")});
    const HistoryPlot *plot = window.plot();
    QCOMPARE(plot->bands().size(), 1);
    QCOMPARE(plot->means().size(), 1);
    const GappedIntervalCurve *band = plot->bands().first();
    const GappedPlotCurve *mean = plot->means().first();
    // A day in minutes: every recorded minute is a step, the three hours are one break.
    QCOMPARE(window.shownSeries().first().stepSeconds, qint64(60));
    // The 180 missing minutes must give a single break sample, not one for each minute.
    QCOMPARE(nanCount(band), 1);
    // The two curves are compared sample by sample below, so they must be equally long.
    QCOMPARE(band->dataSize(), mean->dataSize());
    bool sawGap = false;
    for (size_t i = 0; i < band->dataSize(); ++i) {
        const QwtIntervalSample s = band->sample(i);
        if (std::isnan(s.interval.minValue())) {
            sawGap = true;
            // The line must break at the same sample as the band, or it would be drawn straight
            // across the gap.
            QVERIFY(std::isnan(mean->sample(i).y()));
            // The break stands at the first minute that was not recorded, turned from minutes into
            // milliseconds.
            QCOMPARE(qint64(s.value), plant.gapFrom * 60000);
            // A number that is not a number equals nothing, so the value checks below must be
            // skipped for this sample.
            continue;
        }
        QCOMPARE(s.interval.minValue(), 54.47);
        QCOMPARE(s.interval.maxValue(), 54.54);
        QCOMPARE(mean->sample(i).y(), 54.50);
    }
    // Without this the test could pass on curves that never reached the branch for the gap.
    QVERIFY(sawGap);
    // The axis holds the band with room to spare.
    const QwtScaleDiv &left = plot->axisScaleDiv(QwtPlot::yLeft);
    // The limit of 60 keeps the scale close to the data; on a much wider axis a band of 0.07 V
    // would look like a thin line.
    QVERIFY(left.lowerBound() < 54.47 && left.upperBound() > 54.54 && left.upperBound() < 60);
    QVERIFY(!plot->axisEnabled(QwtPlot::yRight));
}

void TestHistoryPlot::mainsFailureIsShadedAndEntriesAreMarkedWithTheirTexts()
{
    WindowHistoryPlot window;
    // The tip is looked up by pixel, so the window needs a real size and must be laid out and
    // shown before positions are worked out.
    window.resize(1200, 700);
    window.openHistory(dir.path(), QStringLiteral("4242"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Day);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    HistoryPlot *plot = window.plot();
    QCOMPARE(plot->mainsZones().size(), 1);
    // The zone's ends come from the times of the two entries, because the shared minutes carry no
    // mains failure of their own.
    QCOMPARE(qint64(plot->mainsZones().first()->interval().minValue()), plant.failedMs);
    QCOMPARE(qint64(plot->mainsZones().first()->interval().maxValue()), plant.restoredMs);
    QCOMPARE(plot->eventMarks()->events().size(), 2);
    // The tip at the failure's mark, along the foot of the canvas; none above it.
    plot->replot();
    // Turns the time of the failure into a pixel column with the scale just brought up to date by
    // the replot; an older scale could point beside the mark.
    const int x = qRound(plot->canvasMap(QwtPlot::xBottom).transform(double(plant.failedMs)));
    // Three pixels above the lower edge of the canvas, within the strip where the marks answer.
    const int foot = plot->canvas()->height() - 3;
    // Only the end of the tip is compared, so whatever stands before the entry's text does not
    // matter here.
    QVERIFY2(plot->eventTip(QPoint(x, foot)).endsWith(QStringLiteral("Авария сети")),
             qPrintable(plot->eventTip(QPoint(x, foot))));
    QVERIFY(plot->eventTip(QPoint(x, 10)).isEmpty());
    // A span that starts within the failure still shades it from its start.
    window.slotShowSpan(plant.failedMs + 10 * 60000, plant.nowMinute * 60000);
    QCOMPARE(plot->mainsZones().size(), 1);
    // The entry that began the failure lies ten minutes before this span, so it must be looked up
    // outside it. The 40 minutes of the failure then leave 30 to be shaded.
    QCOMPARE(qint64(plot->mainsZones().first()->interval().minValue()), plant.failedMs + 10 * 60000);
    QCOMPARE(qint64(plot->mainsZones().first()->interval().maxValue()), plant.restoredMs);
    // A zoom that ends within the failure shades it to the span's end, as a failure going on now.
    window.slotShowSpan(plant.failedMs - 10 * 60000, plant.failedMs + 20 * 60000);
    QCOMPARE(plot->mainsZones().size(), 1);
    QCOMPARE(qint64(plot->mainsZones().first()->interval().minValue()), plant.failedMs);
    // The restoring entry comes 20 minutes after the end of this span, so the shading stops at the
    // edge of the span and not at the entry.
    QCOMPARE(qint64(plot->mainsZones().first()->interval().maxValue()), plant.failedMs + 20 * 60000);
}

void TestHistoryPlot::zoomReadsTheSpanAtItsOwnStepAndChangesTheAxisAndBackAgain()
{
    WindowHistoryPlot window;
    window.resize(1200, 700);
    window.openHistory(dir.path(), QStringLiteral("4242"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Week);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    HistoryPlot *plot = window.plot();
    QCOMPARE(window.shownSeries().first().stepSeconds, qint64(600));
    const double weekTicks = majorTickSpacing(plot);
    // Over a week the ticks must be at least a day apart, that is 86400000 milliseconds.
    QVERIFY2(weekTicks >= 86400000.0, qPrintable(QString::number(weekTicks)));
    // Two hours before the gap, as a drag of the mouse would choose them.
    const qint64 from = (plant.gapFrom - 120) * 60000;
    const qint64 to = plant.gapFrom * 60000;
    const QwtScaleDiv &left = plot->axisScaleDiv(QwtPlot::yLeft);
    // On the plot's scale voltage grows upwards, so the upper bound given as the first corner
    // makes a rectangle of negative height; normalized() swaps the edges. Times in milliseconds
    // fit a double exactly.
    plot->zoomer()->zoom(QRectF(QPointF(from, left.upperBound()), QPointF(to, left.lowerBound())).normalized());
    QCOMPARE(plot->shownSpan(), qMakePair(from, to));
    // The new span is 7200 seconds, short enough for one-minute steps, so it gives 120 of them. It
    // ends just where the gap begins, so none is missing.
    QCOMPARE(window.shownSeries().first().stepSeconds, qint64(60));
    QCOMPARE(window.shownSeries().first().steps.size(), 120);
    const double hourTicks = majorTickSpacing(plot);
    // Ticks an hour apart or closer show that the axis was divided anew; the check above zero
    // rules out an axis with fewer than two ticks.
    QVERIFY2(hourTicks > 0 && hourTicks <= 3600000.0, qPrintable(QString::number(hourTicks)));
    // Back a step: the week again, at its own step.
    plot->zoomer()->zoom(-1);
    QCOMPARE(window.shownSeries().first().stepSeconds, qint64(600));
    // The same spacing as at the start shows that going back restores the axis along with the
    // data.
    QCOMPARE(majorTickSpacing(plot), weekTicks);
}

void TestHistoryPlot::panningReadsTheSpanMovedTo()
{
    WindowHistoryPlot window;
    window.resize(1200, 700);
    window.openHistory(dir.path(), QStringLiteral("4242"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Day);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    HistoryPlot *plot = window.plot();
    // The span is noted before the drag, since the checks below compare against it.
    const QPair<qint64, qint64> before = plot->shownSpan();
    QWidget *canvas = plot->canvas();
    const QPoint start(canvas->width() / 2, canvas->height() / 2);
    // Dragged right by a quarter of the canvas with the middle button: earlier hours.
    QTest::mousePress(canvas, Qt::MiddleButton, Qt::NoModifier, start);
    QTest::mouseMove(canvas, start + QPoint(canvas->width() / 4, 0));
    QTest::mouseRelease(canvas, Qt::MiddleButton, Qt::NoModifier, start + QPoint(canvas->width() / 4, 0));
    // A quarter of the canvas is about six hours of a day; more than three are asked for, which
    // leaves room for the borders of the canvas. The wait allows the span to change after the
    // button is released.
    QTRY_VERIFY_WITH_TIMEOUT(plot->shownSpan().first < before.first - 3 * 3600000, 10000);
    const QPair<qint64, qint64> after = plot->shownSpan();
    // Panning moves the span but must not stretch it; less than a minute of difference is allowed
    // for turning pixels into times.
    QVERIFY(qAbs((after.second - after.first) - (before.second - before.first)) < 60000);
    // The data must start at the whole minute that holds the new left edge. An edge at 125000 ms
    // lies in minute 2, so the step starts at second 120.
    QCOMPARE(window.shownSeries().first().steps.first().start, (after.first / 60000) * 60);
}

void TestHistoryPlot::quantitiesOfTwoScalesShareThePlotAndAThirdIsRefused()
{
    WindowHistoryPlot window;
    window.openHistory(dir.path(), QStringLiteral("4242"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Day);
    // One row for each of the four blocks and three for the other quantities, seven in all.
    QCOMPARE(window.quantityList()->count(), 3 + kBlocks);
    window.chooseQuantities({QStringLiteral("battery_voltage"), QStringLiteral("block_2_voltage"),
                             QStringLiteral("block_4_voltage")});
    HistoryPlot *plot = window.plot();
    QCOMPARE(plot->bands().size(), 3);
    QVERIFY(plot->axisEnabled(QwtPlot::yRight));
    QCOMPARE(plot->axisTitle(QwtPlot::yRight).text(), QStringLiteral("Напряжение блоков, В"));
    QCOMPARE(plot->means().at(1)->yAxis(), int(QwtPlot::yRight));
    // Curves follow the order in which the quantities were chosen, so index 2 is block 4, whose
    // stored 2204 is shown as 2.204 V.
    QCOMPARE(plot->means().at(2)->sample(0).y(), 2.204);
    // The current would be a third scale: its tick is taken back and the reason said.
    QListWidgetItem *current = window.quantityList()->item(1);
    QCOMPARE(current->text(), QStringLiteral("Ток батареи"));
    // The next line checks the tick without returning to the event loop, so it has to be taken
    // back within this call.
    current->setCheckState(Qt::Checked);
    QCOMPARE(current->checkState(), Qt::Unchecked);
    QVERIFY(window.summary()->text().contains(QStringLiteral("Ток батареи")));
    // The refusal must leave the three curves already chosen in place.
    QCOMPARE(plot->bands().size(), 3);
}

void TestHistoryPlot::csvIsSavedAndReadsBackAsShownAndThePictureIsSaved()
{
    WindowHistoryPlot window;
    window.resize(1200, 700);
    window.openHistory(dir.path(), QStringLiteral("4242"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Week);
    window.chooseQuantities({QStringLiteral("battery_voltage"), QStringLiteral("block_1_voltage")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString csv = dir.filePath(QStringLiteral("plot.csv"));
    const QString png = dir.filePath(QStringLiteral("plot.png"));
    QString answer = csv;
    // Stands in for the file dialog, which would wait for a user. It holds answer by reference, so
    // changing that variable sends the next save to another path.
    window.askSaveFileName = [&](const QString &, const QString &) { return answer; };
    window.slotSaveCsv();
    answer = png;
    window.slotSaveImage();

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Takes the header off, so that the index into lines below starts at the first row of data.
    QCOMPARE(lines.takeFirst(), QStringLiteral("quantity;time_utc;min;mean;max;minutes"));
    int line = 0;
    for (const HistorySeries &s : window.shownSeries()) {
        for (const HistoryStep &step : s.steps) {
            // Rows are expected series by series and, within each, step by step; line runs on
            // across both loops.
            const QStringList cells = lines.at(line++).split(QLatin1Char(';'));
            QCOMPARE(cells.at(0), s.quantity.name());
            QCOMPARE(QDateTime::fromString(cells.at(1), Qt::ISODate).toSecsSinceEpoch(), step.start);
            // The numbers are read back from text, so the file must carry enough digits to give
            // the plotted values again.
            QCOMPARE(cells.at(2).toDouble(), step.minimum);
            QCOMPARE(cells.at(3).toDouble(), step.mean);
            QCOMPARE(cells.at(4).toDouble(), step.maximum);
            QCOMPARE(cells.at(5).toInt(), step.minutes);
        }
    }
    // Equal counts show that the file holds no rows beyond those shown.
    QCOMPARE(line, lines.size());
    // Two recorded days less the gap give about 270 steps of ten minutes for each quantity, about
    // 540 in all. The floor of 400 keeps the loops above from passing on next to no data.
    QVERIFY(line > 2 * 200);
    QImage picture;
    QVERIFY(picture.load(png));
    QVERIFY(picture.width() > 1000);

    // A folder that is not there: said in a box, nothing written.
    answer = dir.filePath(QStringLiteral("missing/plot.csv"));
    BoxAnswerer answerer;
    // The answer is arranged before the save, because a modal box would hold the call until
    // someone closes it.
    answerer.pressNext(QMessageBox::Ok);
    window.slotSaveCsv();
    QVERIFY(answerer.answered());
    QVERIFY2(answerer.text().contains(QStringLiteral("не существует")), qPrintable(answerer.text()));
}

void TestHistoryPlot::historyMenuOpensThePlotOfTheHistoryFolder()
{
    MainWindow main;
    // The first argument stands for the program's name. Recording is turned off while the folder
    // is still given, so the plot must open on history it does not write.
    main.startHistory(StartOptions::parse({QStringLiteral("zarion-monitor"), QStringLiteral("--no-history"),
                                           QStringLiteral("--history-dir"), dir.path()}));
    auto *menu = main.findChild<QMenu *>(QStringLiteral("menuHistory"));
    QVERIFY(menu);
    // The count is checked before the second action is taken by its index.
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Графики..."));
    menu->actions().at(1)->trigger();
    WindowHistoryPlot *window = main.historyPlot();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // No serial is given in this test; the window has to arrive at the one whose file lies in the
    // folder.
    QCOMPARE(window->serial(), QStringLiteral("4242"));
    QCOMPARE(window->plot()->bands().size(), 1);
    QVERIFY(window->plot()->bands().first()->dataSize() > 0);
    window->close();
}

void TestHistoryPlot::fileSpoiledUnderTheWindowIsSaidNotPlottedEmpty()
{
    QTemporaryDir spoiled;
    const QString path = HistoryPaths::databasePath(spoiled.path(), QStringLiteral("4242"));
    // Works on a copy, because the table is dropped below and the other tests still need the
    // shared file.
    QVERIFY(QFile::copy(HistoryPaths::databasePath(dir.path(), QStringLiteral("4242")), path));
    WindowHistoryPlot window;
    window.openHistory(spoiled.path(), QStringLiteral("4242"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Day);
    // Shows that the file was readable before it was damaged, so the message checked below can
    // only come from the damage.
    QVERIFY(!window.summary()->text().contains(QStringLiteral("не читается")));
    QVERIFY(HistoryDamage::dropTable(path, "minutes"));
    window.slotRefresh();
    // The message has to name the path, so that the user knows which file is meant.
    QVERIFY2(window.summary()->text().startsWith(QStringLiteral("Файл истории %1 не читается").arg(path)),
             qPrintable(window.summary()->text()));
    // An unreadable file must not be reported as one without records, which would look like a
    // plant that recorded nothing.
    QVERIFY(!window.summary()->text().contains(QStringLiteral("записей нет")));
}

void TestHistoryPlot::fileOfANewerProgramIsSaidNotPlottedEmpty()
{
    QTemporaryDir newer;
    makeNewerFile(newer.path(), QStringLiteral("5151"));
    WindowHistoryPlot window;
    window.openHistory(newer.path(), QStringLiteral("5151"));
    QVERIFY2(window.summary()->text().contains(QStringLiteral("записан более новой версией программы")),
             qPrintable(window.summary()->text()));
    // As with a damaged file, refusing to read must not be shown as an empty history.
    QVERIFY(!window.summary()->text().contains(QStringLiteral("записей нет")));
}

namespace {

// Adds up the minutes joined in the shown steps, whatever their length. A minute counts once for
// each quantity shown, so the result equals the number of records only while one quantity is
// chosen.
int shownMinutes(const WindowHistoryPlot &window)
{
    int n = 0;
    for (const HistorySeries &series : window.shownSeries())
        for (const HistoryStep &step : series.steps)
            n += step.minutes;
    return n;
}

}  // namespace

void TestHistoryPlot::mainsFailureOfImportedMinutesIsShadedToo()
{
    QTemporaryDir imported;
    const qint64 now = QDateTime::currentSecsSinceEpoch() / 60;
    {
        HistoryDatabase db;
        QCOMPARE(db.open(HistoryPaths::databasePath(imported.path(), QStringLiteral("6161")), true),
                 HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (qint64 m = now - 120; m < now; ++m) {
            MinuteRecord r = minute(m);
            // The flag is set on 20 minutes, from now - 90 to now - 71. No entries are written to
            // this file, so the shading can come only from the records themselves.
            r.mainsFailed = m >= now - 90 && m < now - 70;
            QVERIFY(db.insertMinute(r));
        }
        QVERIFY(db.commit());
    }
    WindowHistoryPlot window;
    window.openHistory(imported.path(), QStringLiteral("6161"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Day);
    const HistoryPlot *plot = window.plot();
    QCOMPARE(plot->mainsZones().size(), 1);
    QCOMPARE(qint64(plot->mainsZones().first()->interval().minValue()), (now - 90) * 60000);
    // The zone ends where the first minute without the flag begins, so the last failed minute is
    // shaded in full.
    QCOMPARE(qint64(plot->mainsZones().first()->interval().maxValue()), (now - 70) * 60000);
}

void TestHistoryPlot::plotFollowsTheMinutesWrittenWhileItIsOpen()
{
    QTemporaryDir live;
    const QString path = HistoryPaths::databasePath(live.path(), QStringLiteral("7171"));
    const qint64 now = QDateTime::currentSecsSinceEpoch() / 60;
    // Stays open to the end of the test, so the window reads the file while another connection
    // holds it for writing.
    HistoryDatabase writer;
    QCOMPARE(writer.open(path, true), HistoryDatabase::OpenResult::Opened);
    // The end of the range is left out: minutes now - 60 to now - 6 are 55 records, the number
    // expected below.
    for (qint64 m = now - 60; m < now - 5; ++m)
        QVERIFY(writer.insertMinute(minute(m)));
    WindowHistoryPlot window;
    window.openHistory(live.path(), QStringLiteral("7171"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Day);
    QCOMPARE(shownMinutes(window), 55);
    // The recorder writes on while the window is open.
    for (qint64 m = now - 5; m < now - 2; ++m)
        QVERIFY(writer.insertMinute(minute(m)));
    // Called directly, so the test does not depend on when the window would do it by itself.
    // Minutes now - 5 to now - 3 were added, and 55 + 3 gives 58.
    window.slotFollowNewMinutes();
    QCOMPARE(shownMinutes(window), 58);
}

ZARION_LOCALTIME_TEST_MAIN(TestHistoryPlot)
#include "tst_historyplot.moc"
