#include "helpers/ctlrun.h"
#include "helpers/scriptedpeer.h"
#include "helpers/shortlinktimings.h"
#include "helpers/temporaryworkdir.h"
#include "helpers/tricklepeer.h"
#include "helpers/workerharness.h"

#include "link/commandcode.h"
#include "link/frame.h"
#include "link/workserial.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// The process's resident memory in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : -1;
}

// An answer header to the live state that announces a data block of this length,
// followed by a little of the block.
QByteArray headerAnnouncing(quint32 length)
{
    QByteArray frame = Frame::answer(ReadValues, QByteArray(2048, 'x'));
    for (int i = 0; i < 4; ++i)
        frame[8 + i] = char((length >> (8 * i)) & 0xFFu);
    return frame;
}

} // namespace

// One exchange may not hold the line longer than its answer's length can justify, and
// an answer longer than any document of the controller is refused at its header.
class TestExchangeDeadline : public QObject
{
    Q_OBJECT

private slots:
    void deadline_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("expectedMs");
        // Five waits for the header, five for the data block, five for the CRC.
        QTest::newRow("silent live state") << int(ReadValues) << qint64(0) << qint64(15000 + 3);
        QTest::newRow("live state of 817 bytes") << int(ReadValues) << qint64(817) << qint64(15000 + 854);
        QTest::newRow("firmware's long header waits") << int(UpdateFirmware) << qint64(1) << qint64(60000 + 4);
        QTest::newRow("1 MB archive at 960 B/s") << int(ReadTests) << qint64(1000000) << qint64(15000 + 1041669);
        QTest::newRow("largest archive, capped at 10 min") << int(ReadTests) << qint64(15000000) << qint64(600000);
    }

    void deadline()
    {
        QFETCH(int, command);
        QFETCH(qint64, length);
        QFETCH(qint64, expectedMs);
        QCOMPARE(WorkSerial::answerDeadlineMs(quint8(command), length, LinkTimings()), qMin<qint64>(expectedMs, 600000));
    }

    // Each byte restarts the wait between bytes, but not the exchange's deadline: the
    // attempt fails as a timeout once the deadline is past, and the retry follows.
    void byteASecond_failsAsTimeoutAtTheDeadline()
    {
        TricklePeer peer(1000);
        QVERIFY(peer.listen());
        LinkTimings timings;
        // Waits longer than the pause between bytes, so that only the deadline can end it.
        timings.waitMs = 1500;
        timings.waitsPerPhase = 1;
        const qint64 deadline = WorkSerial::answerDeadlineMs(ReadValues, 816, timings);
        WorkerHarness worker(nullptr, timings);
        worker.setPort(peer.address());
        worker.addPack(Pack(ReadValues));
        QTRY_VERIFY_WITH_TIMEOUT(peer.slowRequestTimes().size() >= 2, int(deadline) * 3);
        const qint64 attemptMs = peer.slowRequestTimes().at(1) - peer.slowRequestTimes().at(0);
        QVERIFY2(attemptMs >= deadline - 200 && attemptMs <= deadline + 5000,
                 qPrintable(QStringLiteral("%1 ms, deadline %2 ms").arg(attemptMs).arg(deadline)));
        worker.stopCycle();
    }

    // A header announcing 4 GB fails the attempt as a wrong answer at once, without
    // waiting for or buffering the block; after the retries the record reports it.
    void header4GB_isRefusedAtOnceAndMemoryStaysFlat()
    {
        ScriptedPeer peer;
        peer.setResponder([](const ScriptedPeer::Request &request, int) {
            return request.command == ReadValues ? headerAnnouncing(0xFFFFFFF0u)
                                                 : ScriptedPeer::documentAnswer(request.command, QByteArray());
        });
        WorkerHarness worker(nullptr, shortLinkTimings());
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        peer.watchProcess(QCoreApplication::applicationPid());
        worker.setPort(peer.slavePath());
        worker.addPack(Pack(ReadValues));
        QVERIFY(done.wait(30000));
        QCOMPARE(int(done.at(0).at(0).value<Pack>().status), int(AnswerNotRecognised));
        QCOMPARE(peer.countFromWatched(ReadValues), 6);
        // Six attempts that waited for nothing: far less than one silent phase each.
        QVERIFY2(clock.elapsed() < 6 * shortLinkTimings().waitsPerPhase * shortLinkTimings().waitMs,
                 qPrintable(QString::number(clock.elapsed())));
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 16 * 1024 * 1024, qPrintable(QString::number(grown)));
    }

    // zarionctl status is one exchange through the same worker: the same limits hold.
    void zarionctlStatus_refusesA4GBHeader()
    {
        ScriptedPeer peer;
        peer.setResponder([](const ScriptedPeer::Request &request, int) {
            return request.command == ReadValues ? headerAnnouncing(0xFFFFFFF0u)
                                                 : ScriptedPeer::documentAnswer(request.command, QByteArray());
        });
        TemporaryWorkDir workDir;
        const CtlRun run = CtlRun::runServingEvents(
            {QStringLiteral("status"), QStringLiteral("--port"), peer.slavePath()}, workDir.path(), 60000,
            [&peer](qint64 pid) { peer.watchProcess(pid); });
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Другая ошибка.")), qPrintable(run.err));
        QCOMPARE(peer.countFromWatched(ReadValues), 6);
    }

    // A byte every 0.8 s never lets one of the controller's 1 s waits run out: only the
    // deadline ends each attempt. Two whole attempts show it at the controller's own
    // waits; the count of attempts and the exit code are those of the 4 GB header above.
    void zarionctlStatus_givesUpOnATricklingAnswerAtTheDeadline()
    {
        TricklePeer peer(800);
        QVERIFY(peer.listen());
        TemporaryWorkDir workDir;
        const qint64 deadline = WorkSerial::answerDeadlineMs(ReadValues, 816, LinkTimings());
        const CtlRun run = CtlRun::runServingEventsUntil(
            {QStringLiteral("status"), QStringLiteral("--port"), peer.address()}, workDir.path(), int(3 * deadline + 60000),
            [&peer] { return peer.slowRequestTimes().size() >= 3; });
        QVERIFY2(!run.finished, qPrintable(run.err));
        const QList<qint64> times = peer.slowRequestTimes();
        QCOMPARE(times.size(), 3);
        for (int i = 1; i < times.size(); ++i) {
            const qint64 attemptMs = times.at(i) - times.at(i - 1);
            QVERIFY2(attemptMs >= deadline - 200 && attemptMs <= deadline + 5000, qPrintable(QString::number(attemptMs)));
        }
    }
};

QTEST_GUILESS_MAIN(TestExchangeDeadline)
#include "tst_exchangedeadline.moc"
