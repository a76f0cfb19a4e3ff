// The blocks' float-voltage drift: the rule over synthetic daily series, the plant days
// of float read from a real history file (tests, mains failures, equalizing and charge
// left out), and the journal's entries once per block and side, again only after clearing.

#include "health/floatdrift.h"
#include "health/healthtexts.h"
#include "history/driftwatch.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "history/historyrecorder.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(BlockDrift::State)
Q_DECLARE_METATYPE(BlockDrift::Direction)

namespace {

const int kBlocks = 4;
const int kWatched = 3;
const QDate kFirstDay(2026, 11, 13);

// "0*27 -230*3": a value per day from kFirstDay, "x" for a day without float (no day
// at all in the records), "v..w/n" n days in a straight line from v towards w.
QVector<double> series(const QString &text)
{
    QVector<double> values;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString value = word.section(QLatin1Char('*'), 0, 0);
        const int times = word.contains(QLatin1Char('*')) ? word.section(QLatin1Char('*'), 1).toInt() : 1;
        for (int i = 0; i < times; ++i)
            values.append(value == QLatin1String("x") ? qQNaN() : value.toDouble());
    }
    return values;
}

// The watched block deviates by the day's value, the others share the opposite.
QVector<FloatDay> days(const QVector<double> &values, qint32 keptVdown)
{
    QVector<FloatDay> result;
    for (int i = 0; i < values.size(); ++i) {
        if (std::isnan(values.at(i)))
            continue;
        FloatDay day;
        day.day = kFirstDay.addDays(i);
        day.minutes = 1440;
        day.blockVdown = keptVdown;
        for (int b = 1; b <= kBlocks; ++b) {
            day.deviationsMv.append(b == kWatched ? values.at(i) : -values.at(i) / (kBlocks - 1));
            day.counts.append(1440);
        }
        result.append(day);
    }
    return result;
}

QVector<double> line(double first, double perDay, int count)
{
    QVector<double> values;
    for (int i = 0; i < count; ++i)
        values.append(first + perDay * i);
    return values;
}

}  // namespace

class TestFloatDrift : public QObject
{
    Q_OBJECT

private slots:
    void blockIsJudgedByItsDays_data();
    void blockIsJudgedByItsDays();
    void floatDaysLeaveOutMinutesOffFloat_data();
    void floatDaysLeaveOutMinutesOffFloat();
    void journalSaysItOncePerSideAndAgainAfterClearing();
};

void TestFloatDrift::blockIsJudgedByItsDays_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<int>("keptVdown");
    QTest::addColumn<double>("operatorThreshold");  // 0: none given
    QTest::addColumn<BlockDrift::State>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("trendPerWeek");  // NaN: no trend

    using S = BlockDrift::State;
    QTest::newRow("steady block") << series("-20*30") << 200 << 0.0 << S::Steady << QString() << 0.0;
    QTest::newRow("past the threshold for 2 days") << series("0*28 -230*2") << 200 << 0.0 << S::Steady << QString()
                                                   << -20.06;
    QTest::newRow("past the threshold for 3 days") << series("0*26 -230*3") << 200 << 0.0 << S::Beyond
        << QStringLiteral("Блок 3: на подзаряде ниже среднего на 230 мВ (порог 200 мВ) с 09.12.2026") << -30.93;
    QTest::newRow("above the mean for 3 days") << series("0*26 250*3") << 200 << 0.0 << S::Beyond
        << QStringLiteral("Блок 3: на подзаряде выше среднего на 250 мВ (порог 200 мВ) с 09.12.2026") << 33.62;
    QTest::newRow("drifting towards the threshold") << line(-10, -40.0 / 7, 30) << 200 << 0.0 << S::Approaching
        << QStringLiteral("Блок 3: отклонение растёт на 40 мВ в неделю, порог будет достигнут около 17.12.2026") << -40.0;
    QTest::newRow("drifting too slowly to matter") << line(0, -1, 30) << 200 << 0.0 << S::Steady << QString() << -7.0;
    QTest::newRow("days without float do not break the row") << series("0*20 -230 x -230 x x -230") << 200 << 0.0
        << S::Beyond << QStringLiteral("Блок 3: на подзаряде ниже среднего на 230 мВ (порог 200 мВ) с 03.12.2026")
        << -48.68;
    QTest::newRow("a day back within the threshold ends the row") << series("-300*25 -230*2 -150 -230*2") << 200
        << 0.0 << S::Steady << QString() << 16.74;
    QTest::newRow("too few days to judge") << series("-500*2") << 200 << 0.0 << S::TooFewDays << QString() << qQNaN();
    QTest::newRow("too few days for a trend") << line(-10, -30, 5) << 200 << 0.0 << S::Steady << QString() << qQNaN();
    QTest::newRow("threshold kept with the records") << series("0*26 -230*3") << 300 << 0.0 << S::Steady << QString()
                                                     << -30.93;
    QTest::newRow("operator's threshold over the kept one") << series("0*26 -230*3") << 300 << 100.0 << S::Beyond
        << QStringLiteral("Блок 3: на подзаряде ниже среднего на 230 мВ (порог 100 мВ) с 09.12.2026") << -30.93;
    QTest::newRow("threshold not known") << series("-300*30") << -1 << 0.0 << S::NoThreshold << QString() << 0.0;
}

void TestFloatDrift::blockIsJudgedByItsDays()
{
    QFETCH(QVector<double>, values);
    QFETCH(int, keptVdown);
    QFETCH(double, operatorThreshold);
    QFETCH(BlockDrift::State, state);
    QFETCH(QString, text);
    QFETCH(double, trendPerWeek);

    const FloatDriftReport report = FloatDrift::assess(
        days(values, keptVdown), operatorThreshold > 0 ? std::optional<double>(operatorThreshold) : std::nullopt);
    QCOMPARE(report.blocks.size(), kBlocks);
    const BlockDrift &drift = report.blocks.at(kWatched - 1);
    QCOMPARE(drift.block, kWatched);
    QCOMPARE(drift.state, state);
    QCOMPARE(drift.flagged(), state == BlockDrift::State::Beyond || state == BlockDrift::State::Approaching);
    QCOMPARE(report.flaggedBlocks().contains(kWatched), drift.flagged());
    QVERIFY(drift.deviationMv.has_value());
    QCOMPARE(*drift.deviationMv, values.constLast());
    QCOMPARE(floatDriftText(drift, report.thresholdMv.value_or(0)), text);
    if (std::isnan(trendPerWeek)) {
        QVERIFY(!drift.trendMvPerWeek);
    } else {
        QVERIFY(drift.trendMvPerWeek.has_value());
        QVERIFY2(std::abs(*drift.trendMvPerWeek - trendPerWeek) < 0.01, qPrintable(QString::number(*drift.trendMvPerWeek)));
    }
    // The other blocks share the watched one's deviation and stay well within.
    QVERIFY(!report.blocks.at(0).flagged());
}

void TestFloatDrift::floatDaysLeaveOutMinutesOffFloat_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("testStatus");
    QTest::addColumn<bool>("mainsFailed");
    QTest::addColumn<int>("leftOutMinutes");

    QTest::newRow("float counts") << 2 << 1 << false << 0;
    QTest::newRow("a finished test's status on float counts") << 2 << 3 << false << 0;
    QTest::newRow("equalizing charge left out") << 5 << 1 << false << 1;
    QTest::newRow("charge left out") << 1 << 1 << false << 1;
    QTest::newRow("running test left out") << 2 << 2 << false << 1;
    QTest::newRow("mains failure left out") << 2 << 1 << true << 1;
}

// Two plant days of float in a real file, block 3 100 mV under the others, a block with
// no reading (0) that moves nothing, and one more minute of the kind under test with
// block 3 far above: left out, it changes neither the day's minutes nor its mean. The
// plant's day is the controller's: a minute late on the PC's day 2 whose controller
// clock already reads day 3 counts for day 3.
void TestFloatDrift::floatDaysLeaveOutMinutesOffFloat()
{
    QFETCH(int, mode);
    QFETCH(int, testStatus);
    QFETCH(bool, mainsFailed);
    QFETCH(int, leftOutMinutes);

    QTemporaryDir dir;
    HistoryDatabase db;
    QCOMPARE(db.open(dir.filePath(QStringLiteral("h.sqlite")), true), HistoryDatabase::OpenResult::Opened);
    const qint64 noon = QDateTime(QDate(2026, 12, 1), QTime(12, 0)).toSecsSinceEpoch() / 60;
    QVERIFY(db.begin());
    for (int day = 0; day < 2; ++day) {
        for (int i = 0; i < 10; ++i) {
            MinuteRecord r;
            r.minute = noon + day * 1440 + i;
            r.controllerTime = r.minute * 60 + 30;
            r.mode = 2;
            r.blockVdown = 250;
            r.blockVoltages = {13500, 13500, 13400, 13500, 0};
            QVERIFY(db.insertMinute(r));
        }
    }
    MinuteRecord odd;
    odd.minute = noon + 20;
    odd.controllerTime = odd.minute * 60;
    odd.mode = mode;
    odd.testStatus = testStatus;
    odd.mainsFailed = mainsFailed;
    odd.blockVoltages = {13500, 13500, 14500, 13500, 0};
    QVERIFY(db.insertMinute(odd));
    MinuteRecord late;  // 23:59 local on day 2 by the PC, 00:01 on day 3 by the controller
    late.minute = QDateTime(QDate(2026, 12, 2), QTime(23, 59)).toSecsSinceEpoch() / 60;
    late.controllerTime = QDateTime(QDate(2026, 12, 3), QTime(0, 1)).toSecsSinceEpoch();
    late.mode = 2;
    late.blockVoltages = {13500, 13500, 13300, 13500};
    QVERIFY(db.insertMinute(late));
    QVERIFY(db.commit());

    const QVector<FloatDay> result = db.floatDays(noon - 1440, noon + 3 * 1440);
    QCOMPARE(result.size(), 3);
    QCOMPARE(result.at(0).day, QDate(2026, 12, 1));
    QCOMPARE(result.at(2).day, QDate(2026, 12, 3));
    QCOMPARE(result.at(0).minutes, 10 + 1 - leftOutMinutes);
    QCOMPARE(result.at(1).minutes, 10);
    QCOMPARE(result.at(2).minutes, 1);
    QCOMPARE(result.at(1).deviationsMv.at(2), -75.0);
    QCOMPARE(result.at(1).counts.at(4), 0);
    QCOMPARE(result.at(2).deviationsMv.at(2), -150.0);
    QCOMPARE(result.at(1).blockVdown, 250);
    const double withOdd = (10 * -75.0 + 750.0) / 11;
    QCOMPARE(result.at(0).deviationsMv.at(2), leftOutMinutes ? -75.0 : withOdd);
}

// A real recorder's file: block 3 beyond for three days is written to the journal once;
// judged again it is not repeated, nor by a new watch after a restart; back within, the
// clearing is written; beyond again, written again.
void TestFloatDrift::journalSaysItOncePerSideAndAgainAfterClearing()
{
    QTemporaryDir dir;
    const QString serial = QStringLiteral("4711");
    const QString path = HistoryPaths::databasePath(dir.path(), serial);
    const qint64 noon = QDateTime(QDate(2026, 11, 1), QTime(12, 0)).toSecsSinceEpoch() / 60;
    int day = 0;
    auto addDays = [&](const QVector<double> &values) {
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (double v : values) {
            MinuteRecord r;
            r.minute = noon + 1440 * day++;
            r.mode = 2;
            r.blockVdown = 200;
            r.blockVoltages = {13500, 13500, qint32(13500 + v * 4 / 3), 13500};
            QVERIFY(db.insertMinute(r));
        }
        QVERIFY(db.commit());
    };
    auto kinds = [&] {
        HistoryDatabase db;
        db.open(path, false);
        EventQuery query;
        query.kinds = QStringList{QStringLiteral("float_drift"), QStringLiteral("float_drift_cleared")};
        QStringList list;
        for (const HistoryEvent &e : db.events(query))
            list << e.kind + QLatin1Char(':') + e.details.value(QStringLiteral("direction")).toString();
        return list;
    };
    addDays(series("0*27 -240*3"));

    HistoryRecorderOptions options;
    options.folder = dir.path();
    // The watch judges the days before the PC's today: let that be after all of them.
    const auto afterTheRecords = [] { return QDateTime(QDate(2026, 12, 31), QTime(12, 0)).toMSecsSinceEpoch(); };
    {
        HistoryRecorder recorder(options);
        recorder.setClock(afterTheRecords);
        recorder.setSerial(serial);
        QCOMPARE(recorder.state(), HistoryRecorder::State::Recording);
        DriftWatch watch(&recorder);
        QSignalSpy reports(&watch, &DriftWatch::sigReport);
        watch.evaluate();
        QCOMPARE(reports.count(), 1);
        QCOMPARE(watch.report().flaggedBlocks(), QVector<int>{3});
        watch.evaluate();
        QCOMPARE(kinds(), QStringList{QStringLiteral("float_drift:below")});
    }
    {
        HistoryRecorder recorder(options);
        recorder.setClock(afterTheRecords);
        recorder.setSerial(serial);
        DriftWatch watch(&recorder);
        watch.evaluate();
        QCOMPARE(kinds(), QStringList{QStringLiteral("float_drift:below")});
        addDays(series("0*3"));
        watch.evaluate();
        QCOMPARE(watch.report().flaggedBlocks(), QVector<int>());
        addDays(series("-240*3"));
        watch.evaluate();
        addDays(series("-240"));
        watch.evaluate();
    }
    QCOMPARE(kinds(), (QStringList{QStringLiteral("float_drift:below"), QStringLiteral("float_drift_cleared:"),
                                   QStringLiteral("float_drift:below")}));
}

QTEST_GUILESS_MAIN(TestFloatDrift)
#include "tst_floatdrift.moc"
