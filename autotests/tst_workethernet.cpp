/*
 * Checks the link worker over TCP, mostly against a simulator process started on the loopback
 * address; the tests for a refused connection and an unknown host need none. A test gives the
 * worker an address, starts the poll cycle or queues single requests, then judges the outcome from
 * two sides: the events and signals of the worker, and the log of the simulator. Both come in from
 * outside the test's own thread of control, so checks wait with a deadline instead of looking
 * once. Apart from the registered metatypes the tests share no state, as each builds its own
 * worker.
 */
#include "helpers/firmwareimage.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/workerharness.h"

#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "link/portinfo.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

namespace {

// A loopback port nobody listens on: taken from the system, then let go.
quint16 unusedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Read before close(): a QTcpServer that is not listening reports port 0, which callers take
    // as failure.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

quint16 portOf(const QString &address)
{
    return quint16(address.section(QLatin1Char(':'), -1).toUInt());
}

QStringList listenArguments(quint16 port, const QStringList &more = QStringList())
{
    // Port 0 lets the system pick a free one, so the real address has to be read from portPath()
    // after the start. A fixed port is passed only to bring a simulator back at its former
    // address.
    return QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)} + more;
}

int answered(const WorkerHarness &worker, quint8 command)
{
    // Matches whole entries, so answers with another status do not count. The total runs from the
    // worker's creation; a test interested in new answers notes the number first and compares with
    // that.
    return worker.events().count(QStringLiteral("workDo %1 %2").arg(command).arg(LinkOk));
}

int connectionsInLog(const SimulatorProcess &sim)
{
    // The client's source port differs between connections, hence the open pattern for it. Each
    // reconnection adds one to the count.
    return sim.log().count(QRegularExpression(QStringLiteral("client 127\\.0\\.0\\.1:\\d+ connected")));
}

bool endsWithStop(const WorkerHarness &worker, StatusSendCommand status)
{
    // The two events arrive one after the other, so the list is read afresh on each try. Only the
    // very end of it counts: an event after the status would make this false. The size test keeps
    // mid() from a negative start.
    const QStringList told{QStringLiteral("stop"), QStringLiteral("connectCheak %1").arg(status)};
    return QTest::qWaitFor([&] {
        const QStringList events = worker.events();
        return events.size() >= 2 && events.mid(events.size() - 2) == told;
    }, 30000);
}

Pack exchangeOne(WorkerHarness &worker, const Pack &pack, int timeoutMs = 30000)
{
    // The spy exists before the request is queued, so a quick answer is not missed. The first
    // answer of any command is taken, which is why the poll cycle must be off. A request that ends
    // in a failure signal alone waits out the timeout and gives a default Pack.
    QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
    worker.addPack(pack);
    if (!done.wait(timeoutMs))
        return Pack();
    return done.takeFirst().at(0).value<Pack>();
}

} // namespace

// The worker over a raw TCP connection to virma-sim --listen on the loopback address,
// as to a controller behind a serial device server.
class TestWorkEthernet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy and signals queued between threads can carry these types only once they are
        // registered.
        qRegisterMetaType<Pack>("Pack");
        qRegisterMetaType<StatusSendCommand>("StatusSendCommand");
    }

    void polling_readsLiveStateAndArchiveOverOneConnection()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(listenArguments(0)), qPrintable(sim.errorString()));
        QVERIFY(sim.portPath().startsWith(QStringLiteral("tcp://127.0.0.1:")));
        WorkerHarness worker;
        worker.setPort(sim.portPath());
        worker.startCycle();
        // Archive polls come about three seconds apart, so two of them leave room for well over
        // five live-state polls in between.
        QTRY_VERIFY_WITH_TIMEOUT(answered(worker, ReadTests) >= 2, 20000);
        QVERIFY(answered(worker, ReadValues) >= 5);
        // The log comes from another process and may lag behind the worker's events; it gets time
        // to catch up before connections are counted.
        sim.waitForLog(QStringLiteral("cmd 5"));
        QCOMPARE(connectionsInLog(sim), 1);
        QVERIFY(!sim.log().contains(QStringLiteral("client gone")));
        worker.stopCycle();
        QVERIFY(sim.waitForLog(QStringLiteral("client gone"), 5000));
    }

    void secondClient_isRefusedWhileTheFirstIsConnected()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(listenArguments(0)), qPrintable(sim.errorString()));
        WorkerHarness worker;
        worker.setPort(sim.portPath());
        worker.startCycle();
        // An answer proves that the first client holds the connection before the second one tries.
        QTRY_VERIFY_WITH_TIMEOUT(answered(worker, ReadValues) >= 1, 10000);
        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, portOf(sim.portPath()));
        QVERIFY(!second.waitForConnected(5000));
        QCOMPARE(second.error(), QAbstractSocket::ConnectionRefusedError);
        const int before = answered(worker, ReadValues);
        // The refused attempt must not disturb the first client: at least three further answers
        // are required.
        QTRY_VERIFY_WITH_TIMEOUT(answered(worker, ReadValues) > before + 2, 10000);
    }

    void refusedConnection_stopsAtOnceNamingAddressAndCause()
    {
        const quint16 port = unusedPort();
        QVERIFY(port != 0);
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
        WorkerHarness worker;
        QSignalSpy failures(&worker, &WorkerHarness::sigLinkFailure);
        QSignalSpy checks(&worker, &WorkerHarness::sigConnectCheak);
        worker.setPort(address);
        worker.connectCheck();
        QVERIFY(checks.wait(10000));
        QCOMPARE(checks.at(0).at(0).value<StatusSendCommand>(), PortOpenError);
        // Read without another wait, so the failure text has to arrive no later than the link
        // status. A count of one also rules out repeated attempts to open the port.
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.at(0).at(0).toString(),
                 QStringLiteral("Сетевой порт %1: в соединении отказано (на этом адресе никто не принимает "
                                "соединения или уже занят другим клиентом).").arg(address));
    }

    void unknownHost_isAPortOpenErrorNamingTheHost()
    {
        WorkerHarness worker;
        QSignalSpy failures(&worker, &WorkerHarness::sigLinkFailure);
        QSignalSpy checks(&worker, &WorkerHarness::sigConnectCheak);
        // The .invalid domain is reserved and never resolves. The long wait below allows for a
        // slow resolver.
        worker.setPort(QStringLiteral("tcp://no-such-device-server.invalid:4001"));
        worker.connectCheck();
        QVERIFY(checks.wait(30000));
        QCOMPARE(checks.at(0).at(0).value<StatusSendCommand>(), PortOpenError);
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.at(0).at(0).toString(),
                 QStringLiteral("Сетевой порт tcp://no-such-device-server.invalid:4001: узел не найден."));
    }

    void simulatorKilledMidPoll_stopsTheCycleAndPollingResumesOnceItIsBack()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(listenArguments(0)), qPrintable(sim.errorString()));
        // Kept so that the second simulator can listen on the same port; the worker is not given
        // its address again.
        const quint16 port = portOf(sim.portPath());
        WorkerHarness worker;
        QSignalSpy failures(&worker, &WorkerHarness::sigLinkFailure);
        worker.setPort(sim.portPath());
        worker.startCycle();
        QTRY_VERIFY_WITH_TIMEOUT(answered(worker, ReadValues) >= 2, 10000);

        ::kill(static_cast<pid_t>(sim.pid()), SIGKILL);
        // Once the process is gone the system has closed its sockets, and a new connection is
        // refused.
        QVERIFY(sim.waitForExit(5000));
        QVERIFY(endsWithStop(worker, PortOpenError));
        QVERIFY(!failures.isEmpty());
        // The last failure is examined because the first may tell of the broken connection, and
        // only a later one of the refused reconnection.
        QVERIFY2(failures.last().at(0).toString().contains(QStringLiteral("в соединении отказано")),
                 qPrintable(failures.last().at(0).toString()));

        SimulatorProcess again;
        QVERIFY2(again.start(listenArguments(port)), qPrintable(again.errorString()));
        const int before = answered(worker, ReadValues);
        worker.startCycle();
        QTRY_VERIFY_WITH_TIMEOUT(answered(worker, ReadValues) >= before + 2, 20000);
    }

    void connectionDroppedMidAnswer_isRetriedOnANewConnection()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(listenArguments(0)), qPrintable(sim.errorString()));
        WorkerHarness worker;
        QSignalSpy failures(&worker, &WorkerHarness::sigLinkFailure);
        worker.setPort(sim.portPath());
        worker.startCycle();
        QTRY_VERIFY_WITH_TIMEOUT(answered(worker, ReadValues) >= 2, 10000);
        // Command 4 is ReadValues, which the running cycle keeps sending, so the fault strikes
        // without a further request. It applies once, leaving the retry to succeed.
        QVERIFY(sim.commandOk(QStringLiteral("fault drop once cmd 4")));
        QVERIFY(sim.waitForLog(QStringLiteral("fault: drop"), 10000));
        const int before = answered(worker, ReadValues);
        QTRY_VERIFY_WITH_TIMEOUT(answered(worker, ReadValues) >= before + 3, 20000);
        // Exactly two: the original connection and one replacement. More would mean that the
        // worker reconnects needlessly between polls.
        QTRY_COMPARE_WITH_TIMEOUT(connectionsInLog(sim), 2, 5000);
        QVERIFY(!worker.events().contains(QStringLiteral("stop")));
        QVERIFY(!failures.isEmpty());
        QCOMPARE(failures.first().at(0).toString(),
                 QStringLiteral("Сетевой порт %1: соединение закрыто или сброшено другой стороной.").arg(sim.portPath()));
    }

    void settingsWrittenOverTheNetwork_readBackTheSame()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(listenArguments(0)), qPrintable(sim.errorString()));
        WorkerHarness worker;
        worker.setPort(sim.portPath());
        const Pack read = exchangeOne(worker, Pack(ReadSettings));
        QCOMPARE(read.status, LinkOk);
        QVERIFY(read.answer.contains("<signals"));
        QByteArray changed = read.answer;
        changed.replace("</signals>", "<net probe=\"tcp\"/></signals>");
        // Guards against a replacement that found no closing tag, which would let the comparison
        // below prove nothing.
        QVERIFY(changed != read.answer);
        // The worker strips the extra last byte from a document it reads, so a zero byte is put
        // back before the document is written.
        QCOMPARE(exchangeOne(worker, Pack(WriteSettings, changed + QByteArray(1, '\0'))).status, LinkOk);
        const Pack back = exchangeOne(worker, Pack(ReadSettings));
        QCOMPARE(back.status, LinkOk);
        QVERIFY(back.answer.contains("<net probe=\"tcp\"/>"));
    }

    void firmwareUpload_overAThrottledConnectionReportsProgressAndArrivesWhole()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        // The throttled line stretches the upload, so that progress can be seen while bytes are
        // still under way.
        QVERIFY2(sim.start(listenArguments(0, {QStringLiteral("--line-speed"), QStringLiteral("400000")})),
                 qPrintable(sim.errorString()));
        const QByteArray image = randomFirmwareImage(1024 * 1024, 16);
        WorkerHarness worker;
        QSignalSpy progress(&worker, &WorkerHarness::sigUploadProgress);
        worker.setPort(sim.portPath());
        QCOMPARE(exchangeOne(worker, Pack(UpdateFirmware, image), 60000).status, LinkOk);
        QVERIFY(sim.waitForLog(acceptedImageLogLine(image), 5000));
        QVERIFY(progress.count() >= 3);
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(image.size()));
        // The last report equals the full 1048576 bytes; the second must be smaller, or progress
        // would be told only at the end. The count checked above keeps index 1 in range.
        QVERIFY(progress.at(1).at(0).toLongLong() < image.size());
    }

    void slowLink_stillPollsAndReadsTheArchive()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(listenArguments(0, {QStringLiteral("--line-speed"), QStringLiteral("100000")})),
                 qPrintable(sim.errorString()));
        WorkerHarness worker;
        worker.setPort(sim.portPath());
        worker.startCycle();
        QTRY_VERIFY_WITH_TIMEOUT(answered(worker, ReadTests) >= 1, 30000);
        QVERIFY(answered(worker, ReadValues) >= 3);
        // Slow answers must not be taken for a lost link, which would end the cycle with a stop.
        QVERIFY(!worker.events().contains(QStringLiteral("stop")));
    }

    void closingDuringAPendingExchange_endsWithinASecond()
    {
        PrivateRuntime runtime;
        SimulatorProcess sim;
        QVERIFY2(sim.start(listenArguments(0, {QStringLiteral("--fault"), QStringLiteral("silence")})),
                 qPrintable(sim.errorString()));
        // The real thread class is used here instead of the harness, since its shutdown() is what
        // is timed.
        ControllersThread thread;
        thread.start();
        thread.slotSetSerialPort(PortInfo(sim.portPath(), QStringLiteral("test"), sim.portPath(), true));
        thread.slotStartCircleTalk();
        // The link check is then waiting for an answer that does not come.
        QVERIFY(sim.waitForLog(QStringLiteral("cmd 1"), 10000));
        // Started only after the request has reached the simulator, so start-up is not measured. A
        // shutdown that sat out the usual one-second waits for an answer would break the limit.
        QElapsedTimer clock;
        clock.start();
        thread.shutdown();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }
};

// Runs on QCoreApplication: the sockets and signals need an event loop but no display.
QTEST_GUILESS_MAIN(TestWorkEthernet)
#include "tst_workethernet.moc"
