// virma-sim taking a firmware image (command 7): the image logged with its size and
// SHA-256, its answer held back on request, and a line that carries only so many bytes
// a second; seen by an independent client of the protocol.

#include "helpers/controllerline.h"
#include "helpers/firmwareimage.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include "link/commandcode.h"
#include "link/frame.h"
#include "link/pack.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// A fixed seed: a failing run sends the same images again.
constexpr quint32 kImageSeed = 7;

// How the setting reaches the simulator: at start, or on its control input later.
enum class Setting { Option, Console };

} // namespace

// Makes Setting usable as a test data column; like every such declaration it belongs at global
// scope.
Q_DECLARE_METATYPE(Setting)

class TestVirmaSimFirmware : public QObject
{
    Q_OBJECT

private:
    PrivateRuntime runtime;
    // Null between tests. There is no init here, so each test starts its own simulator with the
    // arguments it needs, and cleanup removes it after every row.
    SimulatorProcess *sim = nullptr;
    ControllerLine line;

    // Calls cleanup first, so a simulator still running is closed and deleted before the new one
    // takes its place. The line is opened only after a successful start.
    bool startSimulator(const QStringList &arguments = QStringList())
    {
        cleanup();
        sim = new SimulatorProcess(this);
        return sim->start(arguments) && line.open(sim->portPath());
    }

    // Brings the same setting in by either route, so one test body covers both. A failing QVERIFY
    // here leaves only this helper, not the test that called it; callers must therefore ask
    // currentTestFailed() before going on.
    void apply(Setting setting, const QString &option, const QString &value, const QString &console)
    {
        if (setting == Setting::Option) {
            QVERIFY2(startSimulator({option, value}), qPrintable(sim->errorString()));
        } else {
            QVERIFY2(startSimulator(), qPrintable(sim->errorString()));
            QVERIFY(sim->commandOk(console));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
    }

    // The line is closed before the process behind it is removed. It also runs when a test never
    // started a simulator, where deleting null does nothing.
    void cleanup()
    {
        line.close();
        delete sim;
        sim = nullptr;
    }

    void image_isAcceptedAndLoggedWithSizeAndSha256_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray(1, '\x7F');
        // The image holds the byte pairs "->" and "<-" and zero bytes, all of which must pass as
        // plain data. The explicit size of 8 keeps the zeros, which would otherwise end the array
        // early.
        QTest::newRow("with request and answer bytes inside") << QByteArray("->\x07\x00<-\x07\x00", 8);
        // 300 x 1024 = 307,200 bytes, more than a 16-bit length could express.
        QTest::newRow("300 KiB") << randomFirmwareImage(300 * 1024, kImageSeed);
    }

    void image_isAcceptedAndLoggedWithSizeAndSha256()
    {
        QFETCH(QByteArray, image);
        QVERIFY2(startSimulator(), qPrintable(sim->errorString()));
        const QByteArray answer = line.exchange(Frame::request(Pack(UpdateFirmware, image)), 10000);
        QVERIFY(ControllerLine::answerComplete(answer));
        QCOMPARE(int(ControllerLine::answerCommand(answer)), int(UpdateFirmware));
        QCOMPARE(int(ControllerLine::answerResult(answer)), 0);
        // The log is waited for, not read at once, as its lines reach the test by another way than
        // the answer does. For the one-byte image the expected text is "cmd 7 data 1 -> result 0".
        QVERIFY2(sim->waitForLog(QStringLiteral("cmd 7 data %1 -> result 0").arg(image.size())), qPrintable(sim->log()));
        QVERIFY2(sim->waitForLog(acceptedImageLogLine(image)), qPrintable(sim->log()));
    }

    void faultsOnFirmware_shapeItsAnswer_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("expectedResult");   // -1: no answer at all
        QTest::addColumn<bool>("crcMatches");
        // The CRC column has no meaning in this row: the test returns before it is compared.
        QTest::newRow("silence") << QStringLiteral("fault silence on cmd 7") << -1 << false;
        // The result stays 0, as the image itself is accepted and only the checksum of the answer
        // is spoiled.
        QTest::newRow("wrong CRC") << QStringLiteral("fault crc once cmd 7") << 0 << false;
        QTest::newRow("error answer 100") << QStringLiteral("fault error 100 cmd 7") << 100 << true;
    }

    void faultsOnFirmware_shapeItsAnswer()
    {
        QFETCH(QString, fault);
        QFETCH(int, expectedResult);
        QFETCH(bool, crcMatches);
        QVERIFY2(startSimulator(), qPrintable(sim->errorString()));
        QVERIFY(sim->commandOk(fault));
        // Silence is waited out; an answer is waited for as long as a loaded machine needs.
        const QByteArray answer = line.exchange(Frame::request(Pack(UpdateFirmware, randomFirmwareImage(4096, kImageSeed))),
                                                expectedResult < 0 ? 1500 : 15000, 150);
        // With no bytes received there is no header to check, so the log must confirm that the
        // 4096 bytes arrived and were left unanswered on purpose.
        if (expectedResult < 0) {
            QVERIFY(answer.isEmpty());
            QVERIFY(sim->waitForLog(QStringLiteral("cmd 7 data 4096 -> no answer (fault: silence)")));
            return;
        }
        QVERIFY(answer.size() >= Frame::kHeaderSize + Frame::kCrcSize);
        QCOMPARE(int(ControllerLine::answerCommand(answer)), int(UpdateFirmware));
        QCOMPARE(int(ControllerLine::answerResult(answer)), expectedResult);
        QCOMPARE(Frame::crcMatches(answer), crcMatches);
    }

    void firmwareDelay_holdsOnlyTheFirmwareAnswerBack_data()
    {
        QTest::addColumn<Setting>("setting");
        QTest::newRow("option") << Setting::Option;
        QTest::newRow("console command") << Setting::Console;
    }

    void firmwareDelay_holdsOnlyTheFirmwareAnswerBack()
    {
        QFETCH(Setting, setting);
        apply(setting, QStringLiteral("--firmware-delay"), QStringLiteral("2500"), QStringLiteral("firmware delay 2500"));
        // A failure inside apply does not stop this function, and without a working simulator the
        // exchanges below would only add misleading failures.
        if (QTest::currentTestFailed())
            return;
        // Other commands are answered as ever, well within the delay.
        QVERIFY(ControllerLine::answerComplete(line.exchange(Frame::request(Pack(CheckLink)), 2000)));

        // Started just before the firmware request, so the link check above does not count towards
        // the measured delay.
        QElapsedTimer clock;
        clock.start();
        const QByteArray answer = line.exchange(Frame::request(Pack(UpdateFirmware, "image")), 10000);
        QVERIFY(ControllerLine::answerComplete(answer));
        // 100 ms below the configured 2500, so a small difference between the two clocks does not
        // fail the test.
        QVERIFY2(clock.elapsed() >= 2400, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(sim->waitForLog(QStringLiteral("answer in 2500 ms")));
    }

    // 30 000 bytes at 10 000 bytes a second take three seconds to be read, whatever the
    // pty itself would carry.
    void lineSpeed_pacesTheRequest_data()
    {
        QTest::addColumn<Setting>("setting");
        QTest::newRow("option") << Setting::Option;
        QTest::newRow("console command") << Setting::Console;
    }

    void lineSpeed_pacesTheRequest()
    {
        QFETCH(Setting, setting);
        apply(setting, QStringLiteral("--line-speed"), QStringLiteral("10000"), QStringLiteral("line speed 10000"));
        if (QTest::currentTestFailed())
            return;
        const QByteArray image = randomFirmwareImage(30000, kImageSeed);
        QElapsedTimer clock;
        clock.start();
        const QByteArray answer = line.exchange(Frame::request(Pack(UpdateFirmware, image)), 15000);
        QVERIFY(ControllerLine::answerComplete(answer));
        // Half a second less than the three seconds expected, while an unpaced line would be done
        // far sooner. The 15 s wait above sets the upper limit.
        QVERIFY2(clock.elapsed() >= 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(sim->waitForLog(acceptedImageLogLine(image)));
    }

    // Begins at 100, the lowest speed accepted, and lifts it from the console, so a limit set at
    // start must not outlast the command. 20,000 bytes at that speed need 200 s, ten times the
    // wait allowed below, so an answer in time proves the limit is gone.
    void lineSpeedOff_liftsTheLimit()
    {
        QVERIFY2(startSimulator({QStringLiteral("--line-speed"), QStringLiteral("100")}), qPrintable(sim->errorString()));
        QVERIFY(sim->commandOk(QStringLiteral("line speed off")));
        // At 100 bytes a second this would take three minutes.
        const QByteArray image = randomFirmwareImage(20000, kImageSeed);
        const QByteArray answer = line.exchange(Frame::request(Pack(UpdateFirmware, image)), 20000);
        QVERIFY(ControllerLine::answerComplete(answer));
        QVERIFY(sim->waitForLog(acceptedImageLogLine(image)));
    }

    // The numeric rows sit just outside the accepted ranges: -1 below zero, 600001 one millisecond
    // over ten minutes, 99 one below the lowest speed.
    void badSettings_areRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("negative delay") << QStringLiteral("firmware delay -1");
        QTest::newRow("delay beyond ten minutes") << QStringLiteral("firmware delay 600001");
        QTest::newRow("delay without a number") << QStringLiteral("firmware delay");
        QTest::newRow("unknown firmware word") << QStringLiteral("firmware hold 10");
        QTest::newRow("speed below 100") << QStringLiteral("line speed 99");
        QTest::newRow("speed not a number") << QStringLiteral("line speed fast");
        QTest::newRow("unknown line word") << QStringLiteral("line pace 1000");
    }

    void badSettings_areRefused()
    {
        QFETCH(QString, command);
        QVERIFY2(startSimulator(), qPrintable(sim->errorString()));
        const QStringList reply = sim->command(command);
        // Must come before last(), which may not be called on an empty list.
        QVERIFY(!reply.isEmpty());
        // The last line is the one compared, so lines before the error do not matter.
        QVERIFY2(reply.last().startsWith(QStringLiteral("error: usage: ")), qPrintable(reply.join(QLatin1Char('|'))));
    }

    void badOptions_stopTheSimulator_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("line speed below 100") << QStringList{QStringLiteral("--line-speed"), QStringLiteral("50")};
        QTest::newRow("negative delay") << QStringList{QStringLiteral("--firmware-delay"), QStringLiteral("-5")};
    }

    // Starts the executable directly, because it is expected to end by itself. If a bad value were
    // accepted, it would go on running and the 10 s wait would fail. Exit code 2 and a message
    // with "--" in it tell a refused option from a crash.
    void badOptions_stopTheSimulator()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.start(QStringLiteral(VIRMA_SIM_PATH), arguments);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("--"));
    }
};

// Runs with QCoreApplication, enough for processes and timers, so no display is needed.
QTEST_GUILESS_MAIN(TestVirmaSimFirmware)
#include "tst_virmasimfirmware.moc"
