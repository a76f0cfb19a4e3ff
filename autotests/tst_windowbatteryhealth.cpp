// The window "Состояние аккумуляторной батареи" on a polled virma-sim whose battery
// fades from test to test and whose block 2 is weak: the weak block ranked first, the
// trend falling, a new test appearing without reopening; the rated capacity from the
// settings read, else from the field, kept per controller in the program's settings;
// the CSV, HTML and PDF exports written and read back. With ZARION_SCREENSHOT_DIR set it
// leaves battery-health.png there.

#include "health/healthtexts.h"
#include "healthview/blockvoltageplot.h"
#include "healthview/healthtrendplot.h"
#include "healthview/windowbatteryhealth.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "helpers/privateruntime.h"
#include "helpers/screenshot.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"
#include "link/controllersthread.h"
#include "link/portinfo.h"
#include "shell/mainwindow.h"
#include "healthview/dischargecurveplot.h"
#include "shell/startoptions.h"

#include <QAction>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <qwt_plot_barchart.h>
#include <qwt_plot_curve.h>

#include <time.h>

namespace {

// Tests a quarter apart at the ten-hour current down to 1.7 V a cell, 4 % of capacity
// lost with each, block 2 weak; ten plant hours of discharge take a few seconds here.
const QStringList kFadingBattery = {QStringLiteral("--tests"), QStringLiteral("6"), QStringLiteral("--test-interval"),
                                    QStringLiteral("90"), QStringLiteral("--fade"), QStringLiteral("4"),
                                    QStringLiteral("--weak-block"), QStringLiteral("2"), QStringLiteral("--load"),
                                    QStringLiteral("10"), QStringLiteral("--end-voltage"), QStringLiteral("40.8"),
                                    QStringLiteral("--test-duration"), QStringLiteral("43200"), QStringLiteral("--speed"),
                                    QStringLiteral("5000"), QStringLiteral("--point-interval"), QStringLiteral("180")};

// The communication thread polling one simulator, as the main window wires it.
class PollingThread
{
public:
    explicit PollingThread(const SimulatorProcess &sim)
    {
        thread.start();
        thread.slotSetSerialPort(simulatorPortInfo(sim));
        thread.slotStartCircleTalk();
    }
    ~PollingThread() { thread.shutdown(); }

    ControllersThread thread;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestWindowBatteryHealth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fadingBatteryWithWeakBlock_showsWeakBlockFirstAndFallingTrend();
    void enteredCapacityIsKeptPerController();
    void capacityThatIsNoNumberIsRefused();
    void unwritableFileIsRefused();
    void menuBarEntryOpensTheWindow();
    void floatDriftFromTheHistoryShowsALineAndTheWarningBar_data();
    void floatDriftFromTheHistoryShowsALineAndTheWarningBar();

private:
    PrivateRuntime runtime;
    TemporaryWorkDir workDir;
};

void TestWindowBatteryHealth::initTestCase()
{
    QVERIFY(runtime.isValid());
    QVERIFY(workDir.isValid());
}

void TestWindowBatteryHealth::fadingBatteryWithWeakBlock_showsWeakBlockFirstAndFallingTrend()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start(kFadingBattery), qPrintable(sim.errorString()));
    PollingThread polling(sim);
    WindowBatteryHealth window(&polling.thread);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(window.health().tests.size(), 6, 20000);

    // No settings read and nothing entered: no per cent, no trend.
    QVERIFY(window.health().trend.points.isEmpty());
    QVERIFY(!window.ratedCapacitySource()->text().isEmpty());
    QCOMPARE(window.table()->item(0, 5)->text(), QStringLiteral("—"));

    // The settings read in this session give the rated capacity and the block limit.
    polling.thread.slotSettingsLoad();
    QTRY_VERIFY_WITH_TIMEOUT(window.ratedCapacityField()->isReadOnly(), 10000);
    QCOMPARE(window.ratedCapacityField()->text(), QStringLiteral("100"));
    QVERIFY(window.ratedCapacitySource()->text().startsWith(QStringLiteral("из настроек контроллера")));
    QCOMPARE(window.inputs().blockVdownMv.value_or(-1), 300.0);

    int completed = 0;
    for (const TestHealth &test : window.health().tests) {
        QVERIFY(test.blocks.available);
        QVERIFY(test.blocks.thresholdFromSettings);
        if (!test.completed)
            continue;
        // A full discharge shows the weak block lowest.
        QCOMPARE(test.blocks.ranking.first(), 2);
        ++completed;
    }
    QVERIFY(completed >= 3);
    // The weak block of a full discharge is out by more than the controller allows.
    const TestHealth &lastCompleted = window.health().tests.at(window.health().trend.points.last().testIndex);
    QCOMPARE(lastCompleted.blocks.weakBlocks, QVector<int>{2});
    QVERIFY(window.table()->item(lastCompleted.testIndex, 6)->text().startsWith(QStringLiteral("2 (")));

    const HealthTrend &trend = window.health().trend;
    QCOMPARE(trend.points.size(), completed);
    QVERIFY(trend.hasLine);
    QVERIFY(trend.falling);
    QVERIFY2(trend.slopePercentPerYear < -5.0, qPrintable(QString::number(trend.slopePercentPerYear)));
    QVERIFY(trend.reaches80.isValid());
    QVERIFY(trend.points.first().capacityPercent > trend.points.last().capacityPercent);
    QVERIFY(window.trendSummary()->text().startsWith(QStringLiteral("Тренд: -")));
    QCOMPARE(int(window.trendPlot()->capacityCurve()->dataSize()), completed);
    QCOMPARE(int(window.trendPlot()->trendCurve()->dataSize()), 2);

    window.selectTest(lastCompleted.testIndex);
    QCOMPARE(int(window.blockPlot()->weakBars()->dataSize()), 1);
    QCOMPARE(window.blockPlot()->weakBars()->sample(0).x(), 2.0);
    QCOMPARE(int(window.blockPlot()->soundBars()->dataSize()), 3);
    // The backup time rests on the newest completed test: its curve is drawn and named.
    QVERIFY(window.curvePlot()->curve()->dataSize() > 2);
    QVERIFY2(window.backupSummary()->text().startsWith(QStringLiteral("Резерв считается по тесту ")),
             qPrintable(window.backupSummary()->text()));
    QVERIFY2(window.backupSummary()->text().contains(QStringLiteral("Резерв: ≈ ")), qPrintable(window.backupSummary()->text()));
    saveScreenshot(window, QStringLiteral("battery-health.png"));

    // Exports, read back.
    const QString csvPath = workDir.filePath(QStringLiteral("health.csv"));
    QVERIFY(window.saveCsv(csvPath));
    const QStringList csvLines = QString::fromUtf8(fileBytes(csvPath).mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(csvLines.size(), 1 + 6 + 1 + 3 + 1);
    const QStringList row = csvLines.at(1 + lastCompleted.testIndex).split(QLatin1Char(';'));
    QVERIFY(row.at(14).startsWith(QStringLiteral("2 ")));  // blocks from the weakest
    QCOMPARE(row.at(15), QStringLiteral("2"));              // weak blocks
    QCOMPARE(row.at(16), QStringLiteral("300"));            // the controller's limit, mV
    const QString htmlPath = workDir.filePath(QStringLiteral("health.html"));
    QVERIFY(window.saveReport(htmlPath));
    const QString html = QString::fromUtf8(fileBytes(htmlPath));
    QVERIFY(html.contains(QStringLiteral("<h2><center>Состояние аккумуляторной батареи</center></h2>")));
    QCOMPARE(html.count(QStringLiteral("<img src=\"data:image/png;base64,")), 2);
    QVERIFY(html.contains(QStringLiteral("Номинальная ёмкость: 100 А*ч, из настроек контроллера")));
    const QString pdfPath = workDir.filePath(QStringLiteral("health.pdf"));
    QVERIFY(window.saveReport(pdfPath));
    QVERIFY(fileBytes(pdfPath).startsWith("%PDF"));

    // A test run now appears without reopening the window; the selection stays.
    const int selectedIndex = lastCompleted.testIndex;
    QVERIFY(sim.commandOk(QStringLiteral("test start")));
    QTRY_COMPARE_WITH_TIMEOUT(window.health().tests.size(), 7, 30000);
    QCOMPARE(window.table()->rowCount(), 7);
    QCOMPARE(window.selectedTest(), selectedIndex);

    polling.thread.shutdown();
    QVERIFY(sim.stop());
}

void TestWindowBatteryHealth::enteredCapacityIsKeptPerController()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start(kFadingBattery), qPrintable(sim.errorString()));
    PollingThread polling(sim);
    {
        WindowBatteryHealth window(&polling.thread);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.health().tests.size(), 6, 20000);
        QVERIFY(!window.ratedCapacityField()->isReadOnly());
        window.ratedCapacityField()->setText(QStringLiteral("80"));
        emit window.ratedCapacityField()->editingFinished();
        QCOMPARE(window.inputs().ratedCapacityAh.value_or(-1), 80.0);
        QVERIFY(window.health().trend.falling);
        QVERIFY(!window.health().tests.last().blocks.thresholdFromSettings);
    }
    // A window opened later, in this run or the next, finds it again.
    WindowBatteryHealth again(nullptr);
    QCOMPARE(again.ratedCapacityField()->text(), QStringLiteral("80"));
    QCOMPARE(again.inputs().ratedCapacityAh.value_or(-1), 80.0);
    QVERIFY(again.ratedCapacitySource()->text().startsWith(QStringLiteral("введена оператором")));

    // The settings read name the controller: its own capacity rules from then on.
    WindowBatteryHealth reading(&polling.thread);
    polling.thread.slotSettingsLoad();
    QTRY_VERIFY_WITH_TIMEOUT(reading.ratedCapacityField()->isReadOnly(), 10000);
    QCOMPARE(reading.inputs().ratedCapacityAh.value_or(-1), 100.0);
    polling.thread.shutdown();
    QVERIFY(sim.stop());
}

void TestWindowBatteryHealth::capacityThatIsNoNumberIsRefused()
{
    WindowBatteryHealth window(nullptr);
    const std::optional<double> before = window.inputs().ratedCapacityAh;
    for (const QString &text : {QStringLiteral("abc"), QStringLiteral("-5"), QStringLiteral("0"), QStringLiteral("1e9")}) {
        window.ratedCapacityField()->setText(text);
        emit window.ratedCapacityField()->editingFinished();
        QCOMPARE(window.inputs().ratedCapacityAh, before);
        QCOMPARE(window.ratedCapacitySource()->text(), QStringLiteral("Введите число больше 0, например 100."));
    }
    window.ratedCapacityField()->setText(QStringLiteral("95,5"));
    emit window.ratedCapacityField()->editingFinished();
    QCOMPARE(window.inputs().ratedCapacityAh.value_or(-1), 95.5);
}

void TestWindowBatteryHealth::unwritableFileIsRefused()
{
    WindowBatteryHealth window(nullptr);
    const QString missing = workDir.filePath(QStringLiteral("no-such-folder/health"));
    QVERIFY(!window.saveCsv(missing + QStringLiteral(".csv")));
    QVERIFY(!window.saveReport(missing + QStringLiteral(".html")));
    QVERIFY(!window.saveReport(missing + QStringLiteral(".pdf")));
    QVERIFY(!QFile::exists(missing + QStringLiteral(".pdf")));
}

void TestWindowBatteryHealth::menuBarEntryOpensTheWindow()
{
    MainWindow main;
    auto *entry = main.findChild<QAction *>(QStringLiteral("actionBatteryHealth"));
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Состояние аккумуляторной батареи..."));
    QVERIFY(entry->isEnabled());
    auto *window = main.findChild<WindowBatteryHealth *>();
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    entry->trigger();
    QVERIFY(window->isVisible());
    QVERIFY(window->isWindow());
    QCOMPARE(window->windowTitle(), QStringLiteral("Состояние аккумуляторной батареи"));
}

void TestWindowBatteryHealth::floatDriftFromTheHistoryShowsALineAndTheWarningBar_data()
{
    QTest::addColumn<int>("deviation");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("drawnInWarning");
    QTest::newRow("three days below") << -240 << QStringLiteral("Блок 3: на подзаряде ниже среднего на 240 мВ (порог 200 мВ) с %1")
                                      << true;
    QTest::newRow("three days above") << 210 << QStringLiteral("Блок 3: на подзаряде выше среднего на 210 мВ (порог 200 мВ) с %1")
                                      << true;
    QTest::newRow("within the threshold") << -150
        << QStringLiteral("Дрейф блоков на подзаряде: все блоки в пределах порога 200 мВ.") << false;
}

// The program polling virma-sim with a history that holds thirty days of float before
// today, block 3 off the others on the last three: once the controller's serial number
// names the file, the health window says so and draws block 3's bar in the warning colour.
void TestWindowBatteryHealth::floatDriftFromTheHistoryShowsALineAndTheWarningBar()
{
    QFETCH(int, deviation);
    QFETCH(QString, line);
    QFETCH(bool, drawnInWarning);
    QTemporaryDir dir;
    const QDate today = QDate::currentDate();
    {
        HistoryDatabase db;
        QCOMPARE(db.open(HistoryPaths::databasePath(dir.path(), QStringLiteral("20231107")), true),
                 HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (int back = 30; back >= 1; --back) {
            MinuteRecord r;
            r.minute = QDateTime(today.addDays(-back), QTime(12, 0)).toSecsSinceEpoch() / 60;
            r.mode = 2;
            r.blockVdown = 200;
            const int d = back <= 3 ? deviation : 0;
            r.blockVoltages = {13500 - d / 3, 13500 - d / 3, 13500 + d, 13500 - d / 3};
            QVERIFY(db.insertMinute(r));
        }
        QVERIFY(db.commit());
    }
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    MainWindow main;
    main.applyStartOptions(StartOptions::parse({"zarion-monitor", "--port", sim.portPath(), "--poll", "--history-dir", dir.path()}));
    auto *window = main.findChild<WindowBatteryHealth *>();
    QVERIFY(window);
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->floatDriftSummary()->isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(window->blockPlot()->soundBars()->dataSize() > 0, 30000);
    QCOMPARE(window->floatDriftSummary()->text(), line.arg(today.addDays(-3).toString(QStringLiteral("dd.MM.yyyy"))));
    const QwtPlotBarChart *warning = window->blockPlot()->driftBars();
    QCOMPARE(int(warning->dataSize()), drawnInWarning ? 1 : 0);
    if (drawnInWarning)
        QCOMPARE(warning->sample(0).x(), 3.0);
    for (size_t i = 0; i < window->blockPlot()->soundBars()->dataSize(); ++i)
        QVERIFY(window->blockPlot()->soundBars()->sample(i).x() != 3.0 || !drawnInWarning);
}

// The program's settings go to a folder of this run's own.
int main(int argc, char **argv)
{
    qputenv("TZ", "Europe/Moscow");
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestWindowBatteryHealth test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowbatteryhealth.moc"
