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
        const QList<qint64> fast{0, 400, 800, 1200};
        QTest::newRow("nothing received yet") << QList<qint64>{} << false << qint64(0) << false << qint64(10000);
        QTest::newRow("fast polls, just received") << fast << false << qint64(1300) << true << qint64(10000);
        QTest::newRow("fast polls, 10 s old") << fast << false << qint64(11200) << true << qint64(10000);
        QTest::newRow("fast polls, just over 10 s") << fast << false << qint64(11201) << false << qint64(10000);
        QTest::newRow("polling stopped, however young") << fast << true << qint64(1200) << false << qint64(10000);
        const QList<qint64> slow{0, 8000, 16000};
        QTest::newRow("8 s polls, 20 s old") << slow << false << qint64(36000) << true << qint64(24000);
        QTest::newRow("8 s polls, 25 s old") << slow << false << qint64(41000) << false << qint64(24000);
        // An archive read of a minute between two polls is no poll period.
        const QList<qint64> archive{0, 400, 800, 60800, 61200};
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
        if (stopped)
            age.notePollingStopped();
        QCOMPARE(age.isCurrent(now), current);
        QCOMPARE(age.thresholdMs(), threshold);
        QCOMPARE(age.ageMs(now), arrivals.isEmpty() ? qint64(0) : now - arrivals.last());
    }

    // A fresh state after a stop is current again at once, and the outage does not
    // count as a poll period.
    void freshStateAfterAStop_isCurrentAgain()
    {
        LiveStateAge age;
        age.noteLiveState(0);
        age.noteLiveState(500);
        age.notePollingStopped();
        QVERIFY(!age.isCurrent(600));
        age.noteLiveState(300000);
        QVERIFY(age.isCurrent(300000));
        QCOMPARE(age.thresholdMs(), qint64(10000));
    }
};

QTEST_GUILESS_MAIN(TestLiveStateAge)
#include "tst_livestateage.moc"
