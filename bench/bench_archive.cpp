// Reading the largest archive a controller holds (20 tests of 255 points, 36
// battery blocks each), printed by the simulated controller's own writer:
// - the reader's time against pugixml parsing the same bytes into its DOM, in
//   the same run (goal: at most 3 times);
// - the memory the reading takes on top of the document, at its peak and for
//   the model kept afterwards (goal: under 4 times the document's size);
// - the longest stretch without event processing while the test list reads it
//   (goal: under 50 ms).
// Figures go to bench/README.md.

#include "archive/displaytests.h"
#include "archivewriter.h"
#include "documents/archivereader.h"
#include "stressarchive.h"

#include <QApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include <pugixml.hpp>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int kTests = 20;
constexpr int kPoints = 255;
constexpr int kBlocks = 36;
constexpr int kRuns = 15;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Stopwatch
{
    QElapsedTimer wall;
    double cpuStart = threadCpuMs();
    Stopwatch() { wall.start(); }
};

class Timings
{
public:
    void add(const Stopwatch &watch)
    {
        wall.push_back(double(watch.wall.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - watch.cpuStart);
    }
    double wallMin() const { return *std::min_element(wall.begin(), wall.end()); }
    double cpuMin() const { return *std::min_element(cpu.begin(), cpu.end()); }
    double wallMedian() const
    {
        std::vector<double> sorted = wall;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }

private:
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Bytes the heap hands out now, small blocks and mapped ones alike.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

int totalPoints(const QVector<TestData> &tests)
{
    int points = 0;
    for (const TestData &test : tests)
        points += test.points.size();
    return points;
}

} // namespace

class BenchArchive : public QObject
{
    Q_OBJECT

    QByteArray document;

private slots:
    void initTestCase()
    {
        PlantParameters parameters;
        parameters.blocks = kBlocks;
        const qint64 nowMs = qint64(1614942429) * 1000;
        document = ArchiveWriter::write(StressArchive::make(parameters, kTests, kPoints, kBlocks, nowMs), kBlocks);
        qInfo("stress archive: %d tests x %d points x %d blocks, %d bytes", kTests, kPoints, kBlocks,
              int(document.size()));
    }

    // Each side runs kRuns times, turn about. The machine is shared: the
    // least disturbed run (minimum) and the median are both printed, in wall
    // time and in the thread's own processor time.
    void readingTimeAgainstPugixml()
    {
        Timings pugi, reader, parseOnly;
        for (int run = 0; run < kRuns; ++run) {
            {
                pugi::xml_document dom;
                const Stopwatch watch;
                const pugi::xml_parse_result result = dom.load_buffer(
                    document.constData(), std::size_t(document.size()), pugi::parse_default, pugi::encoding_utf8);
                pugi.add(watch);
                QVERIFY(result);
            }
            {
                const Stopwatch watch;
                const TestArchive archive = readTestArchive(document);
                reader.add(watch);
                QVERIFY(archive.ok);
                QCOMPARE(archive.tests.size(), kTests);
                QCOMPARE(totalPoints(archive.tests), kTests * kPoints);
            }
            {
                const Stopwatch watch;
                const ArchiveReader parsed(document);
                parseOnly.add(watch);
            }
        }
        qInfo("pugixml DOM parse: wall min %.1f / median %.1f ms, cpu min %.1f ms", pugi.wallMin(), pugi.wallMedian(),
              pugi.cpuMin());
        qInfo("reader:            wall min %.1f / median %.1f ms, cpu min %.1f ms (its parse alone: cpu min %.1f ms)",
              reader.wallMin(), reader.wallMedian(), reader.cpuMin(), parseOnly.cpuMin());
        const double ratio = reader.cpuMin() / pugi.cpuMin();
        qInfo("ratio reader / pugixml: cpu %.2f, wall min %.2f, wall median %.2f (goal <= 3: %s)", ratio,
              reader.wallMin() / pugi.wallMin(), reader.wallMedian() / pugi.wallMedian(), ratio <= 3.0 ? "met" : "MISSED");
    }

    void memoryAgainstDocumentSize()
    {
        const qint64 before = heapInUse();
        qint64 peak = 0;
        QVector<TestData> tests;
        {
            ArchiveReader reader(document);
            peak = heapInUse() - before;
            while (!reader.atEnd()) {
                tests.append(reader.readNextTest());
                peak = std::max(peak, heapInUse() - before);
            }
        }
        const qint64 kept = heapInUse() - before;
        QCOMPARE(tests.size(), kTests);
        const double size = double(document.size());
        qInfo("extra memory: peak while reading %.1f MB = %.2f x the document; model kept %.1f MB = %.2f x "
              "(goal < 4: %s)",
              peak / 1e6, peak / size, kept / 1e6, kept / size, peak / size < 4.0 ? "met" : "MISSED");

        const qint64 domBefore = heapInUse();
        QDomDocument dom;
        QVERIFY(dom.setContent(document));
        qInfo("for comparison, QDomDocument alone: %.1f MB = %.1f x", (heapInUse() - domBefore) / 1e6,
              (heapInUse() - domBefore) / size);
    }

    // A zero-time timer fires on every turn of the event loop; the longest
    // gap between two turns while the list reads the archive is the longest
    // time the operator's window could not react.
    void longestStretchWithoutEvents()
    {
        std::vector<double> longest;
        for (int run = 0; run < 5; ++run) {
            DisplayTests panel(566);
            panel.show();
            std::vector<qint64> turns;
            QElapsedTimer clock;
            clock.start();
            QTimer ticker;
            ticker.setInterval(0);
            connect(&ticker, &QTimer::timeout, [&] { turns.push_back(clock.nsecsElapsed()); });
            ticker.start();
            bool done = false;
            QTimer::singleShot(0, &panel, [&] {
                turns.push_back(clock.nsecsElapsed());
                panel.slotNewTests(document);
                turns.push_back(clock.nsecsElapsed());
                done = true;
            });
            QTRY_VERIFY(done);
            ticker.stop();
            QCOMPARE(panel.listWidget()->count(), kTests);
            qint64 gap = 0;
            for (std::size_t i = 1; i < turns.size(); ++i)
                gap = std::max(gap, turns[i] - turns[i - 1]);
            longest.push_back(gap / 1e6);
        }
        std::sort(longest.begin(), longest.end());
        qInfo("longest stretch without event processing: median %.1f ms, worst of 5 runs %.1f ms (goal < 50: %s)",
              longest[longest.size() / 2], longest.back(), longest.back() < 50.0 ? "met" : "MISSED");
    }
};

QTEST_MAIN(BenchArchive)
#include "bench_archive.moc"
