// The history windows at their largest: «Журнал событий» over 200 000 entries (the time
// to its first screen and to its last entry) and «История» over a synthetic year of minute records of a
// 24-block group (the time to the drawn plot), the year being the same plant as
// bench_history's: float charge with a one-hour discharge every fifth day.

#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "historyview/eventtablemodel.h"
#include "historyview/historyperiodbox.h"
#include "historyview/historyplot.h"
#include "historyview/windoweventjournal.h"
#include "historyview/windowhistoryplot.h"
#include "syntheticyear.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <ctime>

using namespace SyntheticYear;

namespace {

// With five runs the median printRuns() takes, the element at index 5 / 2 = 2 of the sorted
// figures, has two runs on either side.
const int kRuns = 5;
const int kJournalEntries = 200000;

// Entry i lies five minutes after entry i - 1, so a higher index is always a later time; even
// indexes are failures, odd ones restorations. The cast to qint64 comes before the multiplication
// because i * 300000 would overflow a 32-bit int from i = 7159 on.
HistoryEvent syntheticEvent(int i)
{
    HistoryEvent e;
    e.timeUtcMs = kFirstMinute * 60000 + qint64(i) * 300000;
    e.controllerTime = e.timeUtcMs / 1000;
    e.kind = i % 2 ? QStringLiteral("mains_restored") : QStringLiteral("mains_failed");
    e.text = i % 2 ? QStringLiteral("Сеть восстановлена") : QStringLiteral("Авария сети");
    e.details.insert(QStringLiteral("n"), i);
    return e;
}

// The vectors are taken by value, so sorting leaves the caller's run order alone. Both must hold
// at least one figure, since first() and at() have no fallback for an empty vector.
void printRuns(const char *what, QVector<double> wall, QVector<double> cpu)
{
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    qInfo("%s: wall min %.0f ms, median %.0f ms; CPU min %.0f ms, median %.0f ms", what, wall.first(),
          wall.at(wall.size() / 2), cpu.first(), cpu.at(cpu.size() / 2));
}

}  // namespace

// Runs are timed by hand rather than with QBENCHMARK, so that each can first be reset outside the
// measured span. The databases are written once in initTestCase() and the benchmarks only open
// them through the windows.
class BenchHistoryView : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString yearFolder;
    QString eventsFolder;
    // Gets a directory but no database: opening it with an empty name takes the journal's window
    // off the events between runs.
    QString emptyFolder;

private slots:
    void initTestCase()
    {
        yearFolder = dir.filePath(QStringLiteral("year"));
        eventsFolder = dir.filePath(QStringLiteral("events"));
        emptyFolder = dir.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(yearFolder) && QDir().mkpath(eventsFolder) && QDir().mkpath(emptyFolder));
        HistoryDatabase db;
        QCOMPARE(db.open(HistoryPaths::databasePath(yearFolder, QStringLiteral("year")), true),
                 HistoryDatabase::OpenResult::Opened);
        for (qint64 day = 0; day < kYearMinutes / 1440; ++day) {
            // One transaction holds a day's 1440 minutes, instead of a commit for every record.
            QVERIFY(db.begin());
            for (qint64 m = day * 1440; m < (day + 1) * 1440; ++m)
                QVERIFY(db.insertMinute(syntheticMinute(m)));
            // The mains failure of every fifth day in the journal too, as the recorder keeps it.
            if (day % 5 == 0) {
                // Index 0 gives a failure and index 1 a restoration; their times are then moved to
                // the start of this day and one hour later, the length of the discharge.
                HistoryEvent failed = syntheticEvent(0);
                failed.timeUtcMs = (kFirstMinute + day * 1440) * 60000;
                HistoryEvent restored = syntheticEvent(1);
                restored.timeUtcMs = failed.timeUtcMs + 3600000;
                QVERIFY(db.insertEvent(failed) > 0 && db.insertEvent(restored) > 0);
            }
            QVERIFY(db.commit());
        }
        // The same object is opened on the second file next, so the year's database is closed
        // first.
        db.close();
        QCOMPARE(db.open(HistoryPaths::databasePath(eventsFolder, QStringLiteral("events")), true),
                 HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (int i = 0; i < kJournalEntries; ++i)
            QVERIFY(db.insertEvent(syntheticEvent(i)) > 0);
        QVERIFY(db.commit());
    }

    // From choosing the controller to the first screen of the table painted.
    void journalOf200000EventsToTheFirstScreen()
    {
        WindowEventJournal window;
        window.resize(1100, 700);
        window.openHistory(emptyFolder, QString());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVector<double> wall, cpu;
        for (int run = 0; run < kRuns; ++run) {
            // Without this reset, every run after the first would start with the journal already
            // on screen.
            window.openHistory(emptyFolder, QString());
            QElapsedTimer timer;
            const double before = cpuMs();
            timer.start();
            window.openHistory(eventsFolder, QStringLiteral("events"));
            // repaint() paints before it returns, where update() would only queue the painting and
            // leave it out of the measured time.
            window.view()->viewport()->repaint();
            wall << timer.nsecsElapsed() / 1e6;
            cpu << cpuMs() - before;
            QCOMPARE(window.model()->total(), qint64(kJournalEntries));
        }
        printRuns("journal, 200 000 events, first screen", wall, cpu);
    }

    // From the first screen to the oldest entry painted at the table's foot, as the
    // operator drags the scroll bar to its end; the file opened afresh each run.
    void journalOf200000EventsScrolledToItsLastEntry()
    {
        WindowEventJournal window;
        window.resize(1100, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVector<double> wall, cpu;
        for (int run = 0; run < kRuns; ++run) {
            window.openHistory(emptyFolder, QString());
            window.openHistory(eventsFolder, QStringLiteral("events"));
            // Opening and painting the first screen stay outside the timer here, so only the jump
            // to the end is measured.
            window.view()->viewport()->repaint();
            QElapsedTimer timer;
            const double before = cpuMs();
            timer.start();
            window.view()->scrollToBottom();
            window.view()->viewport()->repaint();
            wall << timer.nsecsElapsed() / 1e6;
            cpu << cpuMs() - before;
            const QRect area = window.view()->viewport()->rect();
            // rowAt() gives -1 where there is no row, so the comparison below also fails if the
            // table ends above the viewport's foot.
            const int shown = window.view()->rowAt(area.bottom() - 1);
            QCOMPARE(shown, kJournalEntries - 1);
            // The newest entry is at the top, so the last row, 199999, must carry the time of
            // entry 0.
            QCOMPARE(window.model()->event(shown).timeUtcMs, syntheticEvent(0).timeUtcMs);
        }
        printRuns("journal, 200 000 events, scrolled to its last entry", wall, cpu);
    }

    void yearPlotToTheDrawnPlot_data()
    {
        QTest::addColumn<QStringList>("quantities");
        QTest::newRow("battery voltage") << QStringList{QStringLiteral("battery_voltage")};
        QTest::newRow("battery voltage and block 12")
            << QStringList{QStringLiteral("battery_voltage"), QStringLiteral("block_12_voltage")};
        QStringList blocks;
        for (int b = 1; b <= kBlocks; ++b)
            blocks << QStringLiteral("block_%1_voltage").arg(b);
        QTest::newRow("all 24 blocks") << blocks;
    }

    // From choosing the controller to the plot drawn on the screen, the year unzoomed.
    void yearPlotToTheDrawnPlot()
    {
        QFETCH(QStringList, quantities);
        WindowHistoryPlot window;
        window.resize(1200, 720);
        // The period is set before the history is opened and stays the same for each run.
        window.periodBox()->setBetween(kFirstMinute * 60000, (kFirstMinute + kYearMinutes) * 60000);
        window.openHistory(yearFolder, QStringLiteral("year"));
        window.chooseQuantities(quantities);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVector<double> wall, cpu;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer timer;
            const double before = cpuMs();
            timer.start();
            // The year has been opened and shown once already, so the runs measure opening it
            // again with the quantities chosen.
            window.openHistory(yearFolder, QStringLiteral("year"));
            window.repaint();
            wall << timer.nsecsElapsed() / 1e6;
            cpu << cpuMs() - before;
            QCOMPARE(window.plot()->bands().size(), quantities.size());
            // Six-hour steps make four a day, 1460 over 365 days; at another step the timings
            // would cover a different amount of drawing.
            QCOMPARE(window.shownSeries().first().stepSeconds, qint64(6 * 3600));
        }
        printRuns(qPrintable(QStringLiteral("«История», a year of 24 blocks, %1").arg(QTest::currentDataTag())), wall,
                  cpu);
    }
};

int main(int argc, char **argv)
{
    // The platform plugin is chosen while QApplication is constructed, so the variable must be set
    // before that. A platform named by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchHistoryView bench;
    // qExec() returns 0 only when no test failed, which makes it usable as the exit code.
    return QTest::qExec(&bench, argc, argv);
}
#include "bench_historyview.moc"
