#include "helpers/scriptedpeer.h"
#include "helpers/shortlinktimings.h"
#include "helpers/simulatorprocess.h"
#include "helpers/workerharness.h"

#include "link/commandcode.h"
#include "link/frame.h"

#include <QDomDocument>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

namespace {

using Request = ScriptedPeer::Request;

// A request the tests send after the one under test, to see that the worker has moved on.
constexpr quint8 kMarker = TestStop;

QByteArray linkOk(const Request &request)
{
    return ScriptedPeer::documentAnswer(request.command, QByteArray());
}

// Answers the link check and the marker correctly and everything else with the given bytes.
ScriptedPeer::Responder answerOthersWith(const QByteArray &bytes)
{
    return [bytes](const Request &request, int) {
        return request.command == CheckLink || request.command == kMarker ? linkOk(request) : bytes;
    };
}

// Sends the marker through the worker and waits until it is answered. The worker does
// one thing at a time, so whatever it had still to do before is done by then, and the
// controller's request log shows all of it: no fixed pause is needed.
bool passMarker(WorkerHarness &worker)
{
    const QString answered = QStringLiteral("workDo %1 %2").arg(kMarker).arg(LinkOk);
    const int before = worker.events().count(answered);
    worker.addPack(Pack(kMarker));
    return QTest::qWaitFor([&] { return worker.events().count(answered) > before; }, 20000);
}

// A failure that stops the cycle is told as the stop and then the link status. Both
// come over from the worker's thread one after the other, so a test that has seen the
// stop waits for the status too before it looks at it.
bool stopToldWithStatus(const WorkerHarness &worker, StatusSendCommand status)
{
    const QStringList told{QStringLiteral("stop"), QStringLiteral("connectCheak %1").arg(status)};
    return QTest::qWaitFor([&] {
        const QStringList events = worker.events();
        return events.size() >= told.size() && events.mid(events.size() - told.size()) == told;
    }, 5000);
}

// What the requester of `command` heard: its answers and its failure signals.
QStringList heardBy(const WorkerHarness &worker, quint8 command)
{
    static const QMap<int, QString> failure{{ReadSettings, QStringLiteral("failGetSettings")},
                                            {WriteSettings, QStringLiteral("failSendSettings")},
                                            {UpdateFirmware, QStringLiteral("failUpdateFW")},
                                            {SetDateTime, QStringLiteral("failSetDateTime")}};
    QStringList heard;
    for (const QString &event : worker.events()) {
        if (event.startsWith(QStringLiteral("workDo %1 ").arg(command))
            || (failure.contains(command) && event.startsWith(failure.value(command))))
            heard.append(event);
    }
    return heard;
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
            QVERIFY(stopToldWithStatus(worker, StatusSendCommand(expectedStatus)));
            QCOMPARE(int(checks.last().at(0).value<StatusSendCommand>()), expectedStatus);
        }
        QVERIFY(passMarker(worker));
        QCOMPARE(worker.events().filter(QRegExp(QStringLiteral("^workDo %1 ").arg(ReadSettings))).size(),
                 workDo ? 1 : 0);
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
        QTRY_VERIFY_WITH_TIMEOUT(!worker.turnScheduled(), 5000);
        QVERIFY(passMarker(worker));
        QCOMPARE(peer.commands(), (QList<quint8>{CheckLink, ReadSettings, kMarker}));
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
        // A machine slow enough to take three seconds to get here sees an archive poll too.
        QVERIFY(at >= 3);
        QCOMPARE(commands.mid(0, 1), QList<quint8>{CheckLink});
        for (int i = 1; i < at; ++i)
            QVERIFY2(commands.at(i) == ReadValues || commands.at(i) == ReadTests, qPrintable(QString::number(commands.at(i))));
    }

    void pollCycle_readsTheArchiveEveryThreeSeconds()
    {
        ScriptedPeer peer;
        WorkerHarness worker;
        QSignalSpy started(&worker, &WorkerHarness::sigStartCircleTalk);
        worker.setPort(peer.slavePath());
        // Taken before the start is asked for: the worker's own clock starts later still,
        // however long its thread or ours is kept waiting.
        const qint64 startMs = peer.elapsedMs();
        worker.startCycle();
        QVERIFY(started.wait(5000));
        QTRY_VERIFY_WITH_TIMEOUT(peer.count(ReadTests) >= 2, 20000);
        worker.stopCycle();

        QList<qint64> archiveTimes;
        qint64 beforeFirstArchive = -1;
        qint64 previousPoll = -1;
        for (const Request &request : peer.requests()) {
            if (request.command == CheckLink)
                continue;
            if (request.command == ReadTests) {
                if (archiveTimes.isEmpty())
                    beforeFirstArchive = previousPoll;
                archiveTimes.append(request.atMs - startMs);
            }
            // The pause begins after the answer, which went out as the previous poll was
            // logged; the log's clock reads whole milliseconds.
            if (previousPoll >= 0)
                QVERIFY2(request.atMs - previousPoll >= 300 - 1, "polls come no faster than every 300 ms");
            previousPoll = request.atMs;
        }
        // The peer's clock reads whole milliseconds: three seconds may read as 2999 ms.
        QVERIFY2(archiveTimes.at(0) >= 2999, qPrintable(QString::number(archiveTimes.at(0))));
        QVERIFY(archiveTimes.at(0) < 4500);
        // The worker's clock restarts as it picks the archive poll, which it does at least
        // 300 ms after the answer to the poll before; that answer went out as that poll
        // was logged. So the next archive poll comes 3.3 s after that log entry at the
        // earliest, however late either thread was kept.
        QVERIFY(beforeFirstArchive >= 0);
        const qint64 sincePollBeforeFirstArchive = archiveTimes.at(1) + startMs - beforeFirstArchive;
        QVERIFY2(sincePollBeforeFirstArchive >= 3300 - 2, qPrintable(QString::number(sincePollBeforeFirstArchive)));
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
        QVERIFY(!worker.turnScheduled());
        QCOMPARE(worker.events().filter(QRegExp(QStringLiteral("^fail"))),
                 (QStringList{QStringLiteral("failGetSettings"), QStringLiteral("failSendSettings <settings/>"),
                              QStringLiteral("failSetDateTime")}));
        QVERIFY(passMarker(worker));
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
        QVERIFY(stopped.wait(10000));
        QVERIFY(stopToldWithStatus(worker, ImportXmlError));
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
        QVERIFY(checks.wait(10000));
        QCOMPARE(int(checks.at(0).at(0).value<StatusSendCommand>()), int(PortOpenError));
        // No answer is awaited from a port that is not open: the report comes well within
        // one read phase of five one-second waits, however loaded the machine is.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        // A second check on a port that opens is the next thing the controller hears.
        holder.close();
        worker.setPort(peer.slavePath());
        worker.connectCheck();
        QVERIFY(peer.waitForCommand(CheckLink));
        QTRY_COMPARE_WITH_TIMEOUT(checks.count(), 2, 5000);
        QCOMPARE(int(checks.at(1).at(0).value<StatusSendCommand>()), int(LinkOk));
        QCOMPARE(peer.commands(), QList<quint8>{CheckLink});
    }

    // Answers written out byte by byte from the frame layout, not built by the frame
    // code that the program, the simulator and the tests share.
    void literalAnswer_isReadByTheWorker_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QByteArray>("expectedPayload");
        QTest::newRow("document <v/> and its extra byte")
            << int(ReadValues) << QByteArray::fromHex("3C2D0400" "00000000" "05000000" "3C762F3E00" "5CF6")
            << int(LinkOk) << QByteArray("<v/>");
        QTest::newRow("data block of one byte: empty payload")
            << int(ReadSettings) << QByteArray::fromHex("3C2D0200" "00000000" "01000000" "00" "0A28")
            << int(LinkOk) << QByteArray("");
        QTest::newRow("no data block: the answer stays as it was")
            << int(CheckLink) << QByteArray::fromHex("3C2D0100" "00000000" "00000000" "91F9")
            << int(LinkOk) << QByteArray("kept");
        QTest::newRow("CRC sent high byte first is wrong")
            << int(ReadValues) << QByteArray::fromHex("3C2D0400" "00000000" "05000000" "3C762F3E00" "F65C")
            << int(AnswerCrcError) << QByteArray("kept");
    }

    void literalAnswer_isReadByTheWorker()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, answer);
        QFETCH(int, expectedStatus);
        QFETCH(QByteArray, expectedPayload);
        ScriptedPeer peer;
        peer.setResponder([answer, command](const Request &request, int index) {
            // The worker's own link check comes first and is answered plainly.
            return index > 0 && request.command == command ? answer : linkOk(request);
        });
        WorkerHarness worker;
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        QVERIFY(done.isValid());
        worker.setPort(peer.slavePath());
        Pack request(static_cast<quint8>(command));
        request.answer = "kept";
        worker.addPack(request);
        QVERIFY(done.wait(5000));
        const Pack result = done.at(0).at(0).value<Pack>();
        QCOMPARE(int(result.command), command);
        QCOMPARE(int(result.status), expectedStatus);
        QCOMPARE(result.answer, expectedPayload);
    }

    // The simulated controller sends its answers in pieces of 16 bytes with pauses; the
    // worker puts them together, and waits for a line that keeps sending even when the
    // whole answer takes longer than five waits.
    void answerInPieces_isPutTogether_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QString>("firstChild");
        QTest::addColumn<bool>("longerThanFiveWaits");
        QTest::newRow("live state, pieces 20 ms apart") << int(ReadValues) << 20 << QStringLiteral("values") << false;
        QTest::newRow("settings, pieces 10 ms apart") << int(ReadSettings) << 10 << QStringLiteral("symbols") << false;
        // At 400 ms waits: about 50 pieces 80 ms apart take twice five waits.
        QTest::newRow("live state, pieces 80 ms apart") << int(ReadValues) << 80 << QStringLiteral("values") << true;
    }

    void answerInPieces_isPutTogether()
    {
        QFETCH(int, command);
        QFETCH(int, pauseMs);
        QFETCH(QString, firstChild);
        QFETCH(bool, longerThanFiveWaits);
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--no-publish"), QStringLiteral("--fault"),
                            QStringLiteral("trickle-%1-cmd-%2").arg(pauseMs).arg(command)}),
                 qPrintable(sim.errorString()));
        // Waits shorter than the controller's, so that five of them pass quickly, and
        // still five times a pause between pieces.
        LinkTimings timings;
        timings.waitMs = 400;
        // The trickle is a fair pace of its own, which a loaded machine may slow past the
        // answer's deadline: held to a lower least pace, it is still read, not cut.
        timings.leastBytesPerSecond = 60;
        WorkerHarness worker(nullptr, timings);
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        QVERIFY(done.isValid());
        worker.setPort(sim.portPath());
        QElapsedTimer clock;
        clock.start();
        worker.addPack(Pack(quint8(command)));
        QVERIFY(done.wait(60000));
        const Pack result = done.at(0).at(0).value<Pack>();
        QCOMPARE(int(result.status), int(LinkOk));
        QDomDocument document;
        QVERIFY(document.setContent(result.answer));
        QCOMPARE(document.documentElement().firstChildElement().tagName(), firstChild);
        QVERIFY(sim.waitForLog(QStringLiteral("(fault: trickle)")));
        if (longerThanFiveWaits)
            QVERIFY2(clock.elapsed() > timings.waitsPerPhase * timings.waitMs, qPrintable(QString::number(clock.elapsed())));
    }

    // Bytes the line adds after an answer's CRC belong to no answer: read ahead, they
    // would spoil the frame; left on the line, the next exchange clears them. They come
    // once the answer has been judged (a slow machine must not let them fall into the
    // next exchange instead), at once or after a while.
    void bytesAfterTheCrc_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::newRow("a moment after the answer") << 0;
        QTest::newRow("well after the answer") << 400;
    }

    void bytesAfterTheCrc()
    {
        QFETCH(int, afterMs);
        ScriptedPeer peer;
        peer.setResponder([](const Request &request, int) {
            return ScriptedPeer::documentAnswer(request.command, request.command == ReadSettings ? "<s/>" : "");
        });
        WorkerHarness worker;
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        QVERIFY(done.isValid());
        worker.setPort(peer.slavePath());
        worker.addPack(Pack(ReadSettings));
        QVERIFY(done.wait(5000));
        QCOMPARE(int(done.at(0).at(0).value<Pack>().status), int(LinkOk));
        QCOMPARE(done.at(0).at(0).value<Pack>().answer, QByteArray("<s/>"));
        QTest::qWait(afterMs);
        peer.sendUnasked(QByteArray("\x55\xAA\x0D", 3));
        QVERIFY(passMarker(worker));
        QCOMPARE(worker.events().filter(QStringLiteral("workDo")),
                 (QStringList{QStringLiteral("workDo 2 15"), QStringLiteral("workDo 9 15")}));
    }

    // A request waiting for its retry when a link check, a new port or a stop comes in
    // between ends, all the same, in exactly one answer or one failure for its requester.
    void pendingRetry_endsInOneAnswerOrFailure_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("polling");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<int>("sent");

        const QString answered = QStringLiteral("workDo %1 15");
        const QString check = QStringLiteral("link check");
        const QString samePort = QStringLiteral("same port");
        const QString deadPort = QStringLiteral("dead port");
        const QString stop = QStringLiteral("stop");
        QTest::newRow("link check, then the retry is answered")
            << int(ReadSettings) << check << false << QStringList{answered.arg(ReadSettings)} << 2;
        QTest::newRow("link check while polling, then the retry is answered")
            << int(SetDateTime) << check << true << QStringList{answered.arg(SetDateTime)} << 2;
        QTest::newRow("the port given again, then the retry is answered")
            << int(ReadSettings) << samePort << false << QStringList{answered.arg(ReadSettings)} << 2;
        QTest::newRow("a port that cannot be opened: the settings read fails")
            << int(ReadSettings) << deadPort << true << QStringList{QStringLiteral("failGetSettings")} << 1;
        QTest::newRow("cycle stopped: the settings read fails")
            << int(ReadSettings) << stop << true << QStringList{QStringLiteral("failGetSettings")} << 1;
        QTest::newRow("cycle stopped: the settings write fails with its document")
            << int(WriteSettings) << stop << true << QStringList{QStringLiteral("failSendSettings <doc/>")} << 1;
        QTest::newRow("cycle stopped: the clock setting fails")
            << int(SetDateTime) << stop << true << QStringList{QStringLiteral("failSetDateTime")} << 1;
        QTest::newRow("cycle stopped: the firmware upload fails")
            << int(UpdateFirmware) << stop << true << QStringList{QStringLiteral("failUpdateFW")} << 1;
        QTest::newRow("stop with the cycle off: the settings read fails")
            << int(ReadSettings) << stop << false << QStringList{QStringLiteral("failGetSettings")} << 1;
    }

    void pendingRetry_endsInOneAnswerOrFailure()
    {
        QFETCH(int, command);
        QFETCH(QString, meanwhile);
        QFETCH(bool, polling);
        QFETCH(QStringList, heard);
        QFETCH(int, sent);

        ScriptedPeer peer;
        peer.setResponder([&peer, command](const Request &request, int) {
            QByteArray answer = ScriptedPeer::documentAnswer(request.command, "<v/>");
            // The first attempt of the request gets a foreign answer, which is retried.
            if (request.command == command && peer.count(quint8(command)) == 1)
                answer[0] = 'x';
            return answer;
        });
        WorkerHarness worker;
        // What comes in between reaches the worker while it is still judging that attempt.
        connect(&peer, &ScriptedPeer::requestReceived, &peer, [&](int index) {
            if (peer.requests().at(index).command != command || peer.count(quint8(command)) != 1)
                return;
            if (meanwhile == QLatin1String("link check"))
                worker.connectCheck();
            else if (meanwhile == QLatin1String("same port"))
                worker.setPort(peer.slavePath());
            else if (meanwhile == QLatin1String("dead port"))
                worker.setPort(QStringLiteral("/dev/nonexistent-virma"));
            else
                worker.stopCycle();
        });
        worker.setPort(peer.slavePath());
        if (polling) {
            QSignalSpy started(&worker, &WorkerHarness::sigStartCircleTalk);
            worker.startCycle();
            QVERIFY(started.wait(5000));
            QVERIFY(peer.waitForCommand(ReadValues));
        }
        worker.addPack(Pack(quint8(command), "<doc/>"));
        QTRY_VERIFY_WITH_TIMEOUT(!heardBy(worker, quint8(command)).isEmpty(), 20000);

        // Whatever else the worker would still do for that request, it does before the marker.
        worker.setPort(peer.slavePath());
        QVERIFY(passMarker(worker));
        QCOMPARE(heardBy(worker, quint8(command)), heard);
        QCOMPARE(peer.count(quint8(command)), sent);
    }

    // A controller that never answers costs five waits an attempt (five seconds at the
    // controller's own waits, which the end-to-end link check waits out; short ones here).
    void silentController_sixAttemptsThenTheCycleStopsWithTimeout()
    {
        ScriptedPeer peer;
        peer.setResponder(answerOthersWith(QByteArray()));
        const LinkTimings timings = shortLinkTimings();
        WorkerHarness worker(nullptr, timings);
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
        QVERIFY2(firstToLast >= 5 * timings.waitsPerPhase * timings.waitMs, qPrintable(QString::number(firstToLast)));
    }
};

QTEST_GUILESS_MAIN(TestWorkSerial)
#include "tst_workserial.moc"
