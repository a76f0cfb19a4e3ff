// virma-sim's serial number: the one given on its command line is the one its settings
// hand out, read back by zarionctl over the pseudo-terminal and over loopback TCP, so
// that many simulators stand for many plants; a number the controller could not hold
// is refused at start. One simulator also serves many plants, each on its own port with
// its own serial number.

#include "helpers/ctlrun.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QProcess>
#include <QtTest>

// Starts simulator processes with different serial and plant arguments and reads each number back
// by running the command-line client as another process. Arguments meant to be accepted go through
// SimulatorProcess, whose reported ports are handed to serialOf. Arguments meant to be refused go
// through a bare QProcess, so that the exit code and both output streams can be checked. The
// runtime member is checked once in initTestCase, before any simulator starts.
class TestVirmaSimSerial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void givenSerial_isWhatTheSettingsHandOut_data();
    void givenSerial_isWhatTheSettingsHandOut();
    void twoSimulators_answerWithTheirOwnSerials();
    void serialTheControllerCannotHold_isRefusedAtStart_data();
    void serialTheControllerCannotHold_isRefusedAtStart();
    void manyPlants_eachAnswersOnItsOwnPortWithItsOwnSerial();
    void manyPlantsTheSimulatorCannotServe_areRefusedAtStart_data();
    void manyPlantsTheSimulatorCannotServe_areRefusedAtStart();

private:
    PrivateRuntime runtime;
};

namespace {

QString serialOf(const QString &port)
{
    const CtlRun run = CtlRun::run({QStringLiteral("get"), QStringLiteral("controller.serial"), QStringLiteral("--port"), port});
    // A failed read only logs the client's exit code and error text. The caller's comparison then
    // fails on whatever was printed, with the cause next to it in the log.
    if (run.exitCode != 0)
        qWarning("zarionctl get: %d %s", run.exitCode, qPrintable(run.err));
    return run.outText().trimmed();
}

} // namespace

void TestVirmaSimSerial::initTestCase()
{
    // A failure in initTestCase makes Qt Test give up the remaining test functions.
    QVERIFY(runtime.isValid());
}

void TestVirmaSimSerial::givenSerial_isWhatTheSettingsHandOut_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("serial");

    // Port 0 lets the system pick a free port, so runs side by side do not collide; the test uses
    // the address from portPath() afterwards.
    const QStringList tcp{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    QTest::newRow("default over the pty") << QStringList() << "20231107";
    QTest::newRow("given over the pty") << QStringList{"--serial", "4001"} << "4001";
    QTest::newRow("given over loopback TCP") << (tcp + QStringList{"--serial", "10000017"}) << "10000017";
    // 4294967295 is 2^32 - 1. A signed 32-bit step on the way would turn it into -1.
    QTest::newRow("largest 32-bit number") << (tcp + QStringList{"--serial", "4294967295"}) << "4294967295";
    QTest::newRow("zero") << QStringList{"--serial", "0"} << "0";
    // The number is read as decimal: taken as octal, 0123 would come back as 83.
    QTest::newRow("leading zeros are the same number") << QStringList{"--serial", "000123"} << "123";
}

void TestVirmaSimSerial::givenSerial_isWhatTheSettingsHandOut()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, serial);
    SimulatorProcess sim;
    QVERIFY2(sim.start(arguments), qPrintable(sim.errorString()));
    QCOMPARE(serialOf(sim.portPath()), serial);
    QVERIFY(sim.stop());
}

void TestVirmaSimSerial::twoSimulators_answerWithTheirOwnSerials()
{
    SimulatorProcess north;
    SimulatorProcess south;
    QVERIFY2(north.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--serial"),
                          QStringLiteral("7001")}), qPrintable(north.errorString()));
    QVERIFY2(south.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--serial"),
                          QStringLiteral("7002")}), qPrintable(south.errorString()));
    QVERIFY(north.portPath() != south.portPath());
    // South started second but is asked first, so an answer that merely followed the start order
    // would fail.
    QCOMPARE(serialOf(south.portPath()), QStringLiteral("7002"));
    QCOMPARE(serialOf(north.portPath()), QStringLiteral("7001"));
    QVERIFY(north.stop());
    QVERIFY(south.stop());
}

void TestVirmaSimSerial::serialTheControllerCannotHold_isRefusedAtStart_data()
{
    QTest::addColumn<QString>("serial");

    // This is 2^32, one past the largest value; cut down to 32 bits it would pass as 0.
    QTest::newRow("beyond 32 bits") << "4294967296";
    // This one overflows 64 bits too, so a wider integer type alone does not catch it.
    QTest::newRow("far beyond 32 bits") << "99999999999999999999";
    QTest::newRow("negative") << "-1";
    QTest::newRow("signed") << "+5";
    QTest::newRow("letters") << "12a";
    QTest::newRow("hexadecimal") << "0x10";
    QTest::newRow("exponent") << "1e5";
    QTest::newRow("fraction") << "12.5";
    QTest::newRow("spaces") << " 12";
    QTest::newRow("empty") << "";
    QTest::newRow("a slash for a topic") << "12/34";
}

void TestVirmaSimSerial::serialTheControllerCannotHold_isRefusedAtStart()
{
    QFETCH(QString, serial);
    QProcess sim;
    // QProcess passes each list entry as one argument with no shell between, so the leading space
    // of " 12" reaches the program.
    sim.start(QStringLiteral(VIRMA_SIM_PATH), {QStringLiteral("--no-publish"), QStringLiteral("--serial"), serial});
    // A simulator that accepted the number and kept running would fail here after ten seconds.
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(error.contains(QStringLiteral("--serial wants a whole number from 0 to 4294967295")), qPrintable(error));
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

void TestVirmaSimSerial::manyPlants_eachAnswersOnItsOwnPortWithItsOwnSerial()
{
    SimulatorProcess sim;
    QVERIFY2(sim.startPlants(3, {QStringLiteral("--serial"), QStringLiteral("7001")}), qPrintable(sim.errorString()));
    QCOMPARE(sim.plantSerials(), (QStringList{"7001", "7002", "7003"}));
    const QStringList ports = sim.plantPorts();
    // A set drops duplicates, so a size of 3 shows that the ports all differ.
    QCOMPARE(QSet<QString>(ports.begin(), ports.end()).size(), 3);
    // Asked out of order, each port answers with its own number.
    QCOMPARE(serialOf(ports.at(2)), QStringLiteral("7003"));
    QCOMPARE(serialOf(ports.at(0)), QStringLiteral("7001"));
    QCOMPARE(serialOf(ports.at(1)), QStringLiteral("7002"));
    QVERIFY(sim.stop());
}

void TestVirmaSimSerial::manyPlantsTheSimulatorCannotServe_areRefusedAtStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    // The first plant takes the largest number, and the second would need 4294967296.
    QTest::newRow("serials past 32 bits")
        << QStringList{"--listen", "127.0.0.1:0", "--plants", "2", "--serial", "4294967295"} << "4294967295";
    QTest::newRow("many plants on one pseudo-terminal") << QStringList{"--no-publish", "--plants", "2"} << "--listen";
    QTest::newRow("no plant") << QStringList{"--listen", "127.0.0.1:0", "--plants", "0"} << "--plants";
    // 65535 is the highest TCP port, and the second plant would need the one after it.
    QTest::newRow("ports past 65535") << QStringList{"--listen", "127.0.0.1:65535", "--plants", "2"} << "65535";
}

void TestVirmaSimSerial::manyPlantsTheSimulatorCannotServe_areRefusedAtStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    QProcess sim;
    sim.start(QStringLiteral(VIRMA_SIM_PATH), arguments);
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    // Any non-zero code will do here, while the refused serials must exit with exactly 2.
    QVERIFY(sim.exitCode() != 0);
    QVERIFY(sim.readAllStandardOutput().isEmpty());
    const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(error.contains(complaint), qPrintable(error));
}

// No GUI is needed, only the core application object.
QTEST_GUILESS_MAIN(TestVirmaSimSerial)
#include "tst_virmasimserial.moc"
