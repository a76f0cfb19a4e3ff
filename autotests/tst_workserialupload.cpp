// The serial worker sending a firmware image to virma-sim over a real pseudo-terminal:
// the image goes out whole, a piece at a time, and the worker reports how much of it
// the line has taken.

#include "helpers/firmwareimage.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/workerharness.h"

#include "link/commandcode.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A fixed seed: a failing run sends the same images again.
constexpr quint32 kImageSeed = 11;

// One emission of sigUploadProgress. Both fields are qint64 because QCOMPARE takes two operands of
// the same type and the checks below compare them with qint64 values.
struct Report {
    qint64 sent;
    qint64 total;
};

// Keeps the order of emission, which the checks for the first, the last and the rising reports
// depend on.
QList<Report> reports(const QSignalSpy &spy)
{
    QList<Report> list;
    for (const QList<QVariant> &arguments : spy)
        list.append({arguments.at(0).toLongLong(), arguments.at(1).toLongLong()});
    return list;
}

} // namespace

class TestWorkSerialUpload : public QObject
{
    Q_OBJECT

private:
    PrivateRuntime runtime;

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        // The spies store signal arguments as QVariant, and a connection between threads copies
        // them by type name, so both types are registered before the first spy exists.
        qRegisterMetaType<Pack>("Pack");
        qRegisterMetaType<StatusSendCommand>("StatusSendCommand");
    }

    void upload_reportsFromZeroToTheImageSize_atMostTenTimesASecond_data()
    {
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<int>("lineSpeed");
        // A loose lower bound: 614400 bytes at 200000 a second take about 3.1 s, room for some
        // thirty reports, of which a slow machine must still deliver five.
        QTest::addColumn<int>("fewestReports");
        // About three seconds on the line: many reports, each a step up.
        QTest::newRow("600 KiB at 200 000 bytes/s") << 600 * 1024 << 200000 << 5;
        // The transfer may end within one 100 ms step, so only the opening and closing reports are
        // certain.
        QTest::newRow("64 KiB at full pty speed") << 64 * 1024 << 0 << 2;
        // Zero is both start and end here, yet two reports are still expected, each 0 of 0.
        QTest::newRow("empty image") << 0 << 0 << 2;
    }

    void upload_reportsFromZeroToTheImageSize_atMostTenTimesASecond()
    {
        QFETCH(int, imageSize);
        QFETCH(int, lineSpeed);
        QFETCH(int, fewestReports);
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--line-speed"), QString::number(lineSpeed)}), qPrintable(sim.errorString()));
        WorkerHarness worker;
        // Both spies are attached before the port is set and the pack is added, so the opening
        // report of zero cannot be missed.
        QSignalSpy progress(&worker, &WorkerHarness::sigUploadProgress);
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        QVERIFY(progress.isValid() && done.isValid());
        worker.setPort(sim.portPath());

        const QByteArray image = randomFirmwareImage(imageSize, kImageSeed);
        // Started before the pack is handed over and read after sigWorkDo, so the window covers
        // the whole upload. A window of 3100 ms allows 2 + 31 = 33 reports.
        QElapsedTimer window;
        window.start();
        worker.addPack(Pack(UpdateFirmware, image));
        QVERIFY(done.wait(60000));
        const qint64 windowMs = window.elapsed();
        QCOMPARE(int(done.at(0).at(0).value<Pack>().status), int(LinkOk));
        // LinkOk is only the worker's own verdict; the simulator's log line for this very image
        // confirms what arrived at the other end.
        QVERIFY2(sim.waitForLog(acceptedImageLogLine(image)), qPrintable(sim.log()));

        const QList<Report> seen = reports(progress);
        QVERIFY2(seen.size() >= fewestReports, qPrintable(QString::number(seen.size())));
        QCOMPARE(seen.first().sent, qint64(0));
        QCOMPARE(seen.last().sent, qint64(imageSize));
        for (int i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen.at(i).total, qint64(imageSize));
            // Equal neighbours are allowed, as the empty image reports 0 after 0; only a step back
            // fails.
            if (i > 0)
                QVERIFY(seen.at(i).sent >= seen.at(i - 1).sent);
        }
        // The first and the last report, and in between one per 100 ms at most.
        QVERIFY2(seen.size() <= 2 + windowMs / 100, qPrintable(QStringLiteral("%1 reports in %2 ms")
                                                                   .arg(seen.size()).arg(windowMs)));
    }

    // The pack is added once, yet the simulator must log command 7 twice: the worker repeats the
    // upload itself after the fault and still ends with LinkOk.
    void retriedUpload_reportsEachAttemptFromZero()
    {
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--fault"), QStringLiteral("echo-once-cmd-7")}), qPrintable(sim.errorString()));
        WorkerHarness worker;
        QSignalSpy progress(&worker, &WorkerHarness::sigUploadProgress);
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        worker.setPort(sim.portPath());
        const QByteArray image = randomFirmwareImage(100 * 1024, kImageSeed);
        worker.addPack(Pack(UpdateFirmware, image));
        QVERIFY(done.wait(30000));
        QCOMPARE(int(done.at(0).at(0).value<Pack>().status), int(LinkOk));
        // The log comes from another process and may lag behind the worker's signal, so it is
        // polled. The 102400 in the pattern is the image size, 100 * 1024.
        QTRY_COMPARE_WITH_TIMEOUT(sim.log().count(QRegularExpression(QStringLiteral("cmd 7 data 102400 ->"))), 2, 5000);

        int starts = 0;
        int ends = 0;
        // The image is not empty, so no report counts as both a start and an end; two of each
        // means one full run from zero per attempt.
        for (const Report &report : reports(progress)) {
            starts += report.sent == 0 ? 1 : 0;
            ends += report.sent == image.size() ? 1 : 0;
        }
        QCOMPARE(starts, 2);
        QCOMPARE(ends, 2);
    }

    void otherRequests_reportNoProgress_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("settings read") << int(ReadSettings) << QByteArray();
        QTest::newRow("clock set") << int(SetDateTime) << QByteArray(9, '\0');
        // As large as the smaller firmware image above, so size alone must not bring progress
        // reports.
        QTest::newRow("settings write of 64 KiB") << int(WriteSettings) << QByteArray(64 * 1024, 'x');
    }

    void otherRequests_reportNoProgress()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, data);
        SimulatorProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        WorkerHarness worker;
        QSignalSpy progress(&worker, &WorkerHarness::sigUploadProgress);
        QSignalSpy stopped(&worker, &WorkerHarness::sigStopCircleTalk);
        QSignalSpy done(&worker, &WorkerHarness::sigWorkDo);
        worker.setPort(sim.portPath());
        worker.addPack(Pack(quint8(command), data));
        // A document that is not well-formed is refused with an error answer, which stops the cycle.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() || !stopped.isEmpty(), 10000);
        // Proves that the request reached the simulator with its full payload, for example "data
        // 65536 ->" for the settings write; otherwise the absence of reports would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QStringLiteral("cmd %1 data %2 ->").arg(command).arg(data.size())), 5000);
        QCOMPARE(progress.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWorkSerialUpload)
#include "tst_workserialupload.moc"
