#include "link/livestateage.h"

#include <QTest>

// When the live state last received stops counting as the plant's present state.
class TestLiveStateAge : public QObject
{
    Q_OBJECT

private slots:
    void currency_data()
    {
        QTest::addColumn<QList<qint64>>("arrivals");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("current");
        QTest::addColumn<qint64>("threshold");
        // Three periods of 400 ms make only 1200 ms, so the lower limit of 10000 ms applies to
        // these rows.
        const QList<qint64> fast{0, 400, 800, 1200};
        QTest::newRow("nothing received yet") << QList<qint64>{} << false << qint64(0) << false << qint64(10000);
        QTest::newRow("fast polls, just received") << fast << false << qint64(1300) << true << qint64(10000);
        // The last arrival is at 1200, so the age is exactly 10000 ms and still counts; the next
        // row is one millisecond older and does not.
        QTest::newRow("fast polls, 10 s old") << fast << false << qint64(11200) << true << qint64(10000);
        QTest::newRow("fast polls, just over 10 s") << fast << false << qint64(11201) << false << qint64(10000);
        QTest::newRow("polling stopped, however young") << fast << true << qint64(1200) << false << qint64(10000);
        const QList<qint64> slow{0, 8000, 16000};
        // Three periods of 8000 ms give 24000. At 36000 the age is 36000 - 16000 = 20000, within
        // the limit; at 41000 it is 25000, beyond it.
        QTest::newRow("8 s polls, 20 s old") << slow << false << qint64(36000) << true << qint64(24000);
        QTest::newRow("8 s polls, 25 s old") << slow << false << qint64(41000) << false << qint64(24000);
        // An archive read of a minute between two polls is no poll period.
        const QList<qint64> archive{0, 400, 800, 60800, 61200};
        // Taken as a period, the gap of 60000 ms would give a limit of 180000 and make this state
        // current. The limit stays at 10000, and the age of 72000 - 61200 = 10800 is past it.
        QTest::newRow("archive read between polls") << archive << false << qint64(72000) << false << qint64(10000);
    }

    void currency()
    {
        QFETCH(QList<qint64>, arrivals);
        QFETCH(bool, stopped);
        QFETCH(qint64, now);
        QFETCH(bool, current);
        QFETCH(qint64, threshold);
        LiveStateAge age;
        for (const qint64 at : arrivals)
            age.noteLiveState(at);
        // The stop has to follow the arrivals, because a state noted after it would make the age
        // current again.
        if (stopped)
            age.notePollingStopped();
        QCOMPARE(age.isCurrent(now), current);
        QCOMPARE(age.thresholdMs(), threshold);
        // The age is 0 both with no arrivals and with one just in, so the age alone does not tell
        // whether anything was received; isCurrent() does.
        QCOMPARE(age.ageMs(now), arrivals.isEmpty() ? qint64(0) : now - arrivals.last());
    }

    // An unattended poller asks for a slow pace: the state stays current for three of
    // its polls from the first state on, not 10 s, and a pace seen to be slower counts.
    void givenPollInterval_statesCountForThreePolls_data()
    {
        QTest::addColumn<qint64>("intervalMs");
        QTest::addColumn<QList<qint64>>("arrivals");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("current");
        QTest::addColumn<qint64>("threshold");
        // A single arrival shows no period yet, so the limit comes from the interval asked for: 3
        // x 5000 = 15000. The lower limit of 10 s alone would already reject an age of 12 s.
        QTest::newRow("5 s pace, first state 12 s old") << qint64(5000) << QList<qint64>{0} << qint64(12000) << true
                                                        << qint64(15000);
        QTest::newRow("5 s pace, first state 16 s old") << qint64(5000) << QList<qint64>{0} << qint64(16000) << false
                                                        << qint64(15000);
        QTest::newRow("60 s pace, one poll missed") << qint64(60000) << QList<qint64>{0, 60000} << qint64(180000)
                                                    << true << qint64(180000);
        // The age is 38000 - 16000 = 22000: too old for the 15000 of the pace asked for, but
        // within the 24000 of the pace seen.
        QTest::newRow("5 s pace asked, 8 s seen") << qint64(5000) << QList<qint64>{0, 8000, 16000} << qint64(38000)
                                                  << true << qint64(24000);
        // Three times 300 ms is 900, so the lower limit of 10000 holds and an age of 10001 is just
        // past it.
        QTest::newRow("the controller's own pace") << qint64(300) << QList<qint64>{0} << qint64(10001) << false
                                                   << qint64(10000);
    }

    void givenPollInterval_statesCountForThreePolls()
    {
        QFETCH(qint64, intervalMs);
        QFETCH(QList<qint64>, arrivals);
        QFETCH(qint64, now);
        LiveStateAge age;
        age.setPollIntervalMs(intervalMs);
        for (const qint64 at : arrivals)
            age.noteLiveState(at);
        QTEST(age.isCurrent(now), "current");
        QTEST(age.thresholdMs(), "threshold");
    }

    // A fresh state after a stop is current again at once, and the outage does not
    // count as a poll period.
    void freshStateAfterAStop_isCurrentAgain()
    {
        LiveStateAge age;
        age.noteLiveState(0);
        age.noteLiveState(500);
        age.notePollingStopped();
        // The state is only 100 ms old here, so it is the stop and not the age that makes it count
        // no longer.
        QVERIFY(!age.isCurrent(600));
        age.noteLiveState(300000);
        QVERIFY(age.isCurrent(300000));
        // The gap across the stop is 299500 ms; counted as a poll period it would raise the limit
        // to 898500.
        QCOMPARE(age.thresholdMs(), qint64(10000));
    }

    // A device server replaying one state keeps the states young; the controller's clock
    // standing still longer than 30 s (three polls on a slower line) makes them old.
    void clockStandingStill_makesTheStatesOld_data()
    {
        QTest::addColumn<qint64>("pollMs");
        QTest::addColumn<int>("tickEvery");
        QTest::addColumn<int>("polls");
        QTest::addColumn<bool>("frozen");
        QTest::addColumn<qint64>("ageMs");
        QTest::newRow("clock runs, 1 s polls") << qint64(1000) << 1 << 60 << false << qint64(0);
        QTest::newRow("clock stands 30 s") << qint64(1000) << 0 << 31 << false << qint64(0);
        QTest::newRow("clock stands 31 s") << qint64(1000) << 0 << 32 << true << qint64(31000);
        QTest::newRow("clock stands 5 min") << qint64(1000) << 0 << 301 << true << qint64(300000);
        // Two polls that fall within one second of the controller's clock are no halt.
        QTest::newRow("clock of 1 s resolution, polls 400 ms") << qint64(400) << 3 << 200 << false << qint64(0);
        QTest::newRow("20 s polls, clock stands 40 s") << qint64(20000) << 0 << 3 << false << qint64(0);
        QTest::newRow("20 s polls, clock stands 80 s") << qint64(20000) << 0 << 5 << true << qint64(80000);
    }

    void clockStandingStill_makesTheStatesOld()
    {
        QFETCH(qint64, pollMs);
        QFETCH(int, tickEvery);
        QFETCH(int, polls);
        QFETCH(bool, frozen);
        const QDateTime start(QDate(2026, 12, 5), QTime(9, 0), Qt::UTC);
        LiveStateAge age;
        for (int i = 0; i < polls; ++i)
            age.noteLiveState(i * pollMs, tickEvery ? start.addSecs(i / tickEvery) : start);
        const qint64 now = (polls - 1) * pollMs;
        QCOMPARE(age.isClockFrozen(now), frozen);
        QCOMPARE(age.isCurrent(now), !frozen);
        QTEST(age.ageMs(now), "ageMs");
    }

    // The first state with the clock moving again is current at once; a state with no
    // clock it could read tells nothing and counts as news.
    void clockMovingAgainOrUnread_isCurrent()
    {
        const QDateTime clock(QDate(2026, 12, 5), QTime(9, 0), Qt::UTC);
        LiveStateAge age;
        for (int i = 0; i <= 40; ++i)
            age.noteLiveState(i * 1000, clock);
        QVERIFY(age.isClockFrozen(40000));
        age.noteLiveState(41000, clock.addSecs(41));
        QVERIFY(!age.isClockFrozen(41000));
        QVERIFY(age.isCurrent(41000));
        LiveStateAge unread;
        for (int i = 0; i <= 40; ++i)
            unread.noteLiveState(i * 1000, QDateTime());
        QVERIFY(unread.isCurrent(40000));
    }
};

QTEST_GUILESS_MAIN(TestLiveStateAge)
#include "tst_livestateage.moc"
