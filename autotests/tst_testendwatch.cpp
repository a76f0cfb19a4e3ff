// When the live state says the controller's archive of tests can have changed: the
// word a slow line waits for before it reads the archive again.
#include "link/testendwatch.h"

#include <QDateTime>
#include <QtTest>

namespace {

// Status values for live(). They overlap with the mode values below, as status and mode are
// separate fields of the state.
constexpr quint8 kEpuMode = 0;
constexpr quint8 kNotStarted = 1;
constexpr quint8 kRunning = 2;
constexpr quint8 kFinished = 3;
constexpr quint8 kStopped = 4;

constexpr quint8 kDischarge = 0;
constexpr quint8 kCharge = 1;
constexpr quint8 kFloat = 2;

// 2024-03-01 12:00:00 UTC.
constexpr qint64 kNoon = 1709294400;

// Builds one live state as the watch gets it. Status and mode have the same type, so swapping them
// compiles without a word. The duration is written as hh:mm:ss, and the clock is given in seconds
// since the epoch, UTC, so that rows can add plain seconds to it.
LiveState live(quint8 status, quint8 mode, const QString &duration, qint64 clockSeconds)
{
    LiveState state;
    state.ok = true;
    state.values.status = status;
    state.values.mode = mode;
    state.values.duration = QTime::fromString(duration, Qt::TextDate);
    state.dateTime = QDateTime::fromSecsSinceEpoch(clockSeconds, Qt::UTC);
    return state;
}

} // namespace

// Lets QtTest keep a LiveState in a data column and fetch it again. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(LiveState)

class TestTestEndWatch : public QObject
{
    Q_OBJECT

private slots:
    // Each row is a pair of consecutive states. A running test that is no longer running is a
    // change. Between two states without a running test, the duration decides: an ended test
    // counts as new if it could have fitted into the time between the states.
    void secondLiveState_saysWhetherTheArchiveCanHaveChanged_data()
    {
        QTest::addColumn<LiveState>("before");
        QTest::addColumn<LiveState>("now");
        QTest::addColumn<bool>("changed");

        const qint64 t = kNoon;
        QTest::newRow("test running on") << live(kRunning, kDischarge, "00:10:00", t)
                                         << live(kRunning, kDischarge, "00:10:02", t + 2) << false;
        QTest::newRow("test finished") << live(kRunning, kDischarge, "01:10:00", t)
                                       << live(kFinished, kFloat, "01:10:01", t + 2) << true;
        QTest::newRow("test stopped") << live(kRunning, kDischarge, "00:10:00", t)
                                      << live(kStopped, kFloat, "00:10:00", t + 2) << true;
        QTest::newRow("test left for plant mode") << live(kRunning, kCharge, "00:00:00", t)
                                                  << live(kEpuMode, kFloat, "00:00:00", t + 2) << true;
        // Moving from charge to discharge is still the same test, here with the charge seen only
        // once.
        QTest::newRow("test started on a battery still charging") << live(kRunning, kCharge, "00:00:00", t)
                                                                 << live(kRunning, kDischarge, "00:00:01", t + 2) << false;
        QTest::newRow("test after charge still charging") << live(kRunning, kCharge, "00:00:00", t)
                                                          << live(kRunning, kCharge, "00:00:00", t + 2) << false;
        // Both states say running, but the duration fell from 40 minutes to 5 seconds. One test
        // cannot do that, so the first must have ended in between.
        QTest::newRow("one test ended, the next began") << live(kRunning, kDischarge, "00:40:00", t)
                                                        << live(kRunning, kDischarge, "00:00:05", t + 300) << true;
        QTest::newRow("test starts") << live(kFinished, kFloat, "00:40:00", t)
                                     << live(kRunning, kDischarge, "00:00:01", t + 2) << false;
        QTest::newRow("plant idle") << live(kNotStarted, kFloat, "00:00:00", t)
                                    << live(kNotStarted, kFloat, "00:00:00", t + 2) << false;
        QTest::newRow("finished test stays") << live(kFinished, kFloat, "00:40:00", t)
                                             << live(kFinished, kFloat, "00:40:00", t + 2) << false;
        QTest::newRow("finished test cleared") << live(kFinished, kFloat, "00:40:00", t)
                                               << live(kNotStarted, kFloat, "00:00:00", t + 2) << false;
        QTest::newRow("short test came and went unseen") << live(kNotStarted, kFloat, "00:00:00", t)
                                                         << live(kStopped, kFloat, "00:00:01", t + 2) << true;
        QTest::newRow("another test stopped unseen") << live(kFinished, kFloat, "00:40:00", t)
                                                     << live(kStopped, kFloat, "00:00:03", t + 2) << true;
        // The gap is 118 seconds and the duration 120, which still counts; the next row's 121 does
        // not. The limit is thus the gap plus two seconds.
        QTest::newRow("test as long as the gap came and went")
            << live(kStopped, kFloat, "00:00:10", t) << live(kStopped, kFloat, "00:02:00", t + 118) << true;
        QTest::newRow("finished test longer than the gap")
            << live(kStopped, kFloat, "00:00:10", t) << live(kStopped, kFloat, "00:02:01", t + 118) << false;
        // The status is the same, but 70 minutes fit easily into a gap of three hours, so this is
        // another test.
        QTest::newRow("test ended while the link was down")
            << live(kFinished, kFloat, "00:40:00", t) << live(kFinished, kFloat, "01:10:00", t + 3 * 3600) << true;
        // Five seconds do not fit into a gap of two, even with the two seconds allowed, so the
        // longer duration is no sign of a new test.
        QTest::newRow("ended test's duration longer than the gap")
            << live(kFinished, kFloat, "00:40:00", t) << live(kFinished, kFloat, "00:40:05", t + 2) << false;
        // The gap is negative here, so no duration can fit into it and nothing is reported.
        QTest::newRow("clock set back") << live(kFinished, kFloat, "00:40:00", t)
                                        << live(kFinished, kFloat, "00:00:30", t - 3600) << false;
    }

    void secondLiveState_saysWhetherTheArchiveCanHaveChanged()
    {
        QFETCH(LiveState, before);
        QFETCH(LiveState, now);
        QFETCH(bool, changed);
        TestEndWatch watch;
        QVERIFY(!watch.archiveMayHaveChanged(before));
        QCOMPARE(watch.archiveMayHaveChanged(now), changed);
        // The word is given once: the same state again says nothing new.
        QVERIFY(!watch.archiveMayHaveChanged(now));
    }

    // The limit lies between 29 and 30 seconds, measured from the first charging state to the last
    // one.
    void testAfterCharge_movingOnToItsDischarge_isAChange_data()
    {
        QTest::addColumn<qint64>("chargeSeconds");
        QTest::addColumn<bool>("changed");
        QTest::newRow("charged half a minute") << qint64(30) << true;
        QTest::newRow("charged a poll or two") << qint64(29) << false;
        QTest::newRow("charged an hour") << qint64(3600) << true;
    }

    void testAfterCharge_movingOnToItsDischarge_isAChange()
    {
        QFETCH(qint64, chargeSeconds);
        QFETCH(bool, changed);
        TestEndWatch watch;
        // Starting from a finished test lets the watch see the charge begin, so its length is
        // known.
        QVERIFY(!watch.archiveMayHaveChanged(live(kFinished, kFloat, "00:40:00", kNoon - 2)));
        QVERIFY(!watch.archiveMayHaveChanged(live(kRunning, kCharge, "00:00:00", kNoon)));
        QVERIFY(!watch.archiveMayHaveChanged(live(kRunning, kCharge, "00:00:00", kNoon + chargeSeconds)));
        QCOMPARE(watch.archiveMayHaveChanged(live(kRunning, kDischarge, "00:00:01", kNoon + chargeSeconds + 2)), changed);
        // The move to discharge is reported once; the running discharge after it is no news.
        QVERIFY(!watch.archiveMayHaveChanged(live(kRunning, kDischarge, "00:00:03", kNoon + chargeSeconds + 4)));
    }

    void firstLiveState_afterReset_isTakenAsItIs()
    {
        TestEndWatch watch;
        QVERIFY(!watch.archiveMayHaveChanged(live(kRunning, kDischarge, "00:10:00", kNoon)));
        watch.reset();
        // Without the reset, running followed by stopped would be a change. After it, this state
        // is only the new starting point.
        QVERIFY(!watch.archiveMayHaveChanged(live(kStopped, kFloat, "00:10:03", kNoon + 600)));
        QVERIFY(!watch.archiveMayHaveChanged(live(kStopped, kFloat, "00:10:03", kNoon + 602)));
        // One second fits into the two since the last state: the watch goes on working normally
        // after a reset.
        QVERIFY(watch.archiveMayHaveChanged(live(kFinished, kFloat, "00:00:01", kNoon + 604)));
    }

    void ownStop_coversTheNextLiveStateOnly()
    {
        TestEndWatch watch;
        QVERIFY(!watch.archiveMayHaveChanged(live(kRunning, kDischarge, "00:10:00", kNoon)));
        // Announces a stop that the program makes itself, so the next live state is taken without
        // a report.
        watch.expectOwnStop();
        QVERIFY(!watch.archiveMayHaveChanged(live(kStopped, kFloat, "00:10:01", kNoon + 200)));
        QVERIFY(!watch.archiveMayHaveChanged(live(kRunning, kDischarge, "00:00:01", kNoon + 202)));
        // The announcement was used up by the stopped state above, so the end of the following
        // test is reported again.
        QVERIFY(watch.archiveMayHaveChanged(live(kFinished, kFloat, "00:00:05", kNoon + 206)));
    }

    void documentThatIsNotXml_changesNothing()
    {
        TestEndWatch watch;
        QVERIFY(!watch.archiveMayHaveChanged(live(kRunning, kDischarge, "00:10:00", kNoon)));
        // A state that could not be read must not replace the remembered one. The running test is
        // still known afterwards, and its end is noticed by the next good state.
        QVERIFY(!watch.archiveMayHaveChanged(LiveState()));
        QVERIFY(watch.archiveMayHaveChanged(live(kFinished, kFloat, "00:10:02", kNoon + 4)));
    }
};

// The watch works on plain values, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestTestEndWatch)
#include "tst_testendwatch.moc"
