// The plant's history at its largest: a synthetic year of minute records for a
// 24-block group (the file's size), one quantity over that year in at most 2000 steps,
// 100 000 journal entries listed, and what recording adds to each poll: the minute
// gathered from a live state, and one minute's transaction going to disk.

#include "documents/livestatereader.h"
#include "health/floatdrift.h"
#include "history/historydatabase.h"
#include "history/historyrecorder.h"
#include "history/minuteaccumulator.h"
#include "livestatewriter.h"
#include "plantmodel.h"
#include "syntheticyear.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <ctime>
#include <QTemporaryDir>
#include <QTest>

using namespace SyntheticYear;

namespace {

// The values a minute record holds: its minute, the controller's clock, the samples, the
// battery's three voltages, three currents and temperature, mode, test, flags, the block
// threshold, and each block's voltage and temperature.
const int kValuesPerMinute = 14 + 2 * kBlocks;
const int kSideBySideRuns = 7;

QString lowAndMedian(QVector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return QStringLiteral("%1–%2").arg(figures.first(), 0, 'f', 1).arg(figures.at(figures.size() / 2), 0, 'f', 1);
}

}  // namespace

class BenchHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString yearPath;
    QString eventsPath;
    QByteArray liveDocument;

private slots:
    void initTestCase()
    {
        yearPath = dir.filePath(QStringLiteral("year.sqlite"));
        // Kept for a look with the sqlite3 shell when asked.
        if (qEnvironmentVariableIsSet("BENCH_HISTORY_KEEP")) {
            dir.setAutoRemove(false);
            qInfo("files kept in %s", qPrintable(dir.path()));
        }
        HistoryDatabase db;
        QCOMPARE(db.open(yearPath, true), HistoryDatabase::OpenResult::Opened);
        for (qint64 day = 0; day < kYearMinutes / 1440; ++day) {
            QVERIFY(db.begin());
            for (qint64 m = day * 1440; m < (day + 1) * 1440; ++m)
                QVERIFY(db.insertMinute(syntheticMinute(m)));
            QVERIFY(db.commit());
        }
        db.close();
        qInfo("a year of %d-block minute records: %.1f MB (%lld records)", kBlocks,
              QFileInfo(yearPath).size() / 1e6, kYearMinutes);

        eventsPath = dir.filePath(QStringLiteral("events.sqlite"));
        QCOMPARE(db.open(eventsPath, true), HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (int i = 0; i < 100000; ++i) {
            HistoryEvent e;
            e.timeUtcMs = kFirstMinute * 60000 + qint64(i) * 300000;
            e.controllerTime = e.timeUtcMs / 1000;
            e.kind = i % 2 ? QStringLiteral("mains_failed") : QStringLiteral("mains_restored");
            e.text = i % 2 ? QStringLiteral("Авария сети") : QStringLiteral("Сеть восстановлена");
            e.details.insert(QStringLiteral("n"), i);
            QVERIFY(db.insertEvent(e) > 0);
        }
        QVERIFY(db.commit());

        PlantParameters parameters;
        parameters.blocks = kBlocks;
        PlantModel plant(parameters);
        liveDocument = LiveStateWriter::write(plant, qint64(1614942429) * 1000);
    }

    void yearOfOneQuantityIn2000Steps_data()
    {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<bool>("wholeHours");
        QTest::newRow("battery_voltage") << QStringLiteral("battery_voltage") << false;
        QTest::newRow("block_12_voltage") << QStringLiteral("block_12_voltage") << false;
        // Steps of whole hours from an hour's start: read from the hours alone, as the
        // history's plot asks for a long period.
        QTest::newRow("battery_voltage, whole hours") << QStringLiteral("battery_voltage") << true;
        QTest::newRow("block_12_voltage, whole hours") << QStringLiteral("block_12_voltage") << true;
    }

    void yearOfOneQuantityIn2000Steps()
    {
        QFETCH(QString, quantity);
        QFETCH(bool, wholeHours);
        HistoryDatabase db;
        QCOMPARE(db.open(yearPath, false), HistoryDatabase::OpenResult::Opened);
        // A plot of a year starts at an hour's start and steps whole hours.
        const qint64 since = wholeHours ? kFirstMinute / 60 * 3600 : kFirstMinute * 60;
        const qint64 until = since + kYearMinutes * 60;
        const qint64 step = wholeHours ? ((until - since) / 3600 + 1999) / 2000 * 3600 : (until - since + 1999) / 2000;
        QVector<HistoryStep> steps;
        const double before = cpuMs();
        steps = db.series(HistoryQuantity::fromName(quantity), since, until, step);
        qInfo("%s over a year: %.0f ms of CPU", qPrintable(quantity), cpuMs() - before);
        QBENCHMARK {
            steps = db.series(HistoryQuantity::fromName(quantity), since, until, step);
        }
        QVERIFY(steps.size() <= 2000 && steps.size() >= (wholeHours ? 1750 : 1990));
    }

    // The same year in rrdtool, as a plant's values are commonly kept: one file of the 24
    // block voltages and one of the battery voltage, each with the minutes' averages and
    // the hours' and six hours' averages, minima and maxima.
    bool makeRrdYear(const QString &rrdtool, const QString &blocksRrd, const QString &batteryRrd)
    {
        const qint64 start = kFirstMinute * 60 - 60;
        const QStringList archives{"RRA:AVERAGE:0.5:1:525600", "RRA:AVERAGE:0.5:60:8784", "RRA:MIN:0.5:60:8784",
                                   "RRA:MAX:0.5:60:8784", "RRA:AVERAGE:0.5:360:1464", "RRA:MIN:0.5:360:1464",
                                   "RRA:MAX:0.5:360:1464"};
        QStringList blockSources;
        for (int b = 1; b <= kBlocks; ++b)
            blockSources << QStringLiteral("DS:b%1:GAUGE:120:0:100").arg(b);
        const QStringList common{"--start", QString::number(start), "--step", "60"};
        if (QProcess::execute(rrdtool, QStringList{"create", blocksRrd} + common + blockSources + archives) != 0
            || QProcess::execute(rrdtool, QStringList{"create", batteryRrd} + common + QStringList{"DS:v:GAUGE:120:0:100"}
                                              + archives) != 0)
            return false;
        // A day of minutes an update: one process a day keeps each command line short.
        for (qint64 day = 0; day < kYearMinutes / 1440; ++day) {
            QStringList blocks{"update", blocksRrd}, battery{"update", batteryRrd};
            for (qint64 m = day * 1440; m < (day + 1) * 1440; ++m) {
                const MinuteRecord r = syntheticMinute(m);
                QString row = QString::number(r.minute * 60);
                for (qint32 v : r.blockVoltages)
                    row += QLatin1Char(':') + QString::number(v / 1000.0, 'f', 3);
                blocks << row;
                battery << QStringLiteral("%1:%2").arg(r.minute * 60).arg(r.voltageMean / 100.0, 0, 'f', 2);
            }
            if (QProcess::execute(rrdtool, blocks) != 0 || QProcess::execute(rrdtool, battery) != 0)
                return false;
        }
        return true;
    }

    void sideBySideWithRrdtool_data()
    {
        QTest::addColumn<bool>("allBlocks");
        QTest::newRow("24 block voltages") << true;
        QTest::newRow("battery voltage") << false;
    }

    // A year at 6-hour steps, minimum, mean and maximum, as the plot asks for it: ours
    // from the hour rows in one pass, rrdtool's three fetches (AVERAGE, MIN, MAX) from
    // its six-hour archives, timed inside one rrdtool process kept running.
    void sideBySideWithRrdtool()
    {
        QFETCH(bool, allBlocks);
        const QString rrdtool = QStandardPaths::findExecutable(QStringLiteral("rrdtool"));
        if (rrdtool.isEmpty())
            QSKIP("rrdtool is not installed (Debian: rrdtool)");
        const QString blocksRrd = dir.filePath(QStringLiteral("blocks.rrd"));
        const QString batteryRrd = dir.filePath(QStringLiteral("battery.rrd"));
        if (!QFileInfo::exists(batteryRrd)) {
            QVERIFY(makeRrdYear(rrdtool, blocksRrd, batteryRrd));
            const double ours = double(QFileInfo(yearPath).size()) / double(kYearMinutes * kValuesPerMinute);
            const double theirs = double(QFileInfo(blocksRrd).size()) / double(kYearMinutes * kBlocks);
            qInfo("bytes a value stored: ours %.2f (%.1f MB, %d values a minute), rrdtool %.2f (%.1f MB for the "
                  "24 block voltages alone)", ours, QFileInfo(yearPath).size() / 1e6, kValuesPerMinute, theirs,
                  QFileInfo(blocksRrd).size() / 1e6);
        }
        QVector<HistoryQuantity> quantities;
        for (int b = 1; b <= (allBlocks ? kBlocks : 0); ++b)
            quantities << HistoryQuantity::fromName(QStringLiteral("block_%1_voltage").arg(b));
        if (!allBlocks)
            quantities << HistoryQuantity::fromName(QStringLiteral("battery_voltage"));
        const qint64 since = kFirstMinute / 60 * 3600 + 3600;
        const qint64 until = since + (kYearMinutes / 360 - 2) * 21600;
        const qint64 step = 21600;

        HistoryDatabase db;
        QCOMPARE(db.open(yearPath, false), HistoryDatabase::OpenResult::Opened);
        QVector<double> oursWall, oursCpu;
        QVector<QVector<HistoryStep>> read;
        for (int run = 0; run < kSideBySideRuns; ++run) {
            QElapsedTimer wall;
            wall.start();
            const double cpu = cpuMs();
            read = db.series(quantities, since, until, step);
            oursCpu << cpuMs() - cpu;
            oursWall << double(wall.nsecsElapsed()) / 1e6;
        }
        QCOMPARE(read.size(), quantities.size());
        QVERIFY(read.constFirst().size() >= 1400);

        QProcess pipe;
        pipe.start(rrdtool, {"-"});
        QVERIFY(pipe.waitForStarted());
        const QString file = allBlocks ? blocksRrd : batteryRrd;
        static const QRegularExpression ok(QStringLiteral("^OK u:([0-9.]+) s:([0-9.]+) r:([0-9.]+)"));
        QVector<double> theirWall, theirCpu;
        int rows = 0;
        // rrdtool counts its CPU from its start: each command's is the difference. The
        // first round, not counted, opens the file as our first call does.
        double cpuSoFar = 0;
        for (int run = -1; run < kSideBySideRuns; ++run) {
            QElapsedTimer wall;
            wall.start();
            const double cpuBefore = cpuSoFar;
            for (const char *cf : {"AVERAGE", "MIN", "MAX"}) {
                pipe.write(QStringLiteral("fetch %1 %2 -r %3 -s %4 -e %5\n").arg(file, QLatin1String(cf)).arg(step)
                               .arg(since).arg(until - 1).toUtf8());
                rows = 0;
                for (;;) {
                    while (!pipe.canReadLine())
                        QVERIFY(pipe.waitForReadyRead(60000));
                    const QString line = QString::fromUtf8(pipe.readLine());
                    const QRegularExpressionMatch m = ok.match(line);
                    if (m.hasMatch()) {
                        cpuSoFar = (m.captured(1).toDouble() + m.captured(2).toDouble()) * 1e3;
                        break;
                    }
                    QVERIFY2(!line.startsWith(QLatin1String("ERROR")), qPrintable(line));
                    rows += line.contains(QLatin1Char(':')) ? 1 : 0;
                }
            }
            if (run < 0)
                continue;
            theirWall << double(wall.nsecsElapsed()) / 1e6;
            theirCpu << cpuSoFar - cpuBefore;
        }
        pipe.write("quit\n");
        pipe.waitForFinished(10000);
        QVERIFY2(rows >= 1400, qPrintable(QString::number(rows)));
        qInfo("%s, a year at 6 h steps (min-median of %d): ours %s ms wall, %s ms CPU; rrdtool fetch %s ms wall, "
              "%s ms CPU (its own count, 10 ms steps)", allBlocks ? "24 block voltages" : "battery voltage",
              kSideBySideRuns, qPrintable(lowAndMedian(oursWall)), qPrintable(lowAndMedian(oursCpu)),
              qPrintable(lowAndMedian(theirWall)), qPrintable(lowAndMedian(theirCpu)));
    }

    // The blocks' float drift: the daily means of every block read back from the packed
    // blocks, then the rule. The watch reads 45 days; a year is the most anyone asks.
    void floatDriftOverTheRecords_data()
    {
        QTest::addColumn<int>("days");
        QTest::newRow("a year") << 365;
        QTest::newRow("45 days, as the watch reads") << 45;
    }

    void floatDriftOverTheRecords()
    {
        QFETCH(int, days);
        HistoryDatabase db;
        QCOMPARE(db.open(yearPath, false), HistoryDatabase::OpenResult::Opened);
        const qint64 last = kFirstMinute + kYearMinutes - 1;
        const qint64 first = last - qint64(days) * 1440 + 1;
        FloatDriftReport report;
        const double before = cpuMs();
        report = FloatDrift::assess(db.floatDays(first, last));
        qInfo("float drift over %d days: %.0f ms of CPU", days, cpuMs() - before);
        QBENCHMARK {
            report = FloatDrift::assess(db.floatDays(first, last));
        }
        QCOMPARE(report.blocks.size(), kBlocks);
        QVERIFY(report.days >= days - 1);
    }

    void list100000Events()
    {
        HistoryDatabase db;
        QCOMPARE(db.open(eventsPath, false), HistoryDatabase::OpenResult::Opened);
        const double before = cpuMs();
        QVector<HistoryEvent> events = db.events(EventQuery());
        qInfo("100 000 events: %.0f ms of CPU", cpuMs() - before);
        QBENCHMARK {
            events = db.events(EventQuery());
        }
        QCOMPARE(events.size(), 100000);
    }

    void pageOf100EventsOfAKindDeepInTheJournal()
    {
        HistoryDatabase db;
        QCOMPARE(db.open(eventsPath, false), HistoryDatabase::OpenResult::Opened);
        EventQuery query;
        query.kinds = QStringList{QStringLiteral("mains_failed")};
        query.offset = 40000;
        query.limit = 100;
        QVector<HistoryEvent> events;
        QBENCHMARK {
            events = db.events(query);
        }
        QCOMPARE(events.size(), 100);
    }

    // The oldest page of the journal as the window reads it, newest first: by an offset
    // past every newer entry, against after the time and id of the last row held.
    void oldestPageOfTheJournal_data()
    {
        QTest::addColumn<bool>("byLastRow");
        QTest::newRow("offset") << false;
        QTest::newRow("after the last row") << true;
    }

    void oldestPageOfTheJournal()
    {
        QFETCH(bool, byLastRow);
        HistoryDatabase db;
        QCOMPARE(db.open(eventsPath, false), HistoryDatabase::OpenResult::Opened);
        EventQuery query;
        query.newestFirst = true;
        query.limit = 400;
        query.offset = 100000 - 400;
        QVector<HistoryEvent> events = db.events(query);
        const HistoryEvent lastHeld = db.events(EventQuery{query.sinceMs, query.untilMs, {}, {}, 100000 - 401, 1, true, 0, 0}).first();
        if (byLastRow) {
            query.offset = 0;
            query.afterTimeMs = lastHeld.timeUtcMs;
            query.afterId = lastHeld.id;
        }
        QBENCHMARK {
            events = db.events(query);
        }
        QCOMPARE(events.size(), 400);
    }

    // What each poll costs the program: reading the document, which it does anyway,
    // against gathering it into the minute, which recording adds.
    void pollReadOnly()
    {
        LiveState state;
        QBENCHMARK {
            state = readLiveState(liveDocument);
        }
        QVERIFY(state.ok);
    }

    void pollGatheredIntoTheMinute()
    {
        const LiveState state = readLiveState(liveDocument);
        MinuteAccumulator minute;
        qint64 now = kFirstMinute * 60000;
        QBENCHMARK {
            minute.add(state, now);
            now += 300;
        }
    }

    // Once a minute: the minute's transaction with its fsync.
    void minuteWrittenToDisk()
    {
        HistoryDatabase db;
        QCOMPARE(db.open(dir.filePath(QStringLiteral("minutes.sqlite")), true), HistoryDatabase::OpenResult::Opened);
        qint64 m = 0;
        QBENCHMARK {
            QVERIFY(db.begin());
            QVERIFY(db.insertMinute(syntheticMinute(m++)));
            QVERIFY(db.commit());
        }
    }
};

QTEST_GUILESS_MAIN(BenchHistory)
#include "bench_history.moc"
