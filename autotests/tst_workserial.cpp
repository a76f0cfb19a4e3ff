#include "helpers/scriptedpeer.h"
#include "helpers/workerharness.h"

#include "link/commandcode.h"
#include "link/frame.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

namespace {

using Request = ScriptedPeer::Request;

QByteArray linkOk(const Request &request)
{
    return ScriptedPeer::documentAnswer(request.command, QByteArray());
}

// Answers the link check correctly and everything else with the given bytes.
ScriptedPeer::Responder answerOthersWith(const QByteArray &bytes)
{
    return [bytes](const Request &request, int) {
        return request.command == CheckLink ? linkOk(request) : bytes;
    };
}

} // namespace

// The serial worker against a controller played by the test on a real pseudo-terminal.
class TestWorkSerial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Pack>("Pack");
        qRegisterMetaType<StatusSendCommand>("StatusSendCommand");
    }

    void answerJudging_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<int>("expectedAttempts");
        QTest::addColumn<bool>("workDo");
        QTest::addColumn<bool>("stopsCycle");
        QTest::addColumn<QByteArray>("expectedPayload");

        const QByteArray document = Frame::answer(ReadSettings, QByteArray("<s/>\0", 5));
        QByteArray wrongEcho = document;
        wrongEcho[2] = char(ReadValues);
        QByteArray byte3 = document;
        byte3[3] = '\x05';

        QTest::newRow("document without its last byte") << document << int(LinkOk) << 1 << true << false
                                                        << QByteArray("<s/>");
        QTest::newRow("L=0 leaves the answer as it was") << Frame::answer(ReadSettings, QByteArray())
                                                         << int(LinkOk) << 1 << true << false << QByteArray("kept");
        QTest::newRow("L=1 gives an empty payload") << Frame::answer(ReadSettings, QByteArray(1, '\0'))
                                                    << int(LinkOk) << 1 << true << false << QByteArray("");
        QTest::newRow("wrong echoed command is retried six times")
            << wrongEcho << int(AnswerNotRecognised) << 6 << true << true << QByteArray("kept");
        QTest::newRow("byte 3 not zero is retried six times")
            << byte3 << int(AnswerNotRecognised) << 6 << true << true << QByteArray("kept");
        QTest::newRow("error answer with bytes after it stops at once")
            << Frame::errorAnswer(ReadSettings, 2) + QByteArray("garbage") << int(SentUnknownCommand) << 1 << false
            << true << QByteArray("kept");
        QTest::newRow("import error 100") << Frame::errorAnswer(ReadSettings, 100) << int(ImportError) << 1 << false
                                          << true << QByteArray("kept");
        QTest::newRow("bytes after the CRC spoil it") << document + QByteArray("\x01\x02", 2) << int(AnswerCrcError)
                                                      << 1 << true << false << QByteArray("kept");
    }

    void answerJudging()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, expectedStatus);
        QFETCH(int, expectedAttempts);
        QFETCH(bool, workDo);
        QFETCH(bool, stopsCycle);
        QFETCH(QByteArray, expectedPayload);

        ScriptedPeer peer;
        QVERIFY(peer.isOpen());
        peer.setResponder(answerOthersWith(answer));
        WorkerHarness worker;
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        QSignalSpy stopped(&worker, &WorkerHarness::sigStopCircleTalk);
        QSignalSpy checks(&worker, &WorkerHarness::sigConnectCheak);
        QVERIFY(done.isValid() && stopped.isValid() && checks.isValid());

        worker.setPort(peer.slavePath());
        Pack request(ReadSettings);
        request.answer = "kept";
        worker.addPack(request);

        if (workDo) {
            QVERIFY(done.wait(5000));
            const Pack result = done.at(0).at(0).value<Pack>();
            QCOMPARE(int(result.status), expectedStatus);
            QCOMPARE(result.answer, expectedPayload);
        }
        if (stopsCycle) {
            QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 5000);
            QCOMPARE(int(checks.last().at(0).value<StatusSendCommand>()), expectedStatus);
        }
        QTest::qWait(400);
        QCOMPARE(done.count(), workDo ? 1 : 0);
        QCOMPARE(stopped.count(), stopsCycle ? 1 : 0);
        QCOMPARE(peer.count(ReadSettings), expectedAttempts);
    }

    void firmwareRequest_isSentTwiceAtMost()
    {
        ScriptedPeer peer;
        QByteArray foreign = Frame::answer(UpdateFirmware, QByteArray());
        foreign[0] = 'x';
        peer.setResponder(answerOthersWith(foreign));
        WorkerHarness worker;
        QSignalSpy failed(&worker, &WorkerHarness::sigFailUpdateFW);
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        worker.setPort(peer.slavePath());
        worker.addPack(Pack(UpdateFirmware, QByteArray(64, 'F')));
        QVERIFY(done.wait(5000));
        QCOMPARE(int(done.at(0).at(0).value<Pack>().status), int(AnswerNotRecognised));
        QCOMPARE(peer.count(UpdateFirmware), 2);
        QCOMPARE(peer.requests().last().data, QByteArray(64, 'F'));
    }

    void requestWhileCycleOff_isExchangedAtOnceThenTheTimerStops()
    {
        ScriptedPeer peer;
        WorkerHarness worker;
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        worker.setPort(peer.slavePath());
        worker.addPack(Pack(ReadSettings));
        QVERIFY(done.wait(3000));
        QCOMPARE(peer.commands(), (QList<quint8>{CheckLink, ReadSettings}));
        QTest::qWait(1000);
        QCOMPARE(peer.requests().size(), 2);
    }

    void queuedRequest_goesBeforeThePoll()
    {
        ScriptedPeer peer;
        WorkerHarness worker;
        worker.setPort(peer.slavePath());
        worker.startCycle();
        QTRY_VERIFY_WITH_TIMEOUT(peer.count(ReadValues) >= 2, 3000);
        worker.addPack(Pack(TestStart));
        QTRY_VERIFY_WITH_TIMEOUT(peer.count(TestStart) == 1, 3000);
        const QList<quint8> commands = peer.commands();
        const int at = commands.indexOf(TestStart);
        // Whatever poll was already on the line finishes; the request is the very next frame.
        QVERIFY(at >= 3);
        QCOMPARE(commands.mid(0, 1), QList<quint8>{CheckLink});
        for (int i = 1; i < at; ++i)
            QCOMPARE(int(commands.at(i)), int(ReadValues));
    }

    void pollCycle_readsTheArchiveEveryThreeSeconds()
    {
        ScriptedPeer peer;
        WorkerHarness worker;
        QSignalSpy started(&worker, &WorkerHarness::sigStartCircleTalk);
        worker.setPort(peer.slavePath());
        worker.startCycle();
        QVERIFY(started.wait(1000));
        const qint64 startMs = peer.elapsedMs();
        QTRY_VERIFY_WITH_TIMEOUT(peer.count(ReadTests) >= 2, 9000);
        worker.stopCycle();

        QList<qint64> archiveTimes;
        qint64 previousPoll = -1;
        for (const Request &request : peer.requests()) {
            if (request.command == CheckLink)
                continue;
            if (request.command == ReadTests)
                archiveTimes.append(request.atMs - startMs);
            if (previousPoll >= 0)
                QVERIFY2(request.atMs - previousPoll >= 290, "polls come no faster than every 300 ms");
            previousPoll = request.atMs;
        }
        QVERIFY2(archiveTimes.at(0) >= 3000, qPrintable(QString::number(archiveTimes.at(0))));
        QVERIFY(archiveTimes.at(0) < 4500);
        // The worker's clock restarts as it picks the archive poll, a moment before the
        // frame reaches the line; allow for that moment on a loaded machine.
        QVERIFY(archiveTimes.at(1) - archiveTimes.at(0) >= 2900);
        QCOMPARE(int(peer.requests().at(0).command), int(CheckLink));
    }

    void stoppedCycle_failsQueuedRequestsInOrder()
    {
        ScriptedPeer peer;
        peer.setAnswerDelay(800);
        WorkerHarness worker;
        QSignalSpy stopped(&worker, &WorkerHarness::sigStopCircleTalk);
        worker.setPort(peer.slavePath());
        worker.startCycle();
        // While the worker waits for the slow answer, three requests and the stop queue up.
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() >= 2, 5000);
        worker.addPack(Pack(ReadSettings));
        worker.addPack(Pack(WriteSettings, "<settings/>"));
        worker.addPack(Pack(SetDateTime, QByteArray(9, '\0')));
        worker.stopCycle();
        QVERIFY(stopped.wait(5000));
        QCOMPARE(worker.events().filter(QRegExp(QStringLiteral("^fail"))),
                 (QStringList{QStringLiteral("failGetSettings"), QStringLiteral("failSendSettings <settings/>"),
                              QStringLiteral("failSetDateTime")}));
        QTest::qWait(1500);
        QCOMPARE(peer.count(ReadSettings) + peer.count(WriteSettings) + peer.count(SetDateTime), 0);
    }

    void errorAnswer101_toSettingsWrite_stopsTheCycleAndFailsTheRequestOnce()
    {
        ScriptedPeer peer;
        peer.setResponder([](const Request &request, int) {
            return request.command == WriteSettings ? Frame::errorAnswer(WriteSettings, 101)
                                                    : ScriptedPeer::documentAnswer(request.command, "<v/>");
        });
        WorkerHarness worker;
        QSignalSpy stopped(&worker, &WorkerHarness::sigStopCircleTalk);
        QSignalSpy checks(&worker, &WorkerHarness::sigConnectCheak);
        QSignalSpy failed(&worker, &WorkerHarness::sigFailSendSettings);
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        worker.setPort(peer.slavePath());
        worker.startCycle();
        QTRY_VERIFY_WITH_TIMEOUT(peer.count(ReadValues) >= 1, 3000);
        worker.addPack(Pack(WriteSettings, "<doc/>"));
        QVERIFY(stopped.wait(3000));
        QCOMPARE(int(checks.last().at(0).value<StatusSendCommand>()), int(ImportXmlError));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toByteArray(), QByteArray("<doc/>"));
        for (const QList<QVariant> &args : qAsConst(done))
            QVERIFY(args.at(0).value<Pack>().command != WriteSettings);
    }

    void portThatCannotBeOpened_isTriedOnce_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("held by another program") << true;
        QTest::newRow("device gone") << false;
    }

    void portThatCannotBeOpened_isTriedOnce()
    {
        QFETCH(bool, busy);
        ScriptedPeer peer;
        QSerialPort holder(peer.slavePath());
        if (busy)
            QVERIFY(holder.open(QIODevice::ReadWrite));
        WorkerHarness worker;
        QSignalSpy checks(&worker, &WorkerHarness::sigConnectCheak);
        worker.setPort(busy ? peer.slavePath() : QStringLiteral("/dev/nonexistent-virma"));
        QElapsedTimer clock;
        clock.start();
        worker.connectCheck();
        QVERIFY(checks.wait(3000));
        QCOMPARE(int(checks.at(0).at(0).value<StatusSendCommand>()), int(PortOpenError));
        QVERIFY(clock.elapsed() < 1000);
        QTest::qWait(300);
        QCOMPARE(checks.count(), 1);
        QCOMPARE(peer.requests().size(), 0);
    }

    // The one slow case: a controller that never answers costs five 1 s waits an attempt.
    void silentController_sixAttemptsThenTheCycleStopsWithTimeout()
    {
        ScriptedPeer peer;
        peer.setResponder(answerOthersWith(QByteArray()));
        WorkerHarness worker;
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        QSignalSpy stopped(&worker, &WorkerHarness::sigStopCircleTalk);
        worker.setPort(peer.slavePath());
        worker.startCycle();
        QVERIFY(stopped.wait(40000));
        QTRY_VERIFY_WITH_TIMEOUT(worker.events().last().startsWith(QStringLiteral("connectCheak")), 2000);
        QCOMPARE(peer.count(ReadValues), 6);
        QCOMPARE(done.count(), 1);
        QCOMPARE(int(done.at(0).at(0).value<Pack>().status), int(AnswerTimeout));
        QCOMPARE(worker.events().mid(worker.events().size() - 3),
                 (QStringList{QStringLiteral("workDo 4 5"), QStringLiteral("stop"), QStringLiteral("connectCheak 5")}));
        const QList<Request> requests = peer.requests();
        const qint64 firstToLast = requests.last().atMs - requests.at(1).atMs;
        QVERIFY2(firstToLast >= 5 * 5000, qPrintable(QString::number(firstToLast)));
    }
};

QTEST_GUILESS_MAIN(TestWorkSerial)
#include "tst_workserial.moc"
