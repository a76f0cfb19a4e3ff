// The test list fed by the simulated controller end to end: a test run in the
// simulator appears in the list within seconds of its end and opens in a
// window on a click; a stress archive of twenty tests fills the list with every
// ending. With ZARION_SCREENSHOT_DIR set it leaves archive-list.png (the
// monitor with the stress archive listed) and archive-list-panel.png there.

#include "archive/displaytests.h"
#include "archive/widgetfortest.h"
#include "documents/testtexts.h"
#include "helpers/localtimetestmain.h"
#include "helpers/openwindows.h"
#include "helpers/privateruntime.h"
#include "helpers/screenshot.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"
#include "link/controllersthread.h"
#include "link/portinfo.h"
#include "monitor/display.h"

#include <QListWidget>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The monitor panel polling one simulator, as the main window wires it.
class PollingMonitor
{
public:
    explicit PollingMonitor(const SimulatorProcess &sim)
    {
        display.setThread(&thread);
        QObject::connect(&thread, &ControllersThread::sigDisplay, &display, &Display::slotControlDisplay);
        QObject::connect(&thread, &ControllersThread::sigTests, &display, &Display::slotControlTests);
        display.resize(1600, 900);
        display.show();
        thread.start();
        thread.slotSetSerialPort(simulatorPortInfo(sim));
        thread.slotStartCircleTalk();
    }
    ~PollingMonitor() { thread.shutdown(); }

    QListWidget *list() const { return display.testsPanel()->listWidget(); }

    ControllersThread thread;
    Display display;
};

} // namespace

class TestArchiveLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void testRunInSimulator_appearsInListAndOpens();
    void stressArchive_listsEveryTestWithItsEnding();

private:
    PrivateRuntime runtime;
    TemporaryWorkDir workDir;
};

void TestArchiveLive::initTestCase()
{
    // Keep this run's simulators and dump files apart from any other's.
    QVERIFY(runtime.isValid());
    QVERIFY(workDir.isValid());
}

void TestArchiveLive::cleanup()
{
    qDeleteAll(openTestWindows());
}

void TestArchiveLive::testRunInSimulator_appearsInListAndOpens()
{
    SimulatorProcess sim;
    // One archived test; a new one runs 120 plant seconds, 4 s here.
    QVERIFY2(sim.start({QStringLiteral("--tests"), QStringLiteral("1"), QStringLiteral("--speed"), QStringLiteral("30"),
                        QStringLiteral("--test-duration"), QStringLiteral("120"), QStringLiteral("--point-interval"),
                        QStringLiteral("10")}),
             qPrintable(sim.errorString()));
    PollingMonitor monitor(sim);
    QSignalSpy errors(&monitor.display, &Display::sigReadDataError);
    QVERIFY(errors.isValid());
    QTRY_COMPARE_WITH_TIMEOUT(monitor.list()->count(), 1, 15000);

    QVERIFY(sim.commandOk(QStringLiteral("test start")));

    QTRY_COMPARE_WITH_TIMEOUT(monitor.list()->count(), 2, 20000);
    const TestData &ran = monitor.display.testsPanel()->testList().at(1);
    QCOMPARE(int(ran.end_code), 6);  // ended by the simulator's test duration
    QVERIFY(monitor.list()->item(1)->text().endsWith(QStringLiteral(" Таймаут")));
    QVERIFY(ran.points.size() >= 2);
    QCOMPARE(ran.points.first().upkb.size(), 4);

    QListWidget *list = monitor.list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(1)).center());
    QCOMPARE(openTestWindows().size(), 1);
    QCOMPARE(openTestWindows().first()->property("archiveRow").toInt(), 1);
    QVERIFY(openTestWindows().first()->isVisible());
    QCOMPARE(errors.count(), 0);
    // The poll cycle ends before the controller does: a stopped simulator's terminal
    // number is soon another simulator's, which must not get our polls.
    monitor.thread.shutdown();
    QVERIFY(sim.stop());
}

void TestArchiveLive::stressArchive_listsEveryTestWithItsEnding()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--archive-tests"), QStringLiteral("20"), QStringLiteral("--archive-points"),
                        QStringLiteral("30"), QStringLiteral("--archive-blocks"), QStringLiteral("12")}),
             qPrintable(sim.errorString()));
    PollingMonitor monitor(sim);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.list()->count(), 20, 15000);

    const QVector<TestData> &tests = monitor.display.testsPanel()->testList();
    for (int i = 0; i < tests.size(); ++i) {
        QCOMPARE(int(tests.at(i).end_code), i % 9);
        QCOMPARE(monitor.list()->item(i)->text(), testListText(tests.at(i)));
        QCOMPARE(tests.at(i).points.size(), 30);
        QCOMPARE(int(tests.at(i).blocks_nb), 12);
        QCOMPARE(tests.at(i).points.last().upkb.size(), 12);
    }
    // One test a day, the last one yesterday: oldest first.
    QVERIFY(tests.first().begin_datetime < tests.last().begin_datetime);
    QCOMPARE(tests.first().begin_datetime.daysTo(tests.last().begin_datetime), qint64(19));

    monitor.list()->setCurrentRow(3);
    saveScreenshot(monitor.display, QStringLiteral("archive-list.png"));
    saveScreenshot(*monitor.display.testsPanel(), QStringLiteral("archive-list-panel.png"));
    // The poll cycle ends before the controller does: a stopped simulator's terminal
    // number is soon another simulator's, which must not get our polls.
    monitor.thread.shutdown();
    QVERIFY(sim.stop());
}

ZARION_LOCALTIME_TEST_MAIN(TestArchiveLive)

#include "tst_archivelive.moc"
