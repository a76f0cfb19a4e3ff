// virma-sim's stress archive, asked for over a real pseudo-terminal as the
// program asks for it: the number of tests, points and block readings given on
// its command line, plausible values, one test a day; options outside their
// range are refused at start.

#include "documents/archivereader.h"
#include "documents/controllernumber.h"
#include "helpers/controllerline.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "link/frame.h"
#include "link/pack.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <time.h>

// Runs the simulator as a separate process and reads its archive back through the port it
// publishes, so the options, the framing and the document are checked together. The accepted cases
// go through SimulatorProcess and ControllerLine: start, open the port, send the archive request,
// parse the payload, then compare each test and point with the requested counts. The refused cases
// start the executable directly, since it must exit by itself. The last case lets a second program
// read the simulator's port and checks the JSON it prints. main fixes the time zone before any of
// this starts, because dates are compared in local time.
class TestVirmaSimArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stressArchive_servesRequestedTestsPointsAndBlocks_data();
    void stressArchive_servesRequestedTestsPointsAndBlocks();
    void archiveOptionsOutOfRange_areRefusedAtStart_data();
    void archiveOptionsOutOfRange_areRefusedAtStart();
    void helpExampleOfABatteryToAssess_givesVerdicts();

private:
    PrivateRuntime runtime;
};

void TestVirmaSimArchive::initTestCase()
{
    QVERIFY(runtime.isValid());
}

// The rows also pin the edges. Eleven tests run through end codes 0 to 8 and then 0 and 1 again.
// With 300 points the list keeps all of them, while the count field holds 300 % 256 = 44. With no
// tests the checking loop never runs, so that row only asks for an archive that parses and is
// empty.
void TestVirmaSimArchive::stressArchive_servesRequestedTestsPointsAndBlocks_data()
{
    QTest::addColumn<int>("tests");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("blocks");

    QTest::newRow("every ending once and then some") << 11 << 5 << 3;
    QTest::newRow("more points than the controller keeps") << 1 << 300 << 2;
    QTest::newRow("no block readings") << 2 << 4 << 0;
    QTest::newRow("empty archive") << 0 << 255 << 4;
}

void TestVirmaSimArchive::stressArchive_servesRequestedTestsPointsAndBlocks()
{
    QFETCH(int, tests);
    QFETCH(int, points);
    QFETCH(int, blocks);
    SimulatorProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--archive-tests"), QString::number(tests), QStringLiteral("--archive-points"),
                        QString::number(points), QStringLiteral("--archive-blocks"), QString::number(blocks)}),
             qPrintable(sim.errorString()));
    ControllerLine line;
    QVERIFY(line.open(sim.portPath()));
    const QByteArray answer = line.exchange(Frame::request(Pack(5, QByteArray())), 10000);
    // Completeness is checked before parsing, so a cut or damaged frame fails here and not as a
    // puzzling XML error.
    QVERIFY(ControllerLine::answerComplete(answer));

    const TestArchive archive = readTestArchive(ControllerLine::answerPayload(answer));
    QVERIFY2(archive.ok, qPrintable(archive.error.message));
    QCOMPARE(archive.tests.size(), tests);
    // Taken after the answer has arrived, so each generated test must have begun before this
    // moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < tests; ++i) {
        const TestData &test = archive.tests.at(i);
        QCOMPARE(int(test.end_code), i % 9);
        QCOMPARE(int(test.blocks_nb), blocks);
        QCOMPARE(int(test.points_count), points % 256);
        QCOMPARE(test.points.size(), points);
        QVERIFY(test.begin_datetime < now);
        // daysTo counts calendar dates, not spans of 24 hours, and the positive 1 also fixes the
        // order: oldest test first.
        if (i > 0)
            QCOMPARE(archive.tests.at(i - 1).begin_datetime.daysTo(test.begin_datetime), qint64(1));
        QVERIFY(controllerNumber(test.summ_capacity) > 0);
        for (int p = 0; p < test.points.size(); ++p) {
            const PointData &point = test.points.at(p);
            QCOMPARE(point.upkb.size(), blocks);
            // A first point may share the test's start time, but every later point must be
            // strictly after the one before it.
            QVERIFY(point.datetime >= test.begin_datetime);
            if (p > 0)
                QVERIFY(point.datetime > test.points.at(p - 1).datetime);
            const double voltage = controllerNumber(point.voltage);
            QVERIFY2(voltage > 40 && voltage < 60, qPrintable(point.voltage));
            for (const UpkbData &reading : point.upkb)
                QVERIFY(controllerNumber(reading.block_voltage) > 0);
        }
    }
    QVERIFY(sim.stop());
}

void TestVirmaSimArchive::archiveOptionsOutOfRange_areRefusedAtStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("too many tests") << QStringList{"--archive-tests", "101"} << "--archive-tests";
    QTest::newRow("no points") << QStringList{"--archive-tests", "1", "--archive-points", "0"} << "--archive-points";
    // 255 is the largest number one byte can hold, so 256 is the first value past it.
    QTest::newRow("more blocks than a byte counts") << QStringList{"--archive-tests", "1", "--archive-blocks", "256"}
                                                    << "--archive-blocks";
    QTest::newRow("seeded and stress archive at once") << QStringList{"--tests", "2", "--archive-tests", "2"}
                                                       << "exclude each other";
    // The product is what counts here: 100 tests x 1000 points x 255 blocks is 25,500,000
    // readings, and the complaint must be about that total.
    QTest::newRow("more readings than one answer should carry")
        << QStringList{"--archive-tests", "100", "--archive-points", "1000", "--archive-blocks", "255"}
        << "readings";
}

void TestVirmaSimArchive::archiveOptionsOutOfRange_areRefusedAtStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    QProcess sim;
    sim.start(QStringLiteral(VIRMA_SIM_PATH), arguments);
    // A simulator that accepted the options would keep running, so the wait running out is how a
    // missing refusal shows up.
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(error.contains(complaint), qPrintable(error));
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

// The help's example is run exactly as written, and the health assessment the operator's
// tools make of its archive must judge the battery: the discharges that end by themselves
// get a verdict, and the fading capacity a trend.
void TestVirmaSimArchive::helpExampleOfABatteryToAssess_givesVerdicts()
{
    QProcess help;
    help.start(QStringLiteral(VIRMA_SIM_PATH), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    // simplified() turns line breaks and runs of spaces into single spaces, so an example wrapped
    // in the help still matches and splits without empty arguments.
    const QString text = QString::fromUtf8(help.readAllStandardOutput()).simplified();
    const QRegularExpressionMatch example =
        QRegularExpression(QStringLiteral("Батарея для оценки: (.*?) даёт ")).match(text);
    QVERIFY2(example.hasMatch(), qPrintable(text));
    const QStringList arguments = example.captured(1).split(QLatin1Char(' '));
    // Guards against the pattern having caught ordinary prose: the first word must be an option,
    // with at least one more word after it.
    QVERIFY2(arguments.size() >= 2 && arguments.first().startsWith(QLatin1String("--")), qPrintable(example.captured(1)));

    SimulatorProcess sim;
    QVERIFY2(sim.start(arguments), qPrintable(sim.errorString()));
    QProcess health;
    health.start(QStringLiteral(ZARIONCTL_PATH), {QStringLiteral("health"), QStringLiteral("--port"), sim.portPath(),
                                                  QStringLiteral("--json")});
    QVERIFY(health.waitForFinished(120000));
    QCOMPARE(health.exitCode(), 0);
    // Output that is not JSON gives an empty object here and then fails on the number of tests
    // below.
    const QJsonObject report = QJsonDocument::fromJson(health.readAllStandardOutput()).object();
    const QJsonArray tests = report.value(QStringLiteral("tests")).toArray();
    // The 8 follows from the arguments in the help's example; a different test count there needs a
    // change here.
    QCOMPARE(tests.size(), 8);
    int judged = 0;
    for (const QJsonValue &value : tests) {
        const QJsonObject test = value.toObject();
        // End code 2 is the one ending that may go without a verdict; a test with any other code
        // must have been judged.
        const bool stoppedByOperator = test.value(QStringLiteral("end_code")).toInt() == 2;
        const bool hasVerdict = test.value(QStringLiteral("verdict")).toString() != QLatin1String("not_assessed");
        QVERIFY2(stoppedByOperator || hasVerdict, qPrintable(QJsonDocument(test).toJson(QJsonDocument::Compact)));
        judged += hasVerdict ? 1 : 0;
    }
    // Without this floor, an archive made up only of operator-stopped tests would pass the loop
    // with nothing judged.
    QVERIFY2(judged >= 5, qPrintable(QString::number(judged)));
    QVERIFY(report.value(QStringLiteral("trend")).toObject().value(QStringLiteral("has_line")).toBool());
    QVERIFY(report.value(QStringLiteral("trend")).toObject().value(QStringLiteral("falling")).toBool());
}

int main(int argc, char **argv)
{
    // Must come before the first local time conversion and before any child process starts, since
    // the children inherit the environment; tzset makes the C library take up the new value.
    qputenv("TZ", "Europe/Moscow");
    tzset();
    QCoreApplication app(argc, argv);
    TestVirmaSimArchive test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_virmasimarchive.moc"
