#include "helpers/privateruntime.h"
#include "helpers/scriptedpeer.h"
#include "helpers/shortlinktimings.h"
#include "helpers/simulatorprocess.h"
#include "helpers/workerharness.h"
#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "link/frame.h"
#include "link/pack.h"
#include "link/portinfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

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

// An archive's answer from a controller played on a pseudo-terminal: the header at once,
// then the block at a good pace until `pauseAtMs` after the request, nothing until
// `resumeAtMs`, then the rest. Only the first request is answered so; a second one,
// which only a cut attempt asks, gets the whole answer at once.
struct PausingArchivePeer
{
    ScriptedPeer peer;
    QTimer feed;
    QElapsedTimer sinceRequest;
    QByteArray pending;
    int archiveRequests = 0;

    PausingArchivePeer(const QByteArray &frame, qint64 pauseAtMs, qint64 resumeAtMs)
    {
        peer.watchProcess(QCoreApplication::applicationPid());
        feed.setInterval(100);
        QObject::connect(&feed, &QTimer::timeout, [this, pauseAtMs] {
            if (sinceRequest.elapsed() >= pauseAtMs) {
                feed.stop();
                return;
            }
            peer.sendUnasked(pending.left(128));
            pending.remove(0, 128);
        });
        peer.setResponder([this, frame, resumeAtMs](const ScriptedPeer::Request &request, int) {
            if (request.command != ReadTests)
                return ScriptedPeer::documentAnswer(request.command, QByteArray());
            if (++archiveRequests > 1)
                return frame;
            sinceRequest.start();
            pending = frame.mid(Frame::kHeaderSize);
            feed.start();
            QTimer::singleShot(int(resumeAtMs), &peer, [this] {
                feed.stop();
                peer.sendUnasked(pending);
                pending.clear();
            });
            return frame.left(Frame::kHeaderSize);
        });
    }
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

    // The answer keeps its pace up to 0.8 s before its deadline, then pauses across it
    // for 1.6 s, less than one wait of 2 s. The last wait before the deadline is cut short
    // to end there and finds nothing; that is no timed-out wait: past the deadline the
    // pace decides, the next whole wait sees the rest come, and the archive is read once.
    void pauseAcrossTheDeadline_shorterThanOneWait_isReadOnce()
    {
        LinkTimings timings;
        timings.waitMs = 2000;
        timings.longestExchangeMs = 3000;
        const QByteArray document = QByteArray("<tests>") + QByteArray(4000, ' ') + QByteArray("</tests>");
        const QByteArray frame = ScriptedPeer::documentAnswer(ReadTests, document);
        PausingArchivePeer controller(frame, timings.longestExchangeMs - 800, timings.longestExchangeMs + 800);
        QVERIFY(controller.peer.isOpen());
        WorkerHarness worker(nullptr, timings);
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        worker.setPort(controller.peer.slavePath());
        worker.addPack(Pack(ReadTests));
        QVERIFY(done.wait(30000));
        const Pack answered = done.at(0).at(0).value<Pack>();
        QCOMPARE(int(answered.status), int(LinkOk));
        QCOMPARE(answered.answer, document);
        // Read to its end in the first attempt: not cut at the deadline and asked again.
        QCOMPARE(controller.peer.countFromWatched(ReadTests), 1);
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
