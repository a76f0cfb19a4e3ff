// The plant's history file on its own: minute records gathered from live states and
// read back, the per-step reduction done by SQLite, the journal with its filters and
// pages, the CSV table both ways, and the file's faults (damaged, newer, another
// recorder, the PC's clock set back, retention).

#include "documents/livestate.h"
#include "history/historycsv.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "history/historyrecorder.h"
#include "history/hoursummary.h"
#include "history/localevents.h"
#include "history/minuteaccumulator.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

#include <sqlite3.h>

namespace {

// Falls on a full hour as well as a full minute, 29409720 * 60000, so a test can add 20000 or
// 40000 ms and stay inside one minute record, and adding 60000 moves on to exactly the next.
const qint64 kBaseMs = 1764583200000LL;  // 2025-12-01T10:00:00Z
// A whole day's first minute in 2025: minutes before 2000 are damage to the readers.
const qint64 kM0 = 29000160;

// Values go in as the decimal strings a live state holds, "52.10" for a voltage that a minute
// record later keeps as 5210. Each entry of `blocks` becomes one block with a temperature of 20.0.
LiveState state(const QString &voltage, const QString &current, const QStringList &blocks = {},
                bool mainsFailed = false, int mode = 2)
{
    LiveState s;
    s.ok = true;
    s.values.voltage = voltage;
    s.values.current = current;
    s.values.batteryTemperature = QStringLiteral("21.5");
    // True means that the mains have failed, as the minute records and the events made from these
    // states confirm.
    s.values.mains = mainsFailed;
    s.values.mode = quint8(mode);
    for (const QString &b : blocks)
        s.values.upkbs.append(UpkbValues{b, QStringLiteral("20.0"), 0});
    // The controller's clock stands still at kBaseMs in each state made here, whatever the PC's
    // clock of the test says. Tests in which the controller's time has to run use stateAt()
    // instead.
    s.dateTime = QDateTime::fromMSecsSinceEpoch(kBaseMs, Qt::UTC);
    return s;
}

// A state whose controller clock reads the time given, as a running controller's does.
LiveState stateAt(qint64 controllerMs, bool mainsFailed = false)
{
    // The empty block list is passed only to reach the mainsFailed argument behind it.
    LiveState s = state(QStringLiteral("52.00"), QStringLiteral("1.0"), {}, mainsFailed);
    s.dateTime = QDateTime::fromMSecsSinceEpoch(controllerMs, Qt::UTC);
    return s;
}

// Keeps the order of the events given, so one comparison checks both which entries the journal
// holds and how it sorted them.
QStringList kindsIn(const QVector<HistoryEvent> &events)
{
    QStringList kinds;
    for (const HistoryEvent &e : events)
        kinds << e.kind;
    return kinds;
}

// Options not set here keep their defaults. The retention tests set their day limits on the copy
// they get back.
HistoryRecorderOptions optionsIn(const QString &folder)
{
    HistoryRecorderOptions o;
    o.folder = folder;
    o.retryMs = 0;
    return o;
}

// Builds a record in the units of the store: hundredths of a volt and of an ampere, tenths of a
// degree, thousandths of a volt for blocks. With 5230 the voltage is 52.30 V, between 52.20 and
// 52.40.
MinuteRecord record(qint64 minute, qint32 voltage, int blocks)
{
    MinuteRecord r;
    r.minute = minute;
    r.samples = 3;
    r.voltageMin = voltage - 10;
    r.voltageMean = voltage;
    r.voltageMax = voltage + 10;
    r.currentMin = -150;
    r.currentMean = -100;
    r.currentMax = -50;
    r.temperature = 215;
    r.mode = 2;
    r.blockVdown = 50;
    for (int b = 0; b < blocks; ++b) {
        // Neither rising nor falling throughout: the first four blocks get 13500, 13496, 13492 and
        // 13521. Blocks that came back in another order would therefore not compare equal.
        r.blockVoltages.append(13500 + b * 7 - (b % 3) * 11);
        r.blockTemperatures.append(200 + b % 4);
    }
    return r;
}

}  // namespace

// Tests that need a file make their own QTemporaryDir, so no test sees another's records. The
// folder is declared before the databases and recorders in it and is thus destroyed after them.
// Recorder tests drive time through a lambda given to setClock(), feed in live states, and then
// judge the result through a separate HistoryDatabase opened with false for reading. A slot whose
// name ends in _data supplies the rows for the slot of the same name without that ending.
class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    void minuteMeansMinimaAndMaximaAreThoseOfThePolledStates();
    void minuteRecordsComeBackAsWritten();
    void storedMinuteIsNeverOverwritten();
    void seriesGivesMinimumMeanMaximumPerStep();
    void seriesOfOneBlockIsReadFromThePackedBlocks();
    void seriesOfLongStepsIsExactlyThatOfTheirMinutes_data();
    void seriesOfLongStepsIsExactlyThatOfTheirMinutes();
    void fileOfTheFirstVersionGainsItsHours();
    void eventsAreFilteredByPeriodKindAndTextAndPaged();
    void journalPagedByTheLastRowGivesWhatOffsetsGive();
    void recorderWritesEachFinishedMinuteAndTheEventsOfChanges();
    void pcClockSetBackNeitherReordersNorOverwrites();
    void pcClockYearsAheadDeletesNothingAndLeavesItsEntries();
    void pruningTakesAtMostAFewDaysARun();
    void serialChangedOnThePortGoesOnInTheNewSerialsFile();
    void minutesDatedBeyondBeliefNeitherHangNorHideTheRecords();
    void blockCountIsTheMostAnyMinuteHolds();
    void sumsBeyondTheRangeStayAtItsEnd();
    void secondRecorderOfTheSameControllerOnlyReads_data();
    void secondRecorderOfTheSameControllerOnlyReads();
    void damagedFileIsMovedAsideAndANewOneStarted();
    void fileOfANewerProgramIsLeftAsItIs();
    void oldRecordsAndEventsArePruned();
    void csvExportThenImportGivesTheSameRecords();
    void csvImportNamesTheFirstBadLine_data();
    void csvImportNamesTheFirstBadLine();
    void csvTimesAreUtcWhateverThePcsTimeZone();
    void serialCannotLeadTheFileOutOfItsFolder();
};

// Three polls at 0, 20 and 40 s fill one minute. add() returns nothing for them and hands out the
// finished record only when a state of the next minute arrives. That fourth state, 53.00 V,
// belongs to the new minute, hence the maximum of 5250.
void TestHistoryStore::minuteMeansMinimaAndMaximaAreThoseOfThePolledStates()
{
    MinuteAccumulator acc;
    QVERIFY(!acc.add(state("52.10", "-10.5", {"13.50", "13.20"}), kBaseMs));
    QVERIFY(!acc.add(state("52.30", "-9.5", {"13.60", "13.30"}, true), kBaseMs + 20000));
    QVERIFY(!acc.add(state("52.50", "-11.0", {"13.70", "13.40"}), kBaseMs + 40000));
    const std::optional<MinuteRecord> done = acc.add(state("53.00", "0", {"13.00", "13.00"}), kBaseMs + 60000);
    QVERIFY(done);
    QCOMPARE(done->minute, kBaseMs / 60000);
    QCOMPARE(done->samples, 3);
    QCOMPARE(done->voltageMin, 5210);
    QCOMPARE(done->voltageMean, 5230);
    QCOMPARE(done->voltageMax, 5250);
    QCOMPARE(done->currentMin, -1100);
    // The polled currents are -1050, -950 and -1100; their sum of -3100 over three samples is
    // -1033.33, stored as the whole number -1033.
    QCOMPARE(done->currentMean, -1033);
    QCOMPARE(done->currentMax, -950);
    QCOMPARE(done->temperature, 215);
    // One failed poll of the three is enough to mark the whole minute.
    QVERIFY(done->mainsFailed);
    // Each block is averaged on its own: 13.50, 13.60 and 13.70 give 13600, and 13.20, 13.30 and
    // 13.40 give 13300.
    QCOMPARE(done->blockVoltages, (QVector<qint32>{13600, 13300}));
    QCOMPARE(done->blockTemperatures, (QVector<qint32>{200, 200}));
}

// Covers both ends of the packed block data, 24 blocks and none, and compares whole records, so a
// field lost or changed on the way to the file and back shows up.
void TestHistoryStore::minuteRecordsComeBackAsWritten()
{
    QTemporaryDir dir;
    HistoryDatabase db;
    QCOMPARE(db.open(dir.filePath("a.sqlite"), true), HistoryDatabase::OpenResult::Opened);
    const MinuteRecord r = record(1000, 5230, 24);
    MinuteRecord noBlocks = record(1001, 5300, 0);
    // A negative value has to survive the round trip as well and must not come back as 0 or as the
    // usual 50.
    noBlocks.blockVdown = -1;
    QVERIFY(db.begin());
    QVERIFY(db.insertMinute(r));
    QVERIFY(db.insertMinute(noBlocks));
    QVERIFY(db.commit());
    // The writer lets go of the file first, so what the reader finds is what was really stored and
    // not something held in the first connection.
    db.close();
    HistoryDatabase reader;
    QCOMPARE(reader.open(dir.filePath("a.sqlite"), false), HistoryDatabase::OpenResult::Opened);
    const QVector<MinuteRecord> back = reader.minutes(0, 5000);
    QCOMPARE(back.size(), 2);
    QVERIFY(back.at(0) == r);
    QVERIFY(back.at(1) == noBlocks);
    // The count comes from the fuller minute, although the newest one has no blocks.
    QCOMPARE(reader.blockCount(), 24);
    QCOMPARE(reader.integrityCheck(), QStringLiteral("ok"));
}

// A second record for a stored minute is not an error: insertMinute() still reports success, but
// the first values stay. Code that inserts cannot tell from the result whether its record was the
// one kept.
void TestHistoryStore::storedMinuteIsNeverOverwritten()
{
    QTemporaryDir dir;
    HistoryDatabase db;
    QCOMPARE(db.open(dir.filePath("a.sqlite"), true), HistoryDatabase::OpenResult::Opened);
    QVERIFY(db.insertMinute(record(1000, 5230, 2)));
    QVERIFY(db.insertMinute(record(1000, 4800, 2)));
    // Both bounds are inclusive, so the same minute given twice reads exactly that minute. If
    // nothing were found, value(0) would give a default record and the comparison would fail
    // without an out-of-range access.
    QCOMPARE(db.minutes(1000, 1000).value(0).voltageMean, 5230);
}

// Steps are counted from `since` and not from the clock's full hours: kM0 + 1000 is 16:40, so the
// first step runs from 16:40 to 17:40. Minute 1120 is not stored, so although `until` points at
// it, no third step appears.
void TestHistoryStore::seriesGivesMinimumMeanMaximumPerStep()
{
    QTemporaryDir dir;
    HistoryDatabase db;
    QCOMPARE(db.open(dir.filePath("a.sqlite"), true), HistoryDatabase::OpenResult::Opened);
    QVERIFY(db.begin());
    for (int m = 0; m < 120; ++m)
        QVERIFY(db.insertMinute(record(kM0 + 1000 + m, 5000 + m, 1)));
    QVERIFY(db.commit());
    const QVector<HistoryStep> steps =
        db.series(HistoryQuantity::fromName("battery_voltage"), (kM0 + 1000) * 60, (kM0 + 1120) * 60, 3600);
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps.at(0).start, qint64((kM0 + 1000) * 60));
    QCOMPARE(steps.at(0).minutes, 60);
    // Minimum and maximum come from each minute's own extremes and not from its mean. The first
    // step holds means 5000 to 5059, so its minimum is 5000 - 10 and its maximum 5059 + 10.
    QCOMPARE(steps.at(0).minimum, 49.90);
    QCOMPARE(steps.at(0).maximum, 50.69);
    // Each minute has three samples, so the weighted mean equals the plain one: (5000 + 5059) / 2
    // = 5029.5, or 50.295 V. The half shows that the mean is not rounded to the stored unit.
    QCOMPARE(steps.at(0).mean, 50.295);
    QCOMPARE(steps.at(1).minimum, 50.50);
}

// Block numbers in quantity names start at 1: block_2 reads the second entry, 2300, 2400 and 2350
// in the three minutes. The last minute has only two blocks, so block_3 is missing there.
void TestHistoryStore::seriesOfOneBlockIsReadFromThePackedBlocks()
{
    QTemporaryDir dir;
    HistoryDatabase db;
    QCOMPARE(db.open(dir.filePath("a.sqlite"), true), HistoryDatabase::OpenResult::Opened);
    MinuteRecord a = record(kM0 + 10, 5000, 3);
    a.blockVoltages = {2200, 2300, 2100};
    MinuteRecord b = record(kM0 + 11, 5000, 3);
    b.blockVoltages = {2200, 2400, 2100};
    MinuteRecord c = record(kM0 + 12, 5000, 2);
    c.blockVoltages = {2200, 2350};
    QVERIFY(db.insertMinute(a) && db.insertMinute(b) && db.insertMinute(c));
    const QVector<HistoryStep> steps = db.series(HistoryQuantity::fromName("block_2_voltage"), kM0 * 60 + 600, kM0 * 60 + 720, 3600);
    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps.at(0).minimum, 2.3);
    QCOMPARE(steps.at(0).maximum, 2.4);
    QCOMPARE(steps.at(0).minutes, 3);
    // With steps of one minute, the third would hold only the minute without a third block. It is
    // left out altogether and not returned with zero minutes, so callers must go by each step's
    // start and not by its index.
    QVERIFY(db.series(HistoryQuantity::fromName("block_3_voltage"), kM0 * 60 + 600, kM0 * 60 + 720, 60).size() == 2);
    QVERIFY(!HistoryQuantity::fromName("block_0_voltage").isValid());
    // A name is accepted only as a whole. A known name followed by other text gives an invalid
    // quantity, so such text does not get as far as a query.
    QVERIFY(!HistoryQuantity::fromName("battery_voltage; DROP TABLE minutes").isValid());
}

namespace {

// Three days with what a plant's records hold: gaps of minutes and of a whole hour, a
// group rebuilt from 4 to 3 blocks within an hour, live states per minute that vary,
// and the oldest records pruned in the middle of an hour, with the records or, as the
// recorder does a day later, in a transaction of its own.
void seedThreeDays(HistoryDatabase &db, bool pruneLater = false)
{
    // Minute 20 of its hour, not a full hour. Because of this the offsets below cut through clock
    // hours, and steps counted from here do not line up with them.
    const qint64 first = 29000000;
    // A check that fails in here returns from this helper alone; the calling test goes on, but is
    // still reported as failed.
    QVERIFY(db.begin());
    for (qint64 m = first; m < first + 3 * 1440; ++m) {
        // The missing 60 minutes run from 20 past one hour to 20 past the next, so both clock
        // hours keep some of their minutes and still count as hours with records.
        if (m % 17 == 3 || (m >= first + 600 && m < first + 660))
            continue;
        // The number of blocks drops at first + 2025, five minutes into a clock hour. That hour
        // holds minutes with and without block 4, so a summary of the hour has to count minutes
        // for each block separately.
        MinuteRecord r = record(m, 5400 + qint32((m * 7919) % 97) - 48, m < first + 2000 + 25 ? 4 : 3);
        // Between 150 and 202 samples per minute. With equal counts a mean that ignored the
        // weights would come out the same and go unnoticed.
        r.samples = 150 + int(m % 53);
        r.voltageMin = r.voltageMean - int(m % 11);
        r.voltageMax = r.voltageMean + int(m % 13);
        r.currentMean = -100 + qint32(m % 29);
        r.temperature = 200 + qint32(m % 31);
        for (int b = 0; b < r.blockVoltages.size(); ++b)
            r.blockVoltages[b] += qint32((m * (b + 3)) % 41);
        QVERIFY(db.insertMinute(r));
    }
    if (pruneLater)
        QVERIFY(db.commit() && db.begin());
    // first + 95 lies 55 minutes into its clock hour, so only the last five minutes of that hour
    // remain and its summary has to shrink with them. The smallest qint64 as the second bound
    // leaves nothing below it to delete.
    QVERIFY(db.prune(first + 95, std::numeric_limits<qint64>::min()));
    QVERIFY(db.commit());
}

// The steps as the minutes themselves give them: a minute belongs to the step its
// first second falls in, and none after `until` counts.
QVector<HistoryStep> stepsFromMinutes(const QVector<MinuteRecord> &records, const HistoryQuantity &q,
                                      qint64 since, qint64 until, qint64 step)
{
    // Sorted by step index, so the results come out in order of time however the records were
    // ordered. The pointers refer into `records`, which therefore has to stay unchanged until the
    // end.
    QMap<qint64, QVector<const MinuteRecord *>> byStep;
    for (const MinuteRecord &r : records) {
        const qint64 second = r.minute * 60;
        // Both bounds are inclusive. Minutes before `since` must go before the division, which
        // rounds toward zero: 59 s too early with a step of 3600 would give index 0 and land in
        // the first step.
        if (second < since || second > until)
            continue;
        byStep[(second - since) / step].append(&r);
    }
    QVector<HistoryStep> result;
    for (auto it = byStep.cbegin(); it != byStep.cend(); ++it) {
        qint64 n = 0, samples = 0, sum = 0, lo = 0, hi = 0;
        for (const MinuteRecord *r : it.value()) {
            qint64 low, mean, high;
            // Every kind not named here is taken to be a block's voltage. A quantity of a block's
            // temperature would be compared with the wrong numbers, so give this helper none.
            switch (q.kind()) {
            case HistoryQuantity::Kind::BatteryVoltage:
                low = r->voltageMin, mean = r->voltageMean, high = r->voltageMax;
                break;
            case HistoryQuantity::Kind::BatteryCurrent:
                low = r->currentMin, mean = r->currentMean, high = r->currentMax;
                break;
            case HistoryQuantity::Kind::BatteryTemperature:
                low = mean = high = r->temperature;
                break;
            default:
                // Inside the switch, continue goes on with the next record of the loop. A minute
                // with 3 blocks asked for block 4 thus adds neither to the sum nor to the samples
                // nor to the minute count.
                if (q.block() > r->blockVoltages.size())
                    continue;
                low = mean = high = r->blockVoltages.at(q.block() - 1);
            }
            // The first minute that counts sets both extremes. Starting from 0 instead would be
            // wrong for currents that are all negative, whose maximum would then stay 0.
            lo = n ? qMin(lo, low) : low;
            hi = n ? qMax(hi, high) : high;
            // Each minute's mean counts as often as it had samples: 5400 from 150 samples and 5300
            // from 200 give 5342.86 and not 5350. The sum stays in whole stored units until the
            // division below.
            sum += mean * r->samples;
            samples += r->samples;
            ++n;
        }
        // The step had minutes, but none with the block asked for. Leaving it out also avoids
        // dividing by zero samples.
        if (!n)
            continue;
        HistoryStep s;
        // The step's own start, even if its first minutes are missing. With a step of 3600, index
        // 2 starts at since + 7200.
        s.start = since + it.key() * step;
        s.minutes = int(n);
        s.minimum = lo / q.scale();
        s.mean = double(sum) / double(samples) / q.scale();
        s.maximum = hi / q.scale();
        result.append(s);
    }
    return result;
}

}  // namespace

// Offsets are in seconds from minute 29000000, which is 21:20. Offset 2400 is thus the full hour
// 22:00, while offset 0 starts its steps at 20 past. The rows vary the quantity, the alignment to
// hours and the length of the step, as these decide what can be taken from hour rows and what has
// to come from minutes.
void TestHistoryStore::seriesOfLongStepsIsExactlyThatOfTheirMinutes_data()
{
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<qint64>("sinceOffset");
    QTest::addColumn<qint64>("untilOffset");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<bool>("pruneLater");
    // A day longer than the records, so these rows also run past the last minute. Plain numbers in
    // the rows are wrapped in qint64 because the type of each value must match its column.
    const qint64 all = 4 * 86400;
    QTest::newRow("voltage, whole hours") << "battery_voltage" << qint64(0) << all << qint64(3600) << false;
    // Starts with the hour the prune cuts, so that its hour row is what the steps read.
    QTest::newRow("voltage, whole hours from the cut one, pruned after the records")
        << "battery_voltage" << qint64(2400) << all << qint64(3600) << true;
    // A step of 4 h 22 min 47 s starting at an odd second: its borders fall inside hours and
    // inside minutes, so an hour may belong partly to one step and partly to the next.
    QTest::newRow("voltage, steps across hours") << "battery_voltage" << qint64(1234) << all << qint64(15767) << false;
    // Starts 7 s before the first minute, which moves every step border to 7 s before a minute
    // begins.
    QTest::newRow("current, a year's step") << "battery_current" << qint64(-7) << all << qint64(5 * 3600) << false;
    // Ends 33 min 19 s after a step border, at 21:53:19, so the last step takes in only part of an
    // hour and must not use that hour's whole summary.
    QTest::newRow("temperature, ending mid-hour") << "battery_temperature" << qint64(0) << qint64(2 * 86400 + 1999)
                                                  << qint64(4 * 3600) << false;
    QTest::newRow("block kept through the rebuild") << "block_2_voltage" << qint64(0) << all << qint64(7200) << false;
    // Block 4 has no minutes after the rebuild, so the steps end there although the records go on.
    // The step of 10801 s is not a whole number of minutes.
    QTest::newRow("block gone in the rebuild") << "block_4_voltage" << qint64(59) << all << qint64(3 * 3600 + 1) << false;
    QTest::newRow("short steps from the minutes") << "block_1_voltage" << qint64(30) << qint64(86400)
                                                  << qint64(1800) << false;
}

// Compares the series that the database computes with a plain calculation over the same stored
// minutes. Whatever way db.series() takes, through hour summaries or through minutes, the steps
// have to agree in start, minutes, extremes and mean.
void TestHistoryStore::seriesOfLongStepsIsExactlyThatOfTheirMinutes()
{
    QFETCH(QString, quantity);
    QFETCH(qint64, sinceOffset);
    QFETCH(qint64, untilOffset);
    QFETCH(qint64, step);
    QFETCH(bool, pruneLater);
    QTemporaryDir dir;
    HistoryDatabase db;
    QCOMPARE(db.open(dir.filePath("a.sqlite"), true), HistoryDatabase::OpenResult::Opened);
    seedThreeDays(db, pruneLater);
    const HistoryQuantity q = HistoryQuantity::fromName(quantity);
    const qint64 since = 29000000LL * 60 + sinceOffset;
    const qint64 until = 29000000LL * 60 + untilOffset;
    // The minutes are read back from the file and not generated again, so the pruned ones are
    // missing from the expected steps too. 1LL << 40 is simply far above every minute stored.
    const QVector<HistoryStep> expected = stepsFromMinutes(db.minutes(0, 1LL << 40), q, since, until, step);
    const QVector<HistoryStep> steps = db.series(q, since, until, step);
    // Without this check, two empty results would agree and the row would prove nothing.
    QVERIFY(expected.size() > 3);
    // Asked together with other quantities, each comes out the same.
    const QVector<QVector<HistoryStep>> together = db.series(
        QVector<HistoryQuantity>{HistoryQuantity::fromName("block_3_voltage"), q,
                                 HistoryQuantity::fromName("battery_current"), HistoryQuantity()},
        since, until, step);
    QCOMPARE(together.size(), 4);
    // The last quantity is default-constructed and invalid. It still gets its own, empty entry, so
    // the results keep the positions of the quantities asked for.
    QVERIFY(together.at(3).isEmpty());
    // The sizes have to agree before the loop reads both lists with the same index.
    QCOMPARE(together.at(1).size(), steps.size());
    for (int i = 0; i < steps.size(); ++i) {
        QCOMPARE(together.at(1).at(i).mean, steps.at(i).mean);
        QCOMPARE(together.at(1).at(i).minimum, steps.at(i).minimum);
        QCOMPARE(together.at(1).at(i).maximum, steps.at(i).maximum);
    }
    QCOMPARE(steps.size(), expected.size());
    for (int i = 0; i < steps.size(); ++i) {
        QCOMPARE(steps.at(i).start, expected.at(i).start);
        QCOMPARE(steps.at(i).minutes, expected.at(i).minutes);
        QCOMPARE(steps.at(i).minimum, expected.at(i).minimum);
        QCOMPARE(steps.at(i).mean, expected.at(i).mean);
        QCOMPARE(steps.at(i).maximum, expected.at(i).maximum);
    }
}

// Rebuilds an older file from a current one and opens it twice: for reading, where the steps must
// come out without an hours table, and then for writing, after which the hours are there again.
// Each block closes its connection before the next one opens the file.
void TestHistoryStore::fileOfTheFirstVersionGainsItsHours()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.sqlite");
    const HistoryQuantity q = HistoryQuantity::fromName("block_3_voltage");
    const qint64 since = 29000000LL * 60;
    QVector<HistoryStep> before;
    {
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
        seedThreeDays(db);
        before = db.series(q, since, since + 4 * 86400, 6 * 3600);
    }
    {
        // The file as the first version wrote it: minutes and events, no hours.
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
        // Both changes are needed to match the old layout: the table is gone and the version
        // number says so. With the current number kept, the file would claim to have hours that it
        // lacks.
        QCOMPARE(sqlite3_exec(raw, "DROP TABLE hours; PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    {
        HistoryDatabase reader;
        QCOMPARE(reader.open(path, false), HistoryDatabase::OpenResult::Opened);
        // Opened for reading, the older file still gives as many steps as before, though the hours
        // table was dropped.
        QCOMPARE(reader.series(q, since, since + 4 * 86400, 6 * 3600).size(), before.size());
    }
    HistoryDatabase db;
    QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
    const QVector<HistoryStep> after = db.series(q, since, since + 4 * 86400, 6 * 3600);
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        QCOMPARE(after.at(i).minutes, before.at(i).minutes);
        QCOMPARE(after.at(i).mean, before.at(i).mean);
    }
    QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    sqlite3_stmt *count = nullptr;
    QCOMPARE(sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM hours", -1, &count, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(count), SQLITE_ROW);
    // One row for each clock hour that still has minutes. The prune leaves the first of them at
    // hour 483334 since 1970, and the last minute, 29004319, lies in hour 483405; that makes
    // 483405 - 483334 + 1 = 72. The hour removed from the data spans two clock hours and leaves a
    // part of each.
    QCOMPARE(sqlite3_column_int(count, 0), 72);
    sqlite3_finalize(count);
    sqlite3_close(raw);
}

// Fifty events one second apart, the even ones "mains_restored" and the odd ones "mains_failed",
// so each kind has 25. The event's number is kept in its details and tells which rows came back.
void TestHistoryStore::eventsAreFilteredByPeriodKindAndTextAndPaged()
{
    QTemporaryDir dir;
    HistoryDatabase db;
    QCOMPARE(db.open(dir.filePath("a.sqlite"), true), HistoryDatabase::OpenResult::Opened);
    QVERIFY(db.begin());
    for (int i = 0; i < 50; ++i) {
        HistoryEvent e;
        e.timeUtcMs = kBaseMs + i * 1000;
        e.kind = i % 2 ? QStringLiteral("mains_failed") : QStringLiteral("mains_restored");
        e.text = i % 2 ? QStringLiteral("Авария сети") : QStringLiteral("Сеть восстановлена");
        e.details.insert(QStringLiteral("n"), i);
        QVERIFY(db.insertEvent(e) > 0);
    }
    QVERIFY(db.commit());
    EventQuery q;
    q.kinds = QStringList{QStringLiteral("mains_failed")};
    QCOMPARE(db.eventCount(q), qint64(25));
    q.sinceMs = kBaseMs + 10000;
    q.untilMs = kBaseMs + 19000;
    // Both ends of the period count. Of the events at 10 to 19 s the odd ones are 11, 13, 15, 17
    // and 19; were the end left out, there would be four.
    QCOMPARE(db.eventCount(q), qint64(5));
    EventQuery text;
    text.text = QStringLiteral("восстановлена");
    text.offset = 20;
    text.limit = 10;
    const QVector<HistoryEvent> page = db.events(text);
    // The text matches 25 events, so after skipping 20 only 5 remain for a page of 10. They are
    // numbers 40 to 48, the filter being applied before the offset.
    QCOMPARE(page.size(), 5);
    QCOMPARE(page.first().details.value("n").toInt(), 40);
    QCOMPARE(page.first().text, QStringLiteral("Сеть восстановлена"));
    text.newestFirst = true;
    text.offset = 0;
    text.limit = 1;
    // With the order reversed and no offset, the first match is the highest even number, 48.
    QCOMPARE(db.events(text).first().details.value("n").toInt(), 48);
}

// Reads the journal in pages that continue after the last row seen, and compares the ids with
// those of one single read, in both directions.
void TestHistoryStore::journalPagedByTheLastRowGivesWhatOffsetsGive()
{
    QTemporaryDir dir;
    HistoryDatabase db;
    QCOMPARE(db.open(dir.filePath(QStringLiteral("j.sqlite")), true), HistoryDatabase::OpenResult::Opened);
    QVERIFY(db.begin());
    for (int i = 0; i < 250; ++i) {
        HistoryEvent e;
        // Entries of the same millisecond come in groups: the id orders them.
        e.timeUtcMs = kBaseMs + (i / 7) * 1000;
        e.kind = i % 3 ? QStringLiteral("mains_failed") : QStringLiteral("link_lost");
        e.text = QStringLiteral("n%1").arg(i);
        QVERIFY(db.insertEvent(e) > 0);
    }
    QVERIFY(db.commit());
    for (const bool newestFirst : {true, false}) {
        EventQuery all;
        all.kinds = QStringList{QStringLiteral("mains_failed")};
        all.newestFirst = newestFirst;
        const QVector<HistoryEvent> expected = db.events(all);
        QVector<HistoryEvent> paged;
        EventQuery page = all;
        // Sixteen does not fit the groups of equal times. In ascending order the first page ends
        // with entry 23, while 25 and 26 carry the same time; going on by time alone would either
        // skip those two or repeat 22 and 23.
        page.limit = 16;
        // An empty page is the only end. A page shorter than the limit costs one more read, which
        // then finds nothing.
        for (;;) {
            const QVector<HistoryEvent> read = db.events(page);
            if (read.isEmpty())
                break;
            paged += read;
            // Time and id together mark the place, so both must come from the same row, the last
            // one in the order read. This works for either direction.
            page.afterTimeMs = read.last().timeUtcMs;
            page.afterId = read.last().id;
        }
        QCOMPARE(paged.size(), expected.size());
        for (int i = 0; i < paged.size(); ++i)
            QCOMPARE(paged.at(i).id, expected.at(i).id);
    }
}

void TestHistoryStore::recorderWritesEachFinishedMinuteAndTheEventsOfChanges()
{
    QTemporaryDir dir;
    // Declared outside the block so that it outlives the recorder: the clock lambda holds it by
    // reference, and the second recorder further down goes on from the same time.
    qint64 now = kBaseMs;
    {
        HistoryRecorder recorder(optionsIn(dir.path()));
        recorder.setClock([&now] { return now; });
        QSignalSpy events(&recorder, &HistoryRecorder::sigEvent);
        recorder.setSerial(QStringLiteral("1234"));
        recorder.addLiveState(state("52.00", "1.0"));
        now += 30000;
        recorder.addLiveState(state("48.00", "-20.0", {}, true, 0));
        now += 40000;
        // At 70 s this state opens the second minute, which finishes the first. Mains and mode are
        // the same as before, so it adds no event.
        recorder.addLiveState(state("47.00", "-20.0", {}, true, 0));
        // The second state changes two things at once, mains and battery mode, and each change is
        // an event of its own. The very first state has nothing to be compared with and gives
        // none.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).at(0).value<HistoryEvent>().text, QStringLiteral("Авария сети"));
        QCOMPARE(events.at(1).at(0).value<HistoryEvent>().text, QStringLiteral("Режим батареи: содержание → разряд"));
        HistoryDatabase reader;
        QCOMPARE(reader.open(recorder.databasePath(), false), HistoryDatabase::OpenResult::Opened);
        QCOMPARE(reader.minuteCount(), qint64(1));
        // 52.00 and 48.00 fall in the first minute, mean 50.00. The reader sees that minute while
        // the recorder still has the file open, so finished minutes are not held back until the
        // end.
        QCOMPARE(reader.minutes(0, kBaseMs).value(0).voltageMean, 5000);
        QCOMPARE(reader.eventCount(EventQuery()), qint64(2));
    }
    HistoryDatabase reader;
    QCOMPARE(reader.open(HistoryPaths::databasePath(dir.path(), "1234"), false), HistoryDatabase::OpenResult::Opened);
    // The second minute had only begun when the recorder was destroyed. It is in the file now, so
    // an unfinished minute is stored at the end of a run.
    QCOMPARE(reader.minuteCount(), qint64(2));
    // The next run carries on from the states seen last: no second «Авария сети».
    HistoryRecorder again(optionsIn(dir.path()));
    again.setClock([&now] { return now; });
    QSignalSpy events(&again, &HistoryRecorder::sigEvent);
    again.setSerial(QStringLiteral("1234"));
    again.addLiveState(state("47.00", "-20.0", {}, true, 0));
    QCOMPARE(events.size(), 0);
    again.addLiveState(state("52.00", "3.0", {}, false, 0));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).at(0).value<HistoryEvent>().kind, QStringLiteral("mains_restored"));
}

// The PC's clock reads 10:00, 10:01, then 09:01 and 09:03. The minutes stored before the move must
// keep their values, while the journal shows the move and goes on with the new time.
void TestHistoryStore::pcClockSetBackNeitherReordersNorOverwrites()
{
    QTemporaryDir dir;
    qint64 now = kBaseMs;
    HistoryRecorder recorder(optionsIn(dir.path()));
    recorder.setClock([&now] { return now; });
    recorder.setSerial(QStringLiteral("5"));
    recorder.addLiveState(state("52.00", "1.0"));
    now += 60000;
    recorder.addLiveState(state("53.00", "1.0", {}, true));
    now -= 3600000;  // the PC's clock goes back an hour
    recorder.addLiveState(state("40.00", "1.0", {}, false));
    now += 120000;
    recorder.addLiveState(state("41.00", "1.0"));
    // Ends the recording before the file is read, so that nothing is still waiting in the
    // recorder.
    recorder.finish();
    HistoryDatabase reader;
    QCOMPARE(reader.open(recorder.databasePath(), false), HistoryDatabase::OpenResult::Opened);
    const QVector<MinuteRecord> minutes = reader.minutes(kBaseMs / 60000, kBaseMs / 60000 + 1);
    QCOMPARE(minutes.size(), 2);
    QCOMPARE(minutes.first().voltageMean, 5200);
    // 53.00 comes from the single poll at 10:01. The 40.00 polled after the move is not mixed into
    // the minute that was open at the time.
    QCOMPARE(minutes.at(1).voltageMean, 5300);
    // The move is an entry of its own, and the entries after it carry the true time.
    const QVector<HistoryEvent> events = reader.events(EventQuery());
    // Sorted by time and not by arrival: the move and the restored mains are dated 09:01, the
    // failure 10:01, although the failure was recorded first.
    QCOMPARE(kindsIn(events), (QStringList{"pc_clock_changed", "mains_restored", "mains_failed"}));
    QVERIFY(events.at(0).text.startsWith(QStringLiteral("Часы компьютера переведены: ")));
    QVERIFY(events.at(0).text.contains(QStringLiteral("назад на 1 ч")));
    QCOMPARE(events.at(1).timeUtcMs, kBaseMs + 60000 - 3600000);
}

// The controller's clock keeps running correctly while the PC's jumps 1098 days ahead and back. If
// retention were reckoned from the wrong time, the ten days already stored would look years old
// and be deleted.
void TestHistoryStore::pcClockYearsAheadDeletesNothingAndLeavesItsEntries()
{
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), "7");
    const qint64 day = 24LL * 3600 * 1000;
    const qint64 firstMinute = (kBaseMs - 10 * day) / 60000;
    {
        // Ten days of minutes taken from an export, then the agent starts.
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (qint64 m = firstMinute; m < kBaseMs / 60000; ++m) {
            MinuteRecord r = record(m, 5200, 0);
            // Controller time is in seconds, so it agrees here with the minute the record is
            // stored under.
            r.controllerTime = m * 60;
            QVERIFY(db.insertMinute(r));
        }
        QVERIFY(db.commit());
    }
    const qint64 stored = 10 * 1440;
    qint64 now = kBaseMs;
    qint64 trueNow = kBaseMs;
    // 3 * 366 = 1098 days, the number that the texts of both clock entries have to name.
    const qint64 ahead = 3 * 366 * day;
    HistoryRecorder recorder(optionsIn(dir.path()));
    recorder.setClock([&now] { return now; });
    recorder.setSerial(QStringLiteral("7"));
    recorder.addLiveState(stateAt(trueNow));
    // A bad time answer puts the PC's clock three years ahead for a few seconds.
    for (int i = 0; i < 3; ++i) {
        // Only the first pass adds the jump. The next two go on from the shifted time, so PC and
        // controller both advance by 2 s and the PC stays 1098 days ahead.
        now += 2000 + (i == 0 ? ahead : 0);
        trueNow += 2000;
        recorder.addLiveState(stateAt(trueNow));
    }
    now = trueNow + 2000;
    trueNow = now;
    recorder.addLiveState(stateAt(trueNow));
    qint64 failedAt = 0;
    // Six polls 30 s apart carry the record on into minute 3 after the start. The mains fail from
    // the fourth poll onward, which makes a single event, dated at that poll.
    for (int i = 0; i < 6; ++i) {
        now += 30000;
        trueNow = now;
        failedAt = i == 3 ? now : failedAt;
        recorder.addLiveState(stateAt(trueNow, i >= 3));
    }
    recorder.finish();
    HistoryDatabase reader;
    QCOMPARE(reader.open(path, false), HistoryDatabase::OpenResult::Opened);
    // None of the 14400 minutes was pruned, neither during the jump nor after it.
    QCOMPARE(reader.minutes(firstMinute, kBaseMs / 60000 - 1).size(), int(stored));
    const QVector<HistoryEvent> events = reader.events(EventQuery());
    // In time order: the move back (at the true time), the mains failure after it, and
    // the move ahead with the wrong time it was seen at.
    QCOMPARE(kindsIn(events), (QStringList{"pc_clock_changed", "mains_failed", "pc_clock_changed"}));
    QVERIFY(events.at(0).text.contains(QStringLiteral("назад на 1098 сут")));
    QVERIFY(events.at(2).text.contains(QStringLiteral("вперёд на 1098 сут")));
    // Once the clock is right again, so are the times of the entries.
    QCOMPARE(events.at(1).timeUtcMs, failedAt);
    // Looks only up to ten minutes after the start, so a minute stored under the wrong future time
    // could not satisfy it. Recording has to have gone on at the right time.
    QVERIFY(reader.lastMinuteUpTo(kBaseMs / 60000 + 10) >= kBaseMs / 60000 + 2);
}

// With 10 days kept, all thirty days are due for deletion, being 60 to 31 days old. One run
// removes only part of them, so old data goes bit by bit over several runs.
void TestHistoryStore::pruningTakesAtMostAFewDaysARun()
{
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), "8");
    const qint64 day = 24LL * 3600 * 1000;
    {
        // An hour a day over thirty days, all of them beyond the retention.
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (int d = 0; d < 30; ++d) {
            for (int m = 0; m < 60; ++m)
                QVERIFY(db.insertMinute(record((kBaseMs - (60 - d) * day) / 60000 + m, 5000, 1)));
        }
        QVERIFY(db.commit());
    }
    HistoryRecorderOptions o = optionsIn(dir.path());
    o.keepRecordsDays = 10;
    HistoryRecorder recorder(o);
    qint64 now = kBaseMs;
    recorder.setClock([&now] { return now; });
    recorder.setSerial(QStringLiteral("8"));
    recorder.addLiveState(state("52.00", "1.0"));
    recorder.finish();
    HistoryDatabase reader;
    QCOMPARE(reader.open(path, false), HistoryDatabase::OpenResult::Opened);
    // Three days of the thirty go, and the newest minute stays.
    QCOMPARE(reader.minuteCount(), qint64(27 * 60 + 1));
}

// Changing the serial closes one history and opens another. The half-finished minute and the
// states used for comparison must not pass from one controller to the other.
void TestHistoryStore::serialChangedOnThePortGoesOnInTheNewSerialsFile()
{
    QTemporaryDir dir;
    qint64 now = kBaseMs;
    HistoryRecorder recorder(optionsIn(dir.path()));
    recorder.setClock([&now] { return now; });
    recorder.setSerial(QStringLiteral("OLD"));
    recorder.addLiveState(state("52.00", "1.0"));
    now += 30000;
    recorder.addLiveState(state("52.00", "1.0", {}, true));
    // Another controller on the same port: what the old one gave stays in its file.
    recorder.setSerial(QStringLiteral("NEW"));
    // Path and state are already right when setSerial() returns, before a live state has come in.
    QCOMPARE(recorder.databasePath(), HistoryPaths::databasePath(dir.path(), "NEW"));
    QCOMPARE(recorder.state(), HistoryRecorder::State::Recording);
    recorder.addLiveState(state("48.00", "1.0", {}, true));
    now += 60000;
    recorder.addLiveState(state("47.00", "1.0"));
    recorder.finish();
    HistoryDatabase old;
    QCOMPARE(old.open(HistoryPaths::databasePath(dir.path(), "OLD"), false), HistoryDatabase::OpenResult::Opened);
    // The minute was still open at the change and went into the old file, with only the old
    // controller's 52.00 V in it.
    QCOMPARE(old.minuteCount(), qint64(1));
    QCOMPARE(old.minutes(0, kBaseMs).value(0).voltageMean, 5200);
    QCOMPARE(kindsIn(old.events(EventQuery())), QStringList{"mains_failed"});
    HistoryDatabase fresh;
    QCOMPARE(fresh.open(HistoryPaths::databasePath(dir.path(), "NEW"), false), HistoryDatabase::OpenResult::Opened);
    // Both files hold the same minute number, here with 48.00 V, as the new controller's first
    // poll came 30 s into it.
    QCOMPARE(fresh.minutes(0, kBaseMs * 2).value(0).voltageMean, 4800);
    // The new controller's first state is its own start, not a change of the old one's.
    QCOMPARE(kindsIn(fresh.events(EventQuery())), QStringList{"mains_restored"});
}

// The damaged rows lie outside the period asked for, but reaching them can still go wrong:
// 200000000000000000 * 60 is 1.2e19, above the 9.2e18 a qint64 can hold, so a plain conversion to
// seconds would overflow.
void TestHistoryStore::minutesDatedBeyondBeliefNeitherHangNorHideTheRecords()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.sqlite"));
    const qint64 first = kBaseMs / 60000;
    {
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (int m = 0; m < 120; ++m)
            QVERIFY(db.insertMinute(record(first + m, 5200, 4)));
        QVERIFY(db.commit());
    }
    {
        // A damaged file: minutes dated 1e16 and 2e17 (beyond any clock) and before 1970.
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
        // The rows are copied from a good one by plain SQL, bypassing insertMinute(), so that only
        // their minute is out of range.
        for (const char *minute : {"10000000000000000", "200000000000000000", "-5"}) {
            const QByteArray sql = QByteArray("INSERT INTO minutes SELECT ") + minute
                                   + ", controller_time, samples, v_min, v_mean, v_max, i_min, i_mean, i_max, t_mean, "
                                     "mode, test_status, flags, block_vdown, blocks FROM minutes WHERE minute = "
                                   + QByteArray::number(first);
            QCOMPARE(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(raw);
    }
    HistoryDatabase db;
    QCOMPARE(db.open(path, false), HistoryDatabase::OpenResult::Opened);
    // Short and long steps are both tried, as they are read in different ways. From 0 to `until`
    // there is room for about 3.8e13 steps of one minute, so going through them one by one would
    // take practically forever; stepsWalked() shows how many were visited.
    for (const qint64 step : {60, 3600, 86400}) {
        const QVector<HistoryStep> steps = db.series(HistoryQuantity::fromName(QStringLiteral("battery_voltage")), 0,
                                                     std::numeric_limits<qint64>::max() / 4000, step);
        QVERIFY2(db.stepsWalked() <= HistoryDatabase::kMostSeriesSteps, qPrintable(QString::number(db.stepsWalked())));
        int minutes = 0;
        for (const HistoryStep &s : steps)
            minutes += s.minutes;
        // However long the step, the good minutes are each counted once and the damaged ones not
        // at all.
        QCOMPARE(minutes, 120);
    }
}

// A new file gives 0. Afterwards the largest count decides: a last minute without blocks, as when
// they could not be read, does not bring the 4 back to 0.
void TestHistoryStore::blockCountIsTheMostAnyMinuteHolds()
{
    QTemporaryDir dir;
    HistoryDatabase db;
    QCOMPARE(db.open(dir.filePath(QStringLiteral("b.sqlite")), true), HistoryDatabase::OpenResult::Opened);
    QCOMPARE(db.blockCount(), 0);
    QVERIFY(db.insertMinute(record(1000, 5200, 4)));
    QVERIFY(db.insertMinute(record(1001, 5200, 4)));
    QVERIFY(db.insertMinute(record(1002, 5200, 0)));
    QCOMPARE(db.blockCount(), 4);
}

// Sums stop at the ends of the qint64 range and do not wrap around to the other sign. 9e18 + 9e18
// would be 1.8e19, above the limit of about 9.2e18; the minutes are still added as usual.
void TestHistoryStore::sumsBeyondTheRangeStayAtItsEnd()
{
    HourSummary::Part a;
    a.minutes = 60;
    a.samples = 720;
    a.sum = 9000000000000000000LL;
    HourSummary::Part b = a;
    a.merge(b);
    QCOMPARE(a.sum, std::numeric_limits<qint64>::max());
    QCOMPARE(a.minutes, qint64(120));
    HourSummary::Part c;
    c.add(-2000000000, -2000000000, -2000000000, std::numeric_limits<qint64>::max() / 2);
    // Here the product alone is too large: -2e9 times 4.6e18 samples. It ends at the lower limit,
    // since the mean is negative.
    QCOMPARE(c.sum, std::numeric_limits<qint64>::min());
}

void TestHistoryStore::secondRecorderOfTheSameControllerOnlyReads_data()
{
    QTest::addColumn<bool>("firstFinishes");
    QTest::newRow("first keeps recording") << false;
    QTest::newRow("first ends, second takes over") << true;
}

// Two recorders share folder and serial. The first to open the file records; the second falls back
// to reading and says so once, though states keep reaching it.
void TestHistoryStore::secondRecorderOfTheSameControllerOnlyReads()
{
    QFETCH(bool, firstFinishes);
    QTemporaryDir dir;
    qint64 now = kBaseMs;
    HistoryRecorder first(optionsIn(dir.path()));
    first.setClock([&now] { return now; });
    first.setSerial(QStringLiteral("9"));
    HistoryRecorder second(optionsIn(dir.path()));
    second.setClock([&now] { return now; });
    QSignalSpy messages(&second, &HistoryRecorder::sigMessage);
    second.setSerial(QStringLiteral("9"));
    QCOMPARE(first.state(), HistoryRecorder::State::Recording);
    QCOMPARE(second.state(), HistoryRecorder::State::ReadingOnly);
    second.addLiveState(state("52.00", "1.0", {}, true));
    second.addLiveState(state("52.00", "1.0", {}, false));
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.at(0).at(0).toString().contains("только читается"));
    if (firstFinishes) {
        first.finish();
        now += 60000;
        // Taking over happens on the second recorder's own account, with no call from here, so the
        // event loop has to run. The macro does that while it checks, and returns as soon as the
        // state changes.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), HistoryRecorder::State::Recording, 20000);
    } else {
        // Gives the second recorder time to try again. It has to stay a reader and must not repeat
        // its message for each attempt.
        QTest::qWait(2500);
        QCOMPARE(second.state(), HistoryRecorder::State::ReadingOnly);
        QCOMPARE(messages.size(), 1);
    }
    HistoryDatabase reader;
    QCOMPARE(reader.open(first.databasePath(), false), HistoryDatabase::OpenResult::Opened);
    // The mains failure and return that the second recorder saw as a reader are not in the
    // journal, not even after it has taken over.
    QCOMPARE(reader.eventCount(EventQuery()), qint64(0));
}

// A file that cannot be relied on must not stop the recording: it is renamed, one message tells of
// it, and an empty one takes its place.
void TestHistoryStore::damagedFileIsMovedAsideAndANewOneStarted()
{
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), "3");
    {
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        // Enough records, each with 24 blocks, that the bytes overwritten in the middle of the
        // file hit stored content.
        for (int m = 0; m < 2000; ++m)
            QVERIFY(db.insertMinute(record(m, 5000, 24)));
        QVERIFY(db.commit());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(file.size() / 2);
    file.write(QByteArray(8192, '\x5a'));
    file.close();
    // SQLite could read intact pages from a write-ahead log left beside the file and so hide the
    // damage. If there is no log, the call does nothing.
    QFile::remove(path + "-wal");
    HistoryRecorder recorder(optionsIn(dir.path()));
    QSignalSpy messages(&recorder, &HistoryRecorder::sigMessage);
    recorder.setSerial(QStringLiteral("3"));
    QCOMPARE(recorder.state(), HistoryRecorder::State::Recording);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.at(0).at(0).toString().contains("повреждён"));
    const QStringList aside = QDir(dir.path()).entryList({"3.sqlite.damaged-*"});
    // The pattern of the listing would also match names with something added after the time. The
    // expression is anchored at both ends and asks for the database itself, named with date and
    // time.
    QVERIFY(aside.indexOf(QRegularExpression("^3\\.sqlite\\.damaged-\\d{8}-\\d{6}$")) >= 0);
    HistoryDatabase fresh;
    QCOMPARE(fresh.open(path, false), HistoryDatabase::OpenResult::Opened);
    QCOMPARE(fresh.minuteCount(), qint64(0));
}

// A file with a higher version number may have a layout unknown to this program, so the recorder
// pauses. States, events and finish() are all tried, and the file must still be the same byte for
// byte.
void TestHistoryStore::fileOfANewerProgramIsLeftAsItIs()
{
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), "4");
    {
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
    }
    {
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    HistoryRecorder recorder(optionsIn(dir.path()));
    QSignalSpy messages(&recorder, &HistoryRecorder::sigMessage);
    recorder.setSerial(QStringLiteral("4"));
    recorder.addLiveState(state("52.00", "1.0", {}, true));
    recorder.recordEvent(LocalEvents::linkRestored());
    recorder.finish();
    QCOMPARE(recorder.state(), HistoryRecorder::State::Paused);
    // One message in all, not one for each state or event that was turned away.
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.at(0).at(0).toString().contains("более новой версией"));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
}

// Records and events have separate limits, 10 and 20 days. For each there is one entry a day
// beyond the limit and one a day within it, so confusing the two limits would change the counts.
void TestHistoryStore::oldRecordsAndEventsArePruned()
{
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), "6");
    const qint64 day = 24LL * 3600 * 1000;
    {
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.insertMinute(record((kBaseMs - 11 * day) / 60000, 5000, 1)));
        QVERIFY(db.insertMinute(record((kBaseMs - 9 * day) / 60000, 5000, 1)));
        HistoryEvent old;
        old.timeUtcMs = kBaseMs - 21 * day;
        old.kind = old.text = QStringLiteral("x");
        QVERIFY(db.insertEvent(old));
        old.timeUtcMs = kBaseMs - 19 * day;
        QVERIFY(db.insertEvent(old));
    }
    HistoryRecorderOptions o = optionsIn(dir.path());
    o.keepRecordsDays = 10;
    o.keepEventsDays = 20;
    HistoryRecorder recorder(o);
    qint64 now = kBaseMs;
    recorder.setClock([&now] { return now; });
    recorder.setSerial(QStringLiteral("6"));
    recorder.addLiveState(state("52.00", "1.0"));
    recorder.finish();
    HistoryDatabase reader;
    QCOMPARE(reader.open(path, false), HistoryDatabase::OpenResult::Opened);
    // The minute nine days old and the one just recorded; the one eleven days old is gone.
    QCOMPARE(reader.minuteCount(), qint64(2));
    QCOMPARE(reader.eventCount(EventQuery()), qint64(1));
}

// Each record differs in what is easily lost in text: a failed mains, a current just below zero, a
// controller time. The comparison at the end covers whole records, including samples and extremes,
// so the table has to carry those as well.
void TestHistoryStore::csvExportThenImportGivesTheSameRecords()
{
    QVector<MinuteRecord> records;
    for (int m = 0; m < 5; ++m)
        records.append(record(29000000 + m, 5231 - m * 17, 4));
    records[2].mainsFailed = true;
    // -1 is -0.01 A. The whole part is 0 and has no sign of its own, so a writer that formats
    // whole part and fraction separately would lose the minus.
    records[3].currentMean = -1;
    // Raised together with the mean, which would otherwise lie above the maximum of -50.
    records[3].currentMax = 0;
    records[4].controllerTime = 1764583200;
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(HistoryCsv::write(&buffer, records));
    const QByteArray text = buffer.data();
    QVERIFY(text.startsWith("time_utc;battery_voltage_v;battery_current_a;battery_temperature_c;battery_mode;"
                            "mains_failed;block_1_v;block_2_v;block_3_v;block_4_v;"));
    // Minute 29000000 written out in full. The decimals follow the stored units: 5231 becomes
    // 52.31, -100 becomes -1.00, 215 becomes 21.5 and block voltage 13500 becomes 13.500.
    QVERIFY(text.contains("\n2025-02-19T21:20:00Z;52.31;-1.00;21.5;2;0;13.500;"));
    QVERIFY(text.contains(";-0.01;"));
    QVector<MinuteRecord> back;
    QString error;
    QVERIFY2(HistoryCsv::read(text, &back, &error), qPrintable(error));
    QCOMPARE(back.size(), records.size());
    for (int i = 0; i < records.size(); ++i)
        QVERIFY2(back.at(i) == records.at(i), qPrintable(QString::number(i)));
}

void TestHistoryStore::csvImportNamesTheFirstBadLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");
    const QByteArray header = "time_utc;battery_voltage_v;battery_current_a;battery_temperature_c;battery_mode;"
                              "mains_failed;block_1_v\n";
    const QByteArray good = "2026-12-01T10:15:00Z;52.30;-1.5;20.0;2;0;2.250\n";
    QTest::newRow("comma decimal") << header + good + "2026-12-01T10:16:00Z;52,30;-1.5;20.0;2;0;2.250\n" + good
                                   << "строка 3:";
    QTest::newRow("seconds") << header + "2026-12-01T10:15:30Z;52.30;-1.5;20.0;2;0;2.250\n" << "строка 2:";
    QTest::newRow("mains 2") << header + good + "2026-12-01T10:17:00Z;52.30;-1.5;20.0;2;2;2.250\n" << "строка 3:";
    QTest::newRow("short row") << header + "2026-12-01T10:15:00Z;52.30\n" << "строка 2:";
    QTest::newRow("same minute twice") << header + good + good << "строка 3:";
    QTest::newRow("wrong header") << QByteArray("time;battery_voltage_v\n") + good << "строка 1:";
    QTest::newRow("unknown column") << QByteArray("time_utc;battery_voltage_v;battery_current_a;battery_temperature_c;"
                                                  "battery_mode;mains_failed;rm -rf\n")
                                    << "строка 1:";
    QTest::newRow("empty") << QByteArray() << "строка 1:";
    // A correctly written date that is still refused, because it lies outside the range allowed
    // for records.
    QTest::newRow("the year 9999") << header + good + "9999-12-31T23:59:00Z;52.30;-1.5;20.0;2;0;2.250\n"
                                   << "строка 3: время «9999-12-31T23:59:00Z» вне возможного";
    QTest::newRow("before the year 2000") << header + "1999-12-31T23:59:00Z;52.30;-1.5;20.0;2;0;2.250\n" + good
                                          << "строка 2: время";
    QTest::newRow("30 February") << header + "2026-02-30T10:15:00Z;52.30;-1.5;20.0;2;0;2.250\n" << "строка 2: время";
    QTest::newRow("29 February of a common year") << header + good + "2023-02-29T10:15:00Z;52.30;-1.5;20.0;2;0;2.250\n"
                                                  << "строка 3: время";
    QTest::newRow("hour 24") << header + "2026-12-01T24:00:00Z;52.30;-1.5;20.0;2;0;2.250\n" << "строка 2: время";
    QTest::newRow("a plus sign") << header + "2026-12-01T10:15:00Z;+52.30;-1.5;20.0;2;0;2.250\n"
                                 << "строка 2: значение столбца «battery_voltage_v»";
    // 1234567890.1 in thousandths would be about 1.2e12, far more than the 2147483647 a qint32
    // block voltage can hold.
    QTest::newRow("ten integer digits") << header + "2026-12-01T10:15:00Z;52.30;-1.5;20.0;2;0;1234567890.1\n"
                                        << "строка 2: значение столбца «block_1_v»";
    // Ten bytes over the limit and no line end. The length itself has to be reported, before the
    // content is looked at as columns.
    QTest::newRow("a line without end") << header + QByteArray(int(HistoryCsv::kMostLineBytes) + 10, 'x')
                                        << "строка 2: строка длиннее";
}

void TestHistoryStore::csvImportNamesTheFirstBadLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    // Starts with one record so that the final check shows a failed import leaving the caller's
    // list alone: neither cleared nor extended by the good rows before the bad one.
    QVector<MinuteRecord> records{record(1, 1, 1)};
    QString error;
    QVERIFY(!HistoryCsv::read(text, &records, &error));
    QVERIFY2(error.startsWith(expected), qPrintable(error));
    QCOMPARE(records.size(), 1);
}

// A table exported in UTC reads the same on a PC whose clock skips or repeats an hour
// there: 02:30 on the last Sunday of March is no time of the day in Berlin.
void TestHistoryStore::csvTimesAreUtcWhateverThePcsTimeZone()
{
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library takes up the changed TZ only now; setting the variable alone need not affect
    // conversions to local time.
    tzset();
    const QByteArray text = "time_utc;battery_voltage_v;battery_current_a;battery_temperature_c;battery_mode;"
                            "mains_failed;block_1_v\n"
                            "2023-03-26T02:30:00Z;52.30;-1.5;20.0;2;0;2.250\n"
                            "2023-10-29T02:30:00Z;52.30;-1.5;20.0;2;0;2.250\n"
                            "2024-02-29T23:59:00Z;52.30;-1.5;20.0;2;0;2.250\n";
    QVector<MinuteRecord> records;
    QString error;
    const bool read = HistoryCsv::read(text, &records, &error);
    // The result is kept in `read` and checked only after the zone is put back. A failing QVERIFY2
    // leaves the function at once, and the tests after it would otherwise run in Berlin time.
    qputenv("TZ", zone);
    tzset();
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).minute, qint64(1679797800) / 60);
    // On this day 02:30 comes twice in Berlin, so reading it as local time would leave two
    // possible minutes. Read as UTC there is one.
    QCOMPARE(records.at(1).minute, qint64(1698546600) / 60);
    QCOMPARE(records.at(2).minute, qint64(1709251140) / 60);
}

// Characters that could lead to another folder are percent-encoded in the file name, and ordinary
// serials stay readable. In "../x" the leading dot and the slash are replaced; the second dot can
// stay, since without them it is just part of a name.
void TestHistoryStore::serialCannotLeadTheFileOutOfItsFolder()
{
    QCOMPARE(HistoryPaths::databasePath("/h", "1234"), QStringLiteral("/h/1234.sqlite"));
    QCOMPARE(HistoryPaths::databasePath("/h", "../x"), QStringLiteral("/h/%2E.%2Fx.sqlite"));
    QCOMPARE(HistoryPaths::databasePath("/h", "a/b"), QStringLiteral("/h/a%2Fb.sqlite"));
    QTemporaryDir dir;
    QFile f(HistoryPaths::databasePath(dir.path(), "a/b"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Listing the folder undoes the encoding, so a%2Fb.sqlite gives back the serial "a/b". The
    // file is empty, so the name alone decides.
    QCOMPARE(HistoryPaths::serials(dir.path()), QStringList{"a/b"});
}

// Runs the tests under a QCoreApplication: no display is needed, yet there is an event loop for
// the recorders that wait. The .moc file has to be included below because the class with Q_OBJECT
// is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
