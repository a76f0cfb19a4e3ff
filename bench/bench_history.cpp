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

#include <QFileInfo>
#include <ctime>
#include <QTemporaryDir>
#include <QTest>

using namespace SyntheticYear;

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
