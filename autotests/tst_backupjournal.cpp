// The journal's pair at a mains failure, against virma-sim through the real
// communication thread: a plant 500 times faster than life, tested at 10 A, fails at a
// 20 A load and is left on its battery until it reaches its end voltage; the entry at
// the failure's start holds the backup time estimated then, the entry at its end the
// failure's real duration beside it, and the two agree.

#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include "documents/livestatereader.h"
#include "history/historyfeed.h"
#include "history/historyrecorder.h"
#include "history/planthistory.h"
#include "link/controllersthread.h"
#include "link/plantsession.h"
#include "link/portinfo.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

HistoryEvent lastOfKind(const QSignalSpy &spy, const QString &kind)
{
    HistoryEvent found;
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).value<HistoryEvent>().kind == kind)
            found = args.at(0).value<HistoryEvent>();
    }
    return found;
}

}  // namespace

class TestBackupJournal : public QObject
{
    Q_OBJECT

private slots:
    void failureEntriesGiveTheEstimateAndTheRealDuration();
};

void TestBackupJournal::failureEntriesGiveTheEstimateAndTheRealDuration()
{
    PrivateRuntime runtime;
    TemporaryWorkDir work;
    QTemporaryDir folder;
    SimulatorProcess sim;
    QVERIFY2(sim.start({"--speed", "500", "--load", "10", "--failure-load", "20", "--end-voltage", "42",
                        "--test-duration", "43200", "--peukert", "1.12", "--capacity-temperature", "0.6"}),
             qPrintable(sim.errorString()));

    ControllersThread thread;
    thread.start();
    HistoryRecorderOptions options;
    options.folder = folder.path();
    PlantSession session(&thread);
    PlantHistory history(&session, options, {}, QStringLiteral("program"));
    QSignalSpy events(history.recorder(), &HistoryRecorder::sigEvent);
    QSignalSpy archives(&session, &PlantSession::sigArchive);
    double voltage = 0;
    connect(&thread, &ControllersThread::sigDisplay, this,
            [&](const QByteArray &doc) { voltage = readLiveState(doc).values.voltage.toDouble(); });

    thread.slotSetSerialPort(simulatorPortInfo(sim));
    thread.slotStartCircleTalk();
    QTRY_VERIFY_WITH_TIMEOUT(!archives.isEmpty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(voltage > 50, 60000);

    QVERIFY(sim.commandOk(QStringLiteral("mains fail")));
    QTRY_VERIFY_WITH_TIMEOUT(!lastOfKind(events, QStringLiteral("backup_at_failure")).kind.isEmpty(), 60000);
    const HistoryEvent start = lastOfKind(events, QStringLiteral("backup_at_failure"));
    QVERIFY2(start.text.startsWith(QStringLiteral("Резерв на начало аварии сети: ≈ ")), qPrintable(start.text));
    QCOMPARE(start.details.value(QStringLiteral("runtime_basis")).toString(), QStringLiteral("discharge"));
    const double estimated = start.details.value(QStringLiteral("runtime_s")).toDouble();
    QVERIFY(estimated > 3600);

    // Plant hours pass in real seconds: the battery is left until it reaches 42 V.
    QTRY_VERIFY_WITH_TIMEOUT(voltage > 0 && voltage <= 42.0, 120000);
    QVERIFY(sim.commandOk(QStringLiteral("mains ok")));
    QTRY_VERIFY_WITH_TIMEOUT(!lastOfKind(events, QStringLiteral("backup_after_failure")).kind.isEmpty(), 60000);
    const HistoryEvent end = lastOfKind(events, QStringLiteral("backup_after_failure"));
    QVERIFY2(end.text.startsWith(QStringLiteral("Авария сети длилась ")), qPrintable(end.text));
    QVERIFY2(end.text.contains(QStringLiteral("; резерв на её начало: ≈ ")), qPrintable(end.text));
    QCOMPARE(end.details.value(QStringLiteral("runtime_at_start_s")).toDouble(), estimated);
    const double actual = end.details.value(QStringLiteral("duration_s")).toDouble();
    qInfo("estimated %.0f s at the failure's start, the battery took %.0f s: %s", estimated, actual, qPrintable(end.text));
    QVERIFY2(qAbs(estimated / actual - 1.0) <= 0.2, qPrintable(end.text));
    // The mains' own entries stay as they were.
    QCOMPARE(lastOfKind(events, QStringLiteral("mains_failed")).text, QStringLiteral("Авария сети"));
    QCOMPARE(lastOfKind(events, QStringLiteral("mains_restored")).text, QStringLiteral("Сеть восстановлена"));

    thread.shutdown();
    sim.stop();
}

QTEST_GUILESS_MAIN(TestBackupJournal)
#include "tst_backupjournal.moc"
