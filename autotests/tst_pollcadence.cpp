#include "documents/archivereader.h"
#include "documents/livestatereader.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "link/controllersthread.h"
#include "link/portinfo.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// A line that takes about four seconds over the simulator's three-test archive: longer
// than the archive interval, as a real serial line at 9600 to 115 200 bit/s is.
const QString kSlowLine = QStringLiteral("40000");

// The communication thread on one simulator, counting what reaches the GUI.
struct WatchedLink
{
    ControllersThread thread;
    QSignalSpy liveStates{&thread, &ControllersThread::sigDisplay};
    QSignalSpy archives{&thread, &ControllersThread::sigTests};

    explicit WatchedLink(const SimulatorProcess &sim)
    {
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

} // namespace

// How the poll cycle shares the line between the live state and the test archive.
class TestPollCadence : public QObject
{
    Q_OBJECT

private slots:
    void slowLine_keepsPollingTheLiveStateAndReadsTheArchiveAgain()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--line-speed"), kSlowLine}), qPrintable(sim.errorString()));
        WatchedLink link(sim);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, 30000);

        // A read of the archive longer than the interval was once followed straight away
        // by the next one: the live state was then never polled again.
        const int livesAfterArchive = link.liveStates.count();
        QTest::qWait(6000);
        QVERIFY2(link.liveStates.count() - livesAfterArchive >= 6,
                 qPrintable(QString::number(link.liveStates.count() - livesAfterArchive)));
        QCOMPARE(link.archives.count(), 1);

        // A four-second read earns twelve seconds of live polling, then the archive again.
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 2, 60000);
    }

    void endedTest_isInTheListWithinOneArchiveTransfer()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--line-speed"), kSlowLine}), qPrintable(sim.errorString()));
        WatchedLink link(sim);
        QTRY_VERIFY_WITH_TIMEOUT(link.archives.count() >= 1, 30000);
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
