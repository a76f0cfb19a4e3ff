#include "helpers/privateruntime.h"
#include "helpers/shortlinktimings.h"
#include "helpers/simulatorprocess.h"
#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "link/pack.h"
#include "link/portinfo.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>

namespace {

// The controller's usual line, 9600 bit/s, and an archive of one short test: about
// 6 KB, six seconds on the line.
const QStringList kShortArchiveAt9600{QStringLiteral("--line-speed"), QStringLiteral("960"),
                                      QStringLiteral("--archive-tests"), QStringLiteral("1"),
                                      QStringLiteral("--archive-points"), QStringLiteral("12")};
// About 20 KB: twenty seconds on the line, time enough to spoil it halfway.
const QStringList kLongerArchiveAt9600{QStringLiteral("--line-speed"), QStringLiteral("960"),
                                       QStringLiteral("--archive-tests"), QStringLiteral("1"),
                                       QStringLiteral("--archive-points"), QStringLiteral("40")};

// The controller's waits, a pace window short enough for a test, and the old cap on one
// exchange made far shorter than any of these reads.
LinkTimings cappedTimings()
{
    LinkTimings timings;
    timings.longestExchangeMs = 2500;
    timings.paceWindowMs = 4000;
    return timings;
}

// The communication thread on one simulator, asked for the archive alone.
struct ArchiveLink
{
    ControllersThread thread;
    QSignalSpy archives{&thread, &ControllersThread::sigTests};
    QSignalSpy failures{&thread, &ControllersThread::sigExchangeFailed};
    QSignalSpy progress{&thread, &ControllersThread::sigArchiveProgress};

    ArchiveLink(const SimulatorProcess &sim, const LinkTimings &timings) : thread(nullptr, timings)
    {
        thread.start();
        thread.slotSetSerialPort(simulatorPortInfo(sim));
        emit thread.sigWorkerAddWork(Pack(ReadTests));
    }
    ~ArchiveLink() { thread.shutdown(); }
};

} // namespace

// An answer is waited for as long as it keeps coming at the line's pace, and given up
// on soon after it stalls or slows to a drip.
class TestArchivePace : public QObject
{
    Q_OBJECT

private slots:
    void archiveLongerThanTheOldCap_isReadToItsEnd()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(kShortArchiveAt9600), qPrintable(sim.errorString()));
        QElapsedTimer clock;
        clock.start();
        ArchiveLink link(sim, cappedTimings());
        QVERIFY(link.archives.wait(40000));
        QVERIFY2(clock.elapsed() > 2 * cappedTimings().longestExchangeMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(link.archives.at(0).at(0).toByteArray().contains("</tests>"), "the archive's end");
        // One request, read to its end: not cut at the cap and asked again.
        QCOMPARE(requestsInLog(sim, ReadTests), 1);
        QVERIFY(!link.progress.isEmpty());
    }

    // The line's pace drops from 960 to 100 bytes a second in the middle of the answer:
    // a drip, given up on within the pace window rather than hours later.
    void answerThatSlowsToADrip_isCutWithinThePaceWindow()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(kLongerArchiveAt9600), qPrintable(sim.errorString()));
        ArchiveLink link(sim, cappedTimings());
        // Well past the old cap, the answer still coming at the line's pace.
        QTRY_VERIFY_WITH_TIMEOUT(!link.progress.isEmpty() && link.progress.last().at(0).toLongLong() > 4000, 20000);
        const int failedBefore = link.failures.count();
        QVERIFY(sim.commandOk(QStringLiteral("line speed 100")));
        QElapsedTimer sinceDrip;
        sinceDrip.start();
        QTRY_VERIFY_WITH_TIMEOUT(link.failures.count() > failedBefore, 30000);
        QCOMPARE(link.failures.at(failedBefore).at(0).value<StatusSendCommand>(), AnswerTimeout);
        QVERIFY2(sinceDrip.elapsed() < 2 * cappedTimings().paceWindowMs + 2000, qPrintable(QString::number(sinceDrip.elapsed())));
        QVERIFY(link.archives.isEmpty());
    }

    // The controller stops sending halfway with the line still open: five empty waits.
    void answerThatStalls_isCutAfterFiveEmptyWaits()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(kLongerArchiveAt9600), qPrintable(sim.errorString()));
        ArchiveLink link(sim, cappedTimings());
        QTRY_VERIFY_WITH_TIMEOUT(!link.progress.isEmpty() && link.progress.last().at(0).toLongLong() > 4000, 20000);
        QCOMPARE(::kill(pid_t(sim.pid()), SIGSTOP), 0);
        QElapsedTimer sinceStall;
        sinceStall.start();
        const bool failed = link.failures.wait(30000);
        ::kill(pid_t(sim.pid()), SIGCONT);
        QVERIFY(failed);
        QCOMPARE(link.failures.at(0).at(0).value<StatusSendCommand>(), AnswerTimeout);
        const LinkTimings timings = cappedTimings();
        QVERIFY2(sinceStall.elapsed() < timings.waitsPerPhase * timings.waitMs + 3000,
                 qPrintable(QString::number(sinceStall.elapsed())));
    }
};

QTEST_MAIN(TestArchivePace)
#include "tst_archivepace.moc"
