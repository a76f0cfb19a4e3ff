// zarionctl events and history over a folder of several controllers' histories: every
// controller's entries together with a serial column when none is named, unknown kinds
// refused with the known ones listed, periods back from now, and times for people with
// their offset. The time words are read against an injected clock in a fixed zone.

#include "helpers/ctlrun.h"
#include "helpers/temporaryworkdir.h"

#include "ctl/historysource.h"
#include "history/historydatabase.h"
#include "history/historyeventkinds.h"
#include "historyview/eventkinds.h"
#include "history/historypaths.h"

#include <QDateTime>
#include <QJsonArray>
#include <QtTest>

#include <time.h>

namespace {

// The JSON checks below expect the serials in ascending order, so the first must sort before the
// second.
const QString kFirst = QStringLiteral("1001");
const QString kSecond = QStringLiteral("1002");

// The string needs a Z or an offset; without one Qt reads it as local time and the result would
// shift with TZ.
qint64 utcMs(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

// One minute's record, numbered in whole minutes since the epoch. Minimum, mean and maximum are
// equal, so averaging any number of these records gives the same value back. The voltage is in
// hundredths of a volt: 5400 is later printed as 54.000.
MinuteRecord minuteOf(qint64 minute, qint32 voltage)
{
    MinuteRecord r;
    r.minute = minute;
    r.samples = 10;
    r.voltageMin = r.voltageMean = r.voltageMax = voltage;
    r.blockVoltages = {13500};
    r.blockTemperatures = {215};
    return r;
}

// A controller's history: its entries (kind, text, minutes before now) and ten minutes of
// records an hour ago.
bool writeHistory(const QString &folder, const QString &serial, const QVector<std::tuple<QString, QString, int>> &entries,
                  qint32 voltage)
{
    // Everything is written in one transaction. Any failed step returns false before the commit,
    // and the caller's QVERIFY then stops the run.
    HistoryDatabase db;
    if (db.open(HistoryPaths::databasePath(folder, serial), true) != HistoryDatabase::OpenResult::Opened || !db.begin())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const auto &entry : entries) {
        HistoryEvent e;
        e.kind = std::get<0>(entry);
        e.text = std::get<1>(entry);
        // The cast makes the product 64-bit; as a plain int it would overflow past 35791 minutes,
        // about 24 days.
        e.timeUtcMs = now - qint64(std::get<2>(entry)) * 60000;
        if (db.insertEvent(e) <= 0)
            return false;
    }
    // The upper bound is exclusive: the records run from 70 to 61 minutes before now, ten in all.
    for (qint64 m = now / 60000 - 70; m < now / 60000 - 60; ++m)
        if (!db.insertMinute(minuteOf(m, voltage)))
            return false;
    return db.commit();
}

} // namespace

// The two histories are written once in initTestCase and afterwards only read, so the tests don't
// depend on each other's order. What they can change is the TZ of this process, which cleanup puts
// back.
class TestZarionCtlHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void timeWordsAreReadAgainstTheClock_data();
    void timeWordsAreReadAgainstTheClock();
    void timesForPeopleCarryTheirOffset_data();
    void timesForPeopleCarryTheirOffset();
    void eventsOfEveryControllerOfTheFolderWithTheirSerial();
    void eventsOfOneNamedControllerHaveNoSerialColumn();
    void eventsOfAPeriodBackFromNow_data();
    void eventsOfAPeriodBackFromNow();
    void unknownKindIsRefusedWithTheKnownOnes_data();
    void unknownKindIsRefusedWithTheKnownOnes();
    void eventTimesForPeopleCarryTheOffsetOrZ_data();
    void eventTimesForPeopleCarryTheOffsetOrZ();
    void historyOfEveryControllerOfTheFolder();
    void knownKindsAreTheJournalWindowsKinds();

private:
    QStringList folder() const { return {QStringLiteral("--history-dir"), m_workDir.filePath(QStringLiteral("history"))}; }
    // The folder option is appended after the test's own arguments, so those must not end with an
    // option still waiting for its value.
    CtlRun ctl(const QStringList &arguments) { return CtlRun::run(arguments + folder(), m_workDir.path()); }

    // Lives as long as the test object, because every run of the command reads the histories
    // inside it.
    TemporaryWorkDir m_workDir;
};

void TestZarionCtlHistory::initTestCase()
{
    // The variable is what child processes inherit; tzset makes the C library of this process take
    // it up as well.
    qputenv("TZ", "Europe/Moscow");
    tzset();
    QVERIFY(m_workDir.isValid());
    const QString history = m_workDir.filePath(QStringLiteral("history"));
    QVERIFY(QDir().mkpath(history));
    // The newer entry is inserted first, so output with the oldest first proves sorting and not
    // insertion order. The ages of 30 minutes, 3 hours and 48 hours fall on different sides of the
    // one-hour, four-hour and one-day limits used in the period rows.
    QVERIFY(writeHistory(history, kFirst,
                         {{"mains_restored", "Сеть восстановлена", 30}, {"mains_failed", "Авария сети", 48 * 60}}, 5400));
    QVERIFY(writeHistory(history, kSecond, {{"alarm_raised", "Авария ВИРМА", 3 * 60}}, 5300));
}

// Qt Test runs this after every data row, including failed ones, so a zone set by one row can't
// leak into the next.
void TestZarionCtlHistory::cleanup()
{
    qputenv("TZ", "Europe/Moscow");
    tzset();
}

void TestZarionCtlHistory::timeWordsAreReadAgainstTheClock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<qint64>("expected");
    // 15:30 in Moscow (UTC+3), a Monday.
    QTest::newRow("an hour back") << "-1h" << true << utcMs("2027-01-04T11:30:00Z");
    QTest::newRow("seven days back") << "-7d" << true << utcMs("2026-12-28T12:30:00Z");
    QTest::newRow("ninety seconds back") << "-90s" << true << utcMs("2027-01-04T12:28:30Z");
    QTest::newRow("fifteen minutes back") << "-15m" << true << utcMs("2027-01-04T12:15:00Z");
    QTest::newRow("two weeks back") << "-2w" << true << utcMs("2026-12-21T12:30:00Z");
    QTest::newRow("now") << "now" << true << utcMs("2027-01-04T12:30:00Z");
    // Midnight of 4 January in Moscow is 00:00+03:00, which is 21:00 UTC on the 3rd. Taking
    // midnight in UTC would give a different instant.
    QTest::newRow("today: the local midnight") << "today" << true << utcMs("2027-01-03T21:00:00Z");
    QTest::newRow("yesterday: the local midnight before") << "yesterday" << true << utcMs("2027-01-02T21:00:00Z");
    QTest::newRow("a date: its local midnight") << "2026-12-01" << true << utcMs("2026-11-30T21:00:00Z");
    QTest::newRow("UTC") << "2026-12-01T10:15:00Z" << true << utcMs("2026-12-01T10:15:00Z");
    QTest::newRow("an offset") << "2026-12-01T10:15:00+05:00" << true << utcMs("2026-12-01T05:15:00Z");
    // Without Z or an offset the time is local: 13:15 in Moscow is 10:15 UTC.
    QTest::newRow("local time") << "2026-12-01 13:15" << true << utcMs("2026-12-01T10:15:00Z");
    // From here on the texts must be refused. Their expected value of 0 is a filler that the test
    // never compares.
    QTest::newRow("words are not read") << "1 hour ago" << false << qint64(0);
    QTest::newRow("forward is not back") << "+1h" << false << qint64(0);
    QTest::newRow("no sign") << "1h" << false << qint64(0);
    QTest::newRow("no such unit") << "-1y" << false << qint64(0);
    QTest::newRow("no number") << "-h" << false << qint64(0);
}

void TestZarionCtlHistory::timeWordsAreReadAgainstTheClock()
{
    QFETCH(QString, text);
    QFETCH(bool, understood);
    QFETCH(qint64, expected);
    qint64 got = 0;
    // The current time is passed in, so the rows give the same result whenever the test is run.
    QCOMPARE(HistorySource::parseTime(text, utcMs("2027-01-04T12:30:00Z"), &got), understood);
    if (understood)
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(got, Qt::UTC), QDateTime::fromMSecsSinceEpoch(expected, Qt::UTC));
}

// One instant, 12:30 UTC, seen from four zones. Kolkata covers an offset that isn't whole hours:
// 12:30 plus 5:30 is 18:00. UTC is written as Z and not as +00:00.
void TestZarionCtlHistory::timesForPeopleCarryTheirOffset_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");
    QTest::newRow("Moscow") << QByteArray("Europe/Moscow") << "2027-01-04 15:30:00+03:00";
    QTest::newRow("west of UTC") << QByteArray("America/New_York") << "2027-01-04 07:30:00-05:00";
    QTest::newRow("UTC") << QByteArray("UTC") << "2027-01-04 12:30:00Z";
    QTest::newRow("half an hour") << QByteArray("Asia/Kolkata") << "2027-01-04 18:00:00+05:30";
}

void TestZarionCtlHistory::timesForPeopleCarryTheirOffset()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, text);
    // localTime runs inside this process, so changing the variable has to be followed by tzset.
    qputenv("TZ", zone);
    tzset();
    QCOMPARE(HistorySource::localTime(utcMs("2027-01-04T12:30:00Z")), text);
}

// By age the entries go 1001, 1002, 1001. Printing one journal after the other would therefore
// fail, and only a merge by time passes.
void TestZarionCtlHistory::eventsOfEveryControllerOfTheFolderWithTheirSerial()
{
    const CtlRun text = ctl({QStringLiteral("events")});
    QVERIFY2(text.exitCode == 0, qPrintable(text.err));
    const QStringList lines = text.outText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // Oldest first, the two journals between each other.
    QVERIFY2(lines.at(0).endsWith(QStringLiteral("  1001  Авария сети")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("  1002  Авария ВИРМА")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).endsWith(QStringLiteral("  1001  Сеть восстановлена")), qPrintable(lines.at(2)));

    const CtlRun json = ctl({QStringLiteral("events"), QStringLiteral("--json")});
    QVERIFY2(json.exitCode == 0, qPrintable(json.err));
    // With no controller named, the JSON lists the controllers under serials and puts a serial in
    // each event.
    QCOMPARE(json.json().value(QStringLiteral("serials")).toArray(), (QJsonArray{kFirst, kSecond}));
    const QJsonArray events = json.json().value(QStringLiteral("events")).toArray();
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(1).toObject().value(QStringLiteral("serial")).toString(), kSecond);
    QCOMPARE(events.at(1).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("alarm_raised"));

    const CtlRun csv = ctl({QStringLiteral("events"), QStringLiteral("--csv")});
    // The first data row belongs to 1001 because the oldest entry, from 48 hours ago, is its own.
    QVERIFY(csv.outText().startsWith(QStringLiteral("serial;time_utc;controller_time;kind;text;details\n1001;")));
}

void TestZarionCtlHistory::eventsOfOneNamedControllerHaveNoSerialColumn()
{
    const CtlRun run = ctl({QStringLiteral("events"), QStringLiteral("--serial"), kSecond});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QStringList lines = run.outText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // The text must follow the time after exactly two spaces, so a serial column in between would
    // break the match. The anchors also rule out anything extra at either end.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\+03:00  Авария ВИРМА$"))
                 .match(lines.first()).hasMatch(), qPrintable(lines.first()));
    // A single controller is reported under serial, and the serials list must be absent.
    const CtlRun json = ctl({QStringLiteral("events"), QStringLiteral("--serial"), kSecond, QStringLiteral("--json")});
    QCOMPARE(json.json().value(QStringLiteral("serial")).toString(), kSecond);
    QVERIFY(!json.json().contains(QStringLiteral("serials")));
}

// These periods count from the real clock, while the entries were dated when initTestCase ran. The
// closest margin is 30 minutes: the entry written as 30 minutes old must still be under an hour
// old when the command runs.
void TestZarionCtlHistory::eventsOfAPeriodBackFromNow_data()
{
    QTest::addColumn<QStringList>("period");
    QTest::addColumn<QStringList>("kinds");
    QTest::newRow("the last hour") << QStringList{"--since", "-1h"} << QStringList{"mains_restored"};
    // The value itself begins with a dash and could be taken for an option, so both the separate
    // and the = spelling are covered.
    QTest::newRow("the last hour, with =") << QStringList{"--since=-1h"} << QStringList{"mains_restored"};
    QTest::newRow("the last four hours") << QStringList{"--since", "-4h"} << QStringList{"alarm_raised", "mains_restored"};
    QTest::newRow("the last week") << QStringList{"--since", "-7d"} << QStringList{"mains_failed", "alarm_raised", "mains_restored"};
    QTest::newRow("until an hour ago") << QStringList{"--until", "-1h"} << QStringList{"mains_failed", "alarm_raised"};
    QTest::newRow("until a day ago") << QStringList{"--until", "-1d"} << QStringList{"mains_failed"};
    // The entries all lie in the past, so a period starting now is empty. That is a success with
    // an empty list and not an error.
    QTest::newRow("from now") << QStringList{"--since", "now"} << QStringList();
}

void TestZarionCtlHistory::eventsOfAPeriodBackFromNow()
{
    QFETCH(QStringList, period);
    QFETCH(QStringList, kinds);
    const CtlRun run = ctl(QStringList{QStringLiteral("events"), QStringLiteral("--json")} + period);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QStringList got;
    for (const QJsonValue &e : run.json().value(QStringLiteral("events")).toArray())
        got.append(e.toObject().value(QStringLiteral("kind")).toString());
    // The whole list is compared, so a missing entry, an extra one or a wrong order fails.
    QCOMPARE(got, kinds);
}

void TestZarionCtlHistory::unknownKindIsRefusedWithTheKnownOnes_data()
{
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("events");
    QTest::newRow("no such kind") << "mains" << 2 << 0;
    // One unknown name refuses the whole request; the known one beside it is not answered
    // separately.
    QTest::newRow("one unknown among known ones") << "mains_failed,mains_lost" << 2 << 0;
    QTest::newRow("a known kind") << "mains_failed" << 0 << 1;
    // A valid kind without entries succeeds with zero events, which keeps "nothing happened" apart
    // from a mistyped name.
    QTest::newRow("a known kind no entry has") << "test_ended" << 0 << 0;
    QTest::newRow("two known kinds") << "mains_failed,alarm_raised" << 0 << 2;
}

void TestZarionCtlHistory::unknownKindIsRefusedWithTheKnownOnes()
{
    QFETCH(QString, kinds);
    QFETCH(int, exitCode);
    QFETCH(int, events);
    const CtlRun run = ctl({QStringLiteral("events"), QStringLiteral("--kind"), kinds, QStringLiteral("--json")});
    QCOMPARE(run.exitCode, exitCode);
    // A refusal exits with 2 and leaves standard output empty even with --json, so a script
    // reading it gets no partial document. The events column has no meaning for these rows.
    if (exitCode == 2) {
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.startsWith(QStringLiteral("Неизвестный вид события: ")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Известные: mains_failed, mains_restored, ")), qPrintable(run.err));
        // The full stop belongs to the check: it shows that this kind closes the list, so the list
        // was printed through to its end.
        QVERIFY2(run.err.contains(QStringLiteral("pc_clock_changed.")), qPrintable(run.err));
        return;
    }
    QCOMPARE(run.json().value(QStringLiteral("events")).toArray().size(), events);
}

void TestZarionCtlHistory::eventTimesForPeopleCarryTheOffsetOrZ_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("Moscow") << QByteArray("Europe/Moscow") << "+03:00";
    QTest::newRow("UTC") << QByteArray("UTC") << "Z";
}

void TestZarionCtlHistory::eventTimesForPeopleCarryTheOffsetOrZ()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, suffix);
    // Only the child process formats times here, and it takes TZ from its environment at start, so
    // this process needs no tzset.
    qputenv("TZ", zone);
    const CtlRun events = ctl({QStringLiteral("events"), QStringLiteral("--serial"), kFirst});
    QVERIFY2(events.exitCode == 0, qPrintable(events.err));
    // Columns are separated by two spaces while date and time have a single one between them, so
    // the part before the first double space is the whole timestamp.
    for (const QString &line : events.outText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(line.section(QStringLiteral("  "), 0, 0).endsWith(suffix), qPrintable(line));
    const CtlRun history = ctl({QStringLiteral("history"), QStringLiteral("--serial"), kFirst, QStringLiteral("--what"),
                                QStringLiteral("battery_voltage"), QStringLiteral("--step"), QStringLiteral("1d")});
    QVERIFY2(history.exitCode == 0, qPrintable(history.err));
    const QString step = history.outText().section(QLatin1Char('\n'), 1, 1).trimmed();
    QVERIFY2(step.section(QStringLiteral("  "), 0, 0).endsWith(suffix), qPrintable(step));
}

void TestZarionCtlHistory::historyOfEveryControllerOfTheFolder()
{
    const QStringList what{QStringLiteral("history"), QStringLiteral("--what"), QStringLiteral("battery_voltage"),
                           QStringLiteral("--step"), QStringLiteral("1d")};
    const CtlRun text = ctl(what);
    QVERIFY2(text.exitCode == 0, qPrintable(text.err));
    QVERIFY2(text.outText().startsWith(QStringLiteral("1001  battery_voltage, В:\n")), qPrintable(text.outText()));
    QVERIFY2(text.outText().contains(QStringLiteral("\n1002  battery_voltage, В:\n")), qPrintable(text.outText()));
    QVERIFY(text.outText().contains(QStringLiteral("ср 54.000")));
    QVERIFY(text.outText().contains(QStringLiteral("ср 53.000")));

    const CtlRun json = ctl(what + QStringList{QStringLiteral("--json")});
    QVERIFY2(json.exitCode == 0, qPrintable(json.err));
    const QJsonObject bySerial = json.json().value(QStringLiteral("by_serial")).toObject();
    // QJsonObject returns its keys sorted, so this checks which serials are present and not the
    // order in which they were written.
    QCOMPARE(bySerial.keys(), (QStringList{kFirst, kSecond}));
    const QJsonArray second = bySerial.value(kSecond).toObject().value(QStringLiteral("battery_voltage")).toArray();
    QVERIFY(!second.isEmpty());
    QCOMPARE(second.first().toObject().value(QStringLiteral("mean")).toDouble(), 53.0);

    const CtlRun csv = ctl(what + QStringList{QStringLiteral("--csv")});
    // The CSV has one row per controller, quantity and step, so several controllers fit one table
    // and are told apart by the first column.
    QVERIFY(csv.outText().startsWith(QStringLiteral("serial;quantity;time_utc;min;mean;max;minutes\n1001;battery_voltage;")));
    // One controller named: the form it always had.
    const CtlRun one = ctl(what + QStringList{QStringLiteral("--serial"), kSecond, QStringLiteral("--json")});
    // With --serial the by_serial level is gone: the quantities are found directly under
    // quantities, next to the serial.
    QCOMPARE(one.json().value(QStringLiteral("serial")).toString(), kSecond);
    QVERIFY(one.json().value(QStringLiteral("quantities")).toObject().contains(QStringLiteral("battery_voltage")));
}

// The command line and the journal window know the same kinds.
void TestZarionCtlHistory::knownKindsAreTheJournalWindowsKinds()
{
    // The two lists are defined separately, so a kind added to one and forgotten in the other is
    // caught here.
    QCOMPARE(HistoryEventKinds::known(), EventKinds::known());
}

// Starts a core application without a GUI, so the test runs on a machine with no display.
QTEST_GUILESS_MAIN(TestZarionCtlHistory)
#include "tst_zarionctlhistory.moc"
