// A history file that cannot be read is not an empty one: every reader says why, in the
// operator's words, and zarionctl ends with an error, where a period with no records
// still reads as nothing found.

#include "helpers/ctlrun.h"
#include "helpers/historydamage.h"

#include "history/historydatabase.h"
#include "history/historypaths.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>

namespace {

const QString kSerial = QStringLiteral("4242");
// Two days of float from 2026-11-01 00:00 UTC, four blocks, one mains failure.
const qint64 kFirstMinute = QDateTime(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() / 60;
const qint64 kMinutes = 2 * 1440;
// Inclusive: the range holds 2880 minutes, so the last one is kFirstMinute + 2879. It is computed
// at start-up from kFirstMinute, so it has to stay below it in the file.
const qint64 kLastMinute = kFirstMinute + kMinutes - 1;

// Builds one record whose values are the same for every minute, except the two times and the mains
// flag. A test can then rely on where data exists without caring about its values.
MinuteRecord minuteAt(qint64 minute)
{
    MinuteRecord r;
    r.minute = minute;
    // Record times are in minutes but this field is in seconds; the extra 30 puts it in the middle
    // of the minute.
    r.controllerTime = minute * 60 + 30;
    r.samples = 6;
    r.voltageMin = r.voltageMean = r.voltageMax = 5400;
    r.currentMean = 50;
    r.temperature = 220;
    r.mode = 2;
    r.testStatus = 1;
    // kFirstMinute falls on midnight UTC, so it divides by 1440 and the remainder is the minute of
    // the day. 600 is 10:00 UTC, which makes the flag true for a single minute of a stored day.
    r.mainsFailed = minute % 1440 == 600;
    r.blockVdown = 300;
    r.blockVoltages = {13500, 13490, 13510, 13500};
    r.blockTemperatures = {220, 220, 220, 220};
    return r;
}

const QString kMetaKey = QStringLiteral("test_note");

// Fills the file with something for every reader to find: minutes, an event and a meta value. The
// inserts share one transaction, and a failed one returns false before commit. The database object
// is local, so its lifetime ends before a test damages or reopens the file.
bool writeHistory(const QString &path)
{
    HistoryDatabase db;
    if (db.open(path, true) != HistoryDatabase::OpenResult::Opened || !db.begin())
        return false;
    for (qint64 m = kFirstMinute; m <= kLastMinute; ++m)
        if (!db.insertMinute(minuteAt(m)))
            return false;
    HistoryEvent e;
    // In milliseconds, 600 minutes after the start: the same 10:00 UTC at which minuteAt first
    // sets the mains flag.
    e.timeUtcMs = kFirstMinute * 60000 + 600 * 60000;
    e.kind = QStringLiteral("mains_failed");
    e.text = QStringLiteral("Авария сети");
    // The && chain stops at the first failure, so commit runs only when the event and the meta
    // value were both stored.
    return db.insertEvent(e) > 0 && db.setMeta(kMetaKey, QStringLiteral("noted")) && db.commit();
}

using Reader = std::function<bool(const HistoryDatabase &, qint64 from, qint64 to)>;

// Each reader over the minutes from..to; true when it found something.
const std::map<QString, Reader> &readers()
{
    // The keys double as test row names, and the tests look them up with at(), which throws on an
    // unknown name; rename a key together with its rows. Bounds come in as minutes and are
    // converted to what a call takes: times 60 for series, times 60000 for events, unchanged for
    // minutes, floatDays and mainsFailedRuns.
    static const std::map<QString, Reader> all{
        {"series at 60 s", [](const HistoryDatabase &db, qint64 from, qint64 to) {
             return !db.series(HistoryQuantity::fromName("block_2_voltage"), from * 60, to * 60, 60).isEmpty(); }},
        {"series at 1 h", [](const HistoryDatabase &db, qint64 from, qint64 to) {
             // This form of series takes several quantities, and only the first result is looked
             // at. constFirst() needs a non-empty outer list, so the reader relies on getting an
             // entry back even when the read fails.
             return !db.series({HistoryQuantity::fromName("battery_voltage"), HistoryQuantity::fromName("block_1_voltage")},
                               from * 60, to * 60, 3600).constFirst().isEmpty(); }},
        {"minutes", [](const HistoryDatabase &db, qint64 from, qint64 to) { return !db.minutes(from, to).isEmpty(); }},
        {"float days", [](const HistoryDatabase &db, qint64 from, qint64 to) { return !db.floatDays(from, to).isEmpty(); }},
        {"mains failures", [](const HistoryDatabase &db, qint64 from, qint64 to) {
             return !db.mainsFailedRuns(from, to).isEmpty(); }},
        {"block count", [](const HistoryDatabase &db, qint64, qint64) { return db.blockCount() > 0; }},
        {"last minute", [](const HistoryDatabase &db, qint64, qint64) { return db.lastMinute() > 0; }},
        {"events", [](const HistoryDatabase &db, qint64 from, qint64 to) {
             EventQuery q;
             q.sinceMs = from * 60000;
             q.untilMs = to * 60000;
             return !db.events(q).isEmpty(); }},
        {"event count", [](const HistoryDatabase &db, qint64 from, qint64 to) {
             EventQuery q;
             q.sinceMs = from * 60000;
             q.untilMs = to * 60000;
             return db.eventCount(q) > 0; }},
        {"event kinds", [](const HistoryDatabase &db, qint64, qint64) { return !db.eventKinds().isEmpty(); }},
        {"meta", [](const HistoryDatabase &db, qint64, qint64) { return !db.meta(kMetaKey).isEmpty(); }},
    };
    return all;
}

}  // namespace

// The tests write a good history with writeHistory(), damage one table of it or ask for a period
// outside it, then read through readers() or by running zarionctl. Damage must give nothing found
// plus a reason, while an empty period must give nothing found and no reason.
class TestHistoryUnreadable : public QObject
{
    Q_OBJECT

private slots:
    void readerOfATableDroppedUnderItSaysSoNotNothing_data();
    void readerOfATableDroppedUnderItSaysSoNotNothing();
    void readerOfASpoiledPageSaysSoNotNothing_data();
    void readerOfASpoiledPageSaysSoNotNothing();
    void emptyPeriodIsNothingFoundWithNoProblem_data();
    void emptyPeriodIsNothingFoundWithNoProblem();
    void metaOfAKeyNotStoredIsNothingWithNoProblem();
    void zarionctlOnAnUnreadableFileEndsWithTheReason_data();
    void zarionctlOnAnUnreadableFileEndsWithTheReason();
    void zarionctlOnAnEmptyPeriodStillSaysNothingFound();

private:
    // Shared by the rows of the empty period test, which leave the file undamaged. Tests that
    // damage a file make their own directory, so the damage can't reach another row.
    QTemporaryDir m_dir;
};

void TestHistoryUnreadable::readerOfATableDroppedUnderItSaysSoNotNothing_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("table");
    for (const char *name : {"series at 60 s", "minutes", "float days", "mains failures", "block count", "last minute"})
        QTest::newRow(name) << name << "minutes";
    // The hourly series is paired with the hours table, unlike the 60 s series, which is paired
    // with minutes.
    QTest::newRow("series at 1 h, its hours dropped") << "series at 1 h" << "hours";
    for (const char *name : {"events", "event count", "event kinds"})
        QTest::newRow(name) << name << "events";
    QTest::newRow("meta") << "meta" << "meta";
}

void TestHistoryUnreadable::readerOfATableDroppedUnderItSaysSoNotNothing()
{
    QFETCH(QString, reader);
    QFETCH(QString, table);
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), kSerial);
    QVERIFY(writeHistory(path));
    HistoryDatabase db;
    QCOMPARE(db.open(path, false), HistoryDatabase::OpenResult::Opened);
    const Reader &read = readers().at(reader);
    // The read before the damage proves that this reader does find data here. Without it, a reader
    // that never finds anything would pass the check after the drop.
    QVERIFY(read(db, kFirstMinute, kLastMinute));
    QCOMPARE(db.readProblem(), QString());

    // The table goes while db is still open, so the failure has to come from the read itself and
    // not from open().
    QVERIFY(HistoryDamage::dropTable(path, table.toLatin1().constData()));
    QVERIFY(!read(db, kFirstMinute, kLastMinute));
    QVERIFY2(db.readProblem().startsWith(QStringLiteral("Файл истории %1 не читается").arg(path)), qPrintable(db.readProblem()));
    // The reason must also name the table that could not be read.
    QVERIFY2(db.readProblem().contains(table), qPrintable(db.readProblem()));
}

void TestHistoryUnreadable::readerOfASpoiledPageSaysSoNotNothing_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("table");
    for (const char *name : {"series at 60 s", "minutes", "float days", "mains failures", "block count"})
        QTest::newRow(name) << name << "minutes";
    QTest::newRow("series at 1 h") << "series at 1 h" << "hours";
    QTest::newRow("events") << "events" << "events";
    QTest::newRow("meta") << "meta" << "meta";
}

void TestHistoryUnreadable::readerOfASpoiledPageSaysSoNotNothing()
{
    QFETCH(QString, reader);
    QFETCH(QString, table);
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), kSerial);
    QVERIFY(writeHistory(path));
    // Here the damage comes before open(), which must still succeed: the spoiled page is to be
    // noticed by the reader, with a message that says the file is damaged.
    QVERIFY(HistoryDamage::spoilTable(path, table.toLatin1().constData()));
    HistoryDatabase db;
    QCOMPARE(db.open(path, false), HistoryDatabase::OpenResult::Opened);
    QVERIFY(!readers().at(reader)(db, kFirstMinute, kLastMinute));
    QVERIFY2(db.readProblem().startsWith(QStringLiteral("Файл истории %1 не читается: он повреждён").arg(path)),
             qPrintable(db.readProblem()));
}

void TestHistoryUnreadable::emptyPeriodIsNothingFoundWithNoProblem_data()
{
    QTest::addColumn<QString>("reader");
    for (const char *name : {"series at 60 s", "series at 1 h", "minutes", "float days", "mains failures", "events",
                             "event count"})
        QTest::newRow(name) << name;
}

void TestHistoryUnreadable::emptyPeriodIsNothingFoundWithNoProblem()
{
    QFETCH(QString, reader);
    const QString path = HistoryPaths::databasePath(m_dir.path(), kSerial);
    // The first row to run writes the file and later rows reuse it, so a row also works when run
    // alone.
    if (!QFileInfo::exists(path))
        QVERIFY(writeHistory(path));
    HistoryDatabase db;
    QCOMPARE(db.open(path, false), HistoryDatabase::OpenResult::Opened);
    // The period runs from 10 to 20 days after the last stored minute, well clear of the two days
    // of data.
    QVERIFY(!readers().at(reader)(db, kLastMinute + 10 * 1440, kLastMinute + 20 * 1440));
    QCOMPARE(db.readProblem(), QString());
}

void TestHistoryUnreadable::metaOfAKeyNotStoredIsNothingWithNoProblem()
{
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), kSerial);
    QVERIFY(writeHistory(path));
    HistoryDatabase db;
    QCOMPARE(db.open(path, false), HistoryDatabase::OpenResult::Opened);
    QCOMPARE(db.meta(QStringLiteral("never_noted")), QString());
    QCOMPARE(db.readProblem(), QString());
    // A problem of an earlier read is not left standing by the next one that reads.
    QVERIFY(HistoryDamage::dropTable(path, "events"));
    // An empty list alone could mean no events, so the problem text checked next is what tells the
    // failure apart.
    QCOMPARE(db.eventKinds(), QStringList());
    QVERIFY(!db.readProblem().isEmpty());
    QCOMPARE(db.meta(kMetaKey), QStringLiteral("noted"));
    QCOMPARE(db.readProblem(), QString());
}

void TestHistoryUnreadable::zarionctlOnAnUnreadableFileEndsWithTheReason_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("spoiled");
    // No --step is given, so these rows use the command's own default step.
    const QStringList hourly{"history", "--what", "block_1_voltage,battery_voltage"};
    QTest::newRow("events") << QStringList{"events"} << "events" << false;
    QTest::newRow("events --json") << QStringList{"events", "--json"} << "events" << false;
    QTest::newRow("events, a spoiled page") << QStringList{"events"} << "events" << true;
    QTest::newRow("history at 60 s") << QStringList{"history", "--what", "battery_voltage", "--step", "60s"} << "minutes" << false;
    // The minutes table is dropped although the step is an hour: the command must fail on this
    // too.
    QTest::newRow("history at 1 h") << hourly << "minutes" << false;
    QTest::newRow("history at 1 h, a spoiled page of its hours") << hourly << "hours" << true;
    QTest::newRow("history export") << QStringList{"history", "export", "out.csv"} << "minutes" << false;
    QTest::newRow("drift") << QStringList{"drift"} << "minutes" << false;
    QTest::newRow("drift, a spoiled page") << QStringList{"drift"} << "minutes" << true;
}

void TestHistoryUnreadable::zarionctlOnAnUnreadableFileEndsWithTheReason()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, table);
    QFETCH(bool, spoiled);
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), kSerial);
    QVERIFY(writeHistory(path));
    if (spoiled)
        QVERIFY(HistoryDamage::spoilTable(path, table.toLatin1().constData()));
    else
        QVERIFY(HistoryDamage::dropTable(path, table.toLatin1().constData()));
    // The row's arguments come first, then the options that point the command at the damaged file.
    const CtlRun run = CtlRun::run(arguments + QStringList{"--history-dir", dir.path(), "--serial", kSerial}, dir.path());
    QVERIFY2(run.exitCode == 1, qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.err)));
    QVERIFY2(run.err.contains(QStringLiteral("не читается")), qPrintable(run.err));
    // «нет» is the word in both nothing-found answers, «Событий нет.» and «записей нет», so its
    // absence shows that the failure was not reported as an empty result.
    QVERIFY2(!run.outText().contains(QStringLiteral("нет")), qPrintable(run.outText()));
    // A failed export must not leave its output file behind. For rows that don't export, this
    // holds anyway.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out.csv"))));
}

void TestHistoryUnreadable::zarionctlOnAnEmptyPeriodStillSaysNothingFound()
{
    QTemporaryDir dir;
    QVERIFY(writeHistory(HistoryPaths::databasePath(dir.path(), kSerial)));
    // The stored data ends on 2026-11-02, so this period is about two months past it and the file
    // itself stays readable.
    const QStringList where{"--history-dir", dir.path(), "--serial", kSerial, "--since", "2027-01-01", "--until", "2027-01-02"};
    const CtlRun events = CtlRun::run(QStringList{"events"} + where, dir.path());
    QCOMPARE(events.exitCode, 0);
    QCOMPARE(events.outText(), QStringLiteral("Событий нет.\n"));
    const CtlRun history = CtlRun::run(QStringList{"history", "--what", "battery_voltage"} + where, dir.path());
    QCOMPARE(history.exitCode, 0);
    QVERIFY2(history.outText().contains(QStringLiteral("записей нет")), qPrintable(history.outText()));
}

// Runs without a GUI application object, as nothing here needs a window. The moc include below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHistoryUnreadable)
#include "tst_historyunreadable.moc"
