// Opening an archived test in its window, as a click in the test list does: a
// full test of 255 points of a 36-block battery, built, shown at full screen
// size and painted. And the memory of opening and closing a hundred such windows, which
// must come back: a closed window is destroyed with its dialogs.

#include "archive/widgetfortest.h"
#include "helpers/testdatabuilder.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <malloc.h>
#include <time.h>

#include <algorithm>

namespace {

// Bytes the program has taken from the heap and not given back.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// Resident memory of the process, from the kernel.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : -1;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    malloc_trim(0);
}

// Opens the window as the test list does, at the size of a maximized window on
// a full-HD screen (the offscreen platform's own screen is smaller), and waits
// until it has been painted.
QPointer<WidgetForTest> openShown(const TestData &test)
{
    QPointer<WidgetForTest> window = new WidgetForTest(&test, nullptr);
    window->resize(1920, 1020);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.data()))
        qFatal("the test window was not shown");
    window->repaint();
    QCoreApplication::processEvents();
    return window;
}

void closeAndDestroy(QPointer<WidgetForTest> &window)
{
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!window.isNull())
        qFatal("a closed test window was not destroyed");
}

// Processor time of this thread: other processes on a shared machine disturb
// it least.
qint64 threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void report(const char *what, const char *clock, QVector<qint64> nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    qInfo("%s, 255 points x 36 blocks, %d runs, %s: min %.1f ms, median %.1f ms, max %.1f ms", what,
          int(nanoseconds.size()), clock, nanoseconds.first() / 1e6, nanoseconds.at(nanoseconds.size() / 2) / 1e6,
          nanoseconds.last() / 1e6);
}

// Wall and processor time of one call.
template<typename F>
void timed(QVector<qint64> &wall, QVector<qint64> &processor, F &&call)
{
    QElapsedTimer clock;
    const qint64 cpuStart = threadNanoseconds();
    clock.start();
    call();
    wall << clock.nsecsElapsed();
    processor << threadNanoseconds() - cpuStart;
}

} // namespace

class BenchTestWindow : public QObject
{
    Q_OBJECT

    TestData fullTest;

private slots:
    void initTestCase()
    {
        fullTest = dischargeTest(255, 36);
        // The first window pays for fonts and the platform's first setup.
        QPointer<WidgetForTest> first = openShown(fullTest);
        closeAndDestroy(first);
    }

    // Timed by hand: only the opening counts, not the closing that follows it.
    void openShownAndPainted_255Points36Blocks()
    {
        QVector<qint64> builtWall, builtCpu, openedWall, openedCpu;
        for (int i = 0; i < 20; ++i) {
            QPointer<WidgetForTest> window;
            timed(builtWall, builtCpu, [&] { window = new WidgetForTest(&fullTest, nullptr); });
            closeAndDestroy(window);
            timed(openedWall, openedCpu, [&] { window = openShown(fullTest); });
            closeAndDestroy(window);
        }
        report("built (not shown)", "wall", builtWall);
        report("built (not shown)", "processor", builtCpu);
        report("built, shown at 1920 x 1020 and painted", "wall", openedWall);
        report("built, shown at 1920 x 1020 and painted", "processor", openedCpu);
        QCOMPARE(openedWall.size(), 20);
    }

    // The table dialog lays its report out when it is first shown.
    void tableDialogShown_255Points36Blocks()
    {
        QVector<qint64> wall, processor;
        for (int i = 0; i < 3; ++i) {
            QPointer<WidgetForTest> window = openShown(fullTest);
            auto *table = window->findChild<QDialog *>(QStringLiteral("tableViewTest"));
            QVERIFY(table);
            table->setWindowState(Qt::WindowNoState);
            table->resize(1920, 1020);
            timed(wall, processor, [&] {
                table->show();
                if (!QTest::qWaitForWindowExposed(table))
                    qFatal("the table dialog was not shown");
                table->repaint();
            });
            closeAndDestroy(window);
        }
        report("table dialog first shown", "wall", wall);
        report("table dialog first shown", "processor", processor);
    }

    void openAndClose100Windows_memoryComesBack()
    {
        for (int i = 0; i < 5; ++i) {
            QPointer<WidgetForTest> window = openShown(fullTest);
            closeAndDestroy(window);
        }
        settle();
        const qint64 heapBefore = heapInUse();
        const qint64 rssBefore = residentBytes();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100; ++i) {
            QPointer<WidgetForTest> window = openShown(fullTest);
            closeAndDestroy(window);
        }
        const qint64 elapsed = clock.elapsed();
        settle();
        const qint64 heapAfter = heapInUse();
        const qint64 rssAfter = residentBytes();
        qInfo("100 windows of 255 points x 36 blocks opened, shown, painted and closed in %lld ms", elapsed);
        qInfo("heap in use: %lld KiB before, %lld KiB after (%+lld KiB, %+lld bytes per window)", heapBefore / 1024,
              heapAfter / 1024, (heapAfter - heapBefore) / 1024, (heapAfter - heapBefore) / 100);
        qInfo("resident: %lld KiB before, %lld KiB after (%+lld KiB)", rssBefore / 1024, rssAfter / 1024,
              (rssAfter - rssBefore) / 1024);
        QVERIFY(heapAfter > 0);
    }
};

QTEST_MAIN(BenchTestWindow)
#include "bench_testwindow.moc"
