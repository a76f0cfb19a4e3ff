#include "documents/archivereader.h"
#include "documents/livestatereader.h"
#include "helpers/privateruntime.h"
#include "helpers/shortlinktimings.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"
#include "link/controllersthread.h"
#include "link/portinfo.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// A line that takes about four seconds over the simulator's three-test archive: longer
// than the archive interval, as a real serial line at 9600 to 115 200 bit/s is.
const QString kSlowLine = QStringLiteral("40000");

// A 9600 bit/s line, as the controller's port is set and plants' RS-485 runs are, and
// an archive of one short test, so that a read takes several seconds but not minutes.
const QStringList kSerialLine9600{QStringLiteral("--line-speed"), QStringLiteral("960"),
                                  QStringLiteral("--archive-tests"), QStringLiteral("1"),
                                  QStringLiteral("--archive-points"), QStringLiteral("12")};

constexpr int kReadValues = 4;
constexpr int kReadArchive = 5;
// Ample for a read of the short archive at 9600 bit/s on a loaded machine, where a read
// starved of the CPU may fail and be tried again a few minutes later.
constexpr int kArchiveReadWaitMs = 180000;
// After the first read on a slow line, long enough for any rule that reads the archive
// on a schedule to have read it again (the old one came three read-lengths later).
constexpr int kQuietWatchMs = 30000;

// The communication thread on one simulator, counting what reaches the GUI.
struct WatchedLink
{
    ControllersThread thread;
    QSignalSpy liveStates{&thread, &ControllersThread::sigDisplay};
    QSignalSpy archives{&thread, &ControllersThread::sigTests};

    explicit WatchedLink(const SimulatorProcess &sim, const LinkTimings &timings = LinkTimings(),
                         int pollIntervalMs = 0)
        : thread(nullptr, timings)
    {
        if (pollIntervalMs > 0)
            thread.setPollInterval(pollIntervalMs);
        thread.start();
        thread.slotSetSerialPort(simulatorPortInfo(sim));
        thread.slotStartCircleTalk();
    }
    ~WatchedLink() { thread.shutdown(); }

    quint8 lastTestStatus() const
    {
        if (liveStates.isEmpty())
            return 0;
        return readLiveState(liveStates.last().at(0).toByteArray()).values.status;
    }
    int testsInLastArchive() const
    {
        return archives.isEmpty() ? -1 : readTestArchive(archives.last().at(0).toByteArray()).tests.size();
    }
};

// The commands the simulator answered, in order, with what it said of each: what a
// failed count of archive reads needs to be understood.
QString requestOrder(const SimulatorProcess &sim)
{
    QStringList order;
    const QStringList lines = sim.log().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("cmd ")))
            order << line.section(QLatin1String("cmd "), 1).left(40);
    }
    return order.join(QLatin1String(" | "));
}

} // namespace

// How the poll cycle shares the line between the live state and the test archive.
class TestPollCadence : public QObject
{
    Q_OBJECT

private slots:
    void slowLine_keepsPollingTheLiveStateAndReadsTheArchiveOnlyWhenATestEnds()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--line-speed"), kSlowLine}), qPrintable(sim.errorString()));
        WatchedLink link(sim);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, 90000);

        // A read of the archive longer than the interval was once followed straight away
        // by the next one: the live state was then never polled again. Later a read was
        // followed by three times its length of live polling and then read again, though
        // nothing had changed.
        const int livesAfterArchive = link.liveStates.count();
        QTest::qWait(kQuietWatchMs);
        QVERIFY2(link.liveStates.count() - livesAfterArchive >= 30,
                 qPrintable(QString::number(link.liveStates.count() - livesAfterArchive)));
        QCOMPARE(link.archives.count(), 1);
        QCOMPARE(requestsInLog(sim, kReadArchive), 1);
    }

    void slowLine_failedArchiveRead_isTriedAgainThreeReadLengthsLater()
    {
        PrivateRuntime runtime;
        TemporaryWorkDir workDir;
        QVERIFY(workDir.isValid());
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--line-speed"), kSlowLine, QStringLiteral("--fault"),
                            QStringLiteral("crc-once-cmd-5")}),
                 qPrintable(sim.errorString()));
        QElapsedTimer clock;
        clock.start();
        WatchedLink link(sim);
        QSignalSpy failures(&link.thread, &ControllersThread::sigExchangeFailed);
        QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(sim, kReadArchive) >= 1, 90000);
        const qint64 readBegan = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(failures.count() >= 1, 90000);
        const qint64 readEnded = clock.elapsed();
        QCOMPARE(link.archives.count(), 0);

        // The archive is still owed, but the live state gets three times the read's
        // length first: a read straight away would leave the live view standing again.
        QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(sim, kReadArchive) >= 2, 60000);
        const qint64 readLength = readEnded - readBegan;
        const qint64 pause = clock.elapsed() - readEnded;
        QVERIFY2(pause >= 2 * readLength,
                 qPrintable(QStringLiteral("read %1 ms, then %2 ms").arg(readLength).arg(pause)));
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, 90000);
    }

    void endedTest_isInTheListWithinOneArchiveTransfer()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--line-speed"), kSlowLine}), qPrintable(sim.errorString()));
        WatchedLink link(sim);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, 90000);
        const int testsBefore = link.testsInLastArchive();
        QVERIFY(testsBefore >= 1);

        // Just after an archive read the next one is twelve seconds away.
        QVERIFY(sim.commandOk(QStringLiteral("test start")));
        QTRY_VERIFY_WITH_TIMEOUT(link.lastTestStatus() == 2, 10000);
        QTest::qWait(1500);
        QVERIFY(sim.commandOk(QStringLiteral("test stop")));
        QElapsedTimer sinceStop;
        sinceStop.start();
        const int archivesAtStop = link.archives.count();
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() > archivesAtStop, 20000);
        QCOMPARE(link.testsInLastArchive(), testsBefore + 1);
        // One transfer of about four seconds, a turn or two to see the end, and room for
        // a busy machine; the scheduled read would come twelve seconds after the last.
        QVERIFY2(sinceStop.elapsed() < 9000, qPrintable(QString::number(sinceStop.elapsed())));
    }

    void serialLine_testStartedAndStoppedOnTheConsole_isReadOnceAndListed()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(kSerialLine9600), qPrintable(sim.errorString()));
        WatchedLink link(sim);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, kArchiveReadWaitMs);
        const int testsBefore = link.testsInLastArchive();
        QVERIFY(testsBefore >= 1);

        // A test that starts changes nothing in the archive; its end does.
        QVERIFY(sim.commandOk(QStringLiteral("test start")));
        QTRY_VERIFY_WITH_TIMEOUT(link.lastTestStatus() == 2, 20000);
        QTest::qWait(3000);
        QCOMPARE(requestsInLog(sim, kReadArchive), 1);
        QVERIFY(sim.commandOk(QStringLiteral("test stop")));
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 2, kArchiveReadWaitMs);
        QCOMPARE(link.testsInLastArchive(), testsBefore + 1);

        // Once: the read that follows the end is not followed by another.
        const int livesAfterArchive = link.liveStates.count();
        QTRY_VERIFY_WITH_TIMEOUT(link.liveStates.count() - livesAfterArchive >= 10, 90000);
        QCOMPARE(link.archives.count(), 2);
        QCOMPARE(requestsInLog(sim, kReadArchive), 2);
    }

    void serialLine_testStoppedFromThisPc_isReadOnceAndListed()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(kSerialLine9600), qPrintable(sim.errorString()));
        WatchedLink link(sim);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, kArchiveReadWaitMs);
        const int testsBefore = link.testsInLastArchive();
        QVERIFY(sim.commandOk(QStringLiteral("test start")));
        QTRY_VERIFY_WITH_TIMEOUT(link.lastTestStatus() == 2, 20000);

        // The stop's acknowledgement brings the read; the live state that then shows the
        // test stopped brings no second one.
        QSignalSpy stopped(&link.thread, &ControllersThread::sigTestStop);
        link.thread.slotTestStop();
        QTRY_VERIFY_WITH_TIMEOUT(stopped.count() == 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 2, kArchiveReadWaitMs);
        QCOMPARE(link.testsInLastArchive(), testsBefore + 1);
        const int livesAfterArchive = link.liveStates.count();
        QTRY_VERIFY_WITH_TIMEOUT(link.liveStates.count() - livesAfterArchive >= 10, 90000);
        QCOMPARE(link.lastTestStatus(), quint8(4));
        QVERIFY2(link.archives.count() == 2 && requestsInLog(sim, kReadArchive) == 2, qPrintable(requestOrder(sim)));
    }

    void serialLine_testThatCameAndWentBetweenTwoPolls_isListed()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(kSerialLine9600), qPrintable(sim.errorString()));
        WatchedLink link(sim);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, kArchiveReadWaitMs);
        const int testsBefore = link.testsInLastArchive();
        QTRY_VERIFY_WITH_TIMEOUT(link.liveStates.count() >= 2 && link.lastTestStatus() == 1, 20000);

        // Started and stopped at once: no live state shows it running.
        QVERIFY(sim.commandOk(QStringLiteral("test start")));
        QVERIFY(sim.commandOk(QStringLiteral("test stop")));
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 2, kArchiveReadWaitMs);
        QCOMPARE(link.testsInLastArchive(), testsBefore + 1);
    }

    void serialLine_testWhileTheLinkIsDown_isListedAfterPollingRestarts()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(kSerialLine9600), qPrintable(sim.errorString()));
        WatchedLink link(sim, shortLinkTimings());
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, kArchiveReadWaitMs);
        const int testsBefore = link.testsInLastArchive();

        // The controller falls silent until polling gives up.
        QSignalSpy stopped(&link.thread, &ControllersThread::sigStopCircleTalk);
        QVERIFY(sim.commandOk(QStringLiteral("fault silence on")));
        QTRY_VERIFY_WITH_TIMEOUT(stopped.count() >= 1, 60000);
        QVERIFY(sim.commandOk(QStringLiteral("test start")));
        QTest::qWait(1500);
        QVERIFY(sim.commandOk(QStringLiteral("test stop")));
        QVERIFY(sim.commandOk(QStringLiteral("fault clear")));

        const int archivesBefore = link.archives.count();
        link.thread.slotStartCircleTalk();
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() > archivesBefore, kArchiveReadWaitMs);
        QCOMPARE(link.testsInLastArchive(), testsBefore + 1);
    }

    // An unattended poller's pace: the live state once a second, the archive once at
    // the start and then only when a test ends.
    void givenPollInterval_readsTheLiveStateThatOftenAndTheArchiveOnce()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        WatchedLink link(sim, LinkTimings(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, 90000);
        const int pollsBefore = requestsInLog(sim, kReadValues);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(8000);
        // The controller's own pace would have polled some 25 times; a busy machine
        // only ever polls less.
        const int polls = requestsInLog(sim, kReadValues) - pollsBefore;
        const qint64 seconds = clock.elapsed() / 1000;
        QVERIFY2(polls >= 2 && polls <= seconds + 2,
                 qPrintable(QStringLiteral("%1 polls in %2 s").arg(polls).arg(seconds)));
        QCOMPARE(link.archives.count(), 1);
        QCOMPARE(requestsInLog(sim, kReadArchive), 1);
    }

    // A request between two polls of a slow pace goes out after the controller's pause,
    // not at the next poll ten seconds later.
    void givenPollInterval_requestGoesOutBeforeTheNextPoll()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        WatchedLink link(sim, LinkTimings(), 10000);
        QSignalSpy settings(&link.thread, &ControllersThread::sigSettingsLoad);
        QTRY_VERIFY_WITH_TIMEOUT(link.liveStates.count() >= 1, 90000);
        link.thread.slotSettingsLoad();
        QTRY_VERIFY_WITH_TIMEOUT(settings.count() == 1, 90000);
        QVERIFY2(link.liveStates.count() == 1, qPrintable(requestOrder(sim)));
    }

    // A test's end shows in a live state of the slow pace and brings the archive read
    // then; nothing else reads it.
    void givenPollInterval_endedTestIsListed()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        WatchedLink link(sim, LinkTimings(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, 90000);
        const int testsBefore = link.testsInLastArchive();
        QVERIFY(sim.commandOk(QStringLiteral("test start")));
        QTRY_VERIFY_WITH_TIMEOUT(link.lastTestStatus() == 2, 90000);
        QCOMPARE(link.archives.count(), 1);
        QVERIFY(sim.commandOk(QStringLiteral("test stop")));
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 2, 90000);
        QCOMPARE(link.testsInLastArchive(), testsBefore + 1);
    }

    void fastLine_keepsTheUsualCadence()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        WatchedLink link(sim);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 3, 20000);
        // Three archive reads about three seconds apart, live polls every 300 ms between.
        QVERIFY2(clock.elapsed() >= 8500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(link.liveStates.count() >= 15, qPrintable(QString::number(link.liveStates.count())));
    }
};

QTEST_GUILESS_MAIN(TestPollCadence)
#include "tst_pollcadence.moc"
