// The monitor polling the simulated controller end to end: the plant at rest
// fills the panels second by second, and pressing "ЗАПУСК" on the diagram
// starts a test that the diagram then shows as running. With
// ZARION_SCREENSHOT_DIR set it leaves monitor-rest.png and monitor-test.png there.

#include "helpers/localtimetestmain.h"
#include "helpers/privateruntime.h"
#include "helpers/screenshot.h"
#include "helpers/simulatorprocess.h"
#include "link/controllersthread.h"
#include "link/portinfo.h"
#include "monitor/display.h"
#include "monitor/displayalarms.h"
#include "monitor/displayplot.h"
#include "monitor/displayshema.h"

#include <QSignalSpy>
#include <QtTest>


namespace {

QPoint centreInPixels(const DisplayShema &shema, const QRectF &area)
{
    const QPointF scale = shema.scaleFactors();
    return QPoint(int(area.center().x() * scale.x()), int(area.center().y() * scale.y()));
}

} // namespace

class TestMonitorLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsPlantAndStartsTest();

private:
    PrivateRuntime runtime;
};

void TestMonitorLive::initTestCase()
{
    // Keep this run's simulator apart from any other's published port.
    QVERIFY(runtime.isValid());
}

void TestMonitorLive::showsPlantAndStartsTest()
{
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    ControllersThread thread;
    Display display;
    display.setThread(&thread);
    connect(&thread, &ControllersThread::sigDisplay, &display, &Display::slotControlDisplay);
    connect(&thread, &ControllersThread::sigTests, &display, &Display::slotControlTests);
    QSignalSpy errors(&display, &Display::sigReadDataError);
    display.resize(1600, 900);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    thread.start();
    thread.slotSetSerialPort(simulatorPortInfo(sim));
    thread.slotStartCircleTalk();

    QTRY_VERIFY_WITH_TIMEOUT(display.plotPanel()->sampleTimes().size() >= 4, 15000);
    const DisplayShema &shema = *display.shemaPanel();
    QCOMPARE(int(shema.shownValues().status), 1);
    QCOMPARE(int(shema.shownValues().mode), 2);
    QVERIFY(!shema.shownValues().voltage.isEmpty());
    QVERIFY(!display.alarmsPanel()->bannerText().isEmpty());
    saveScreenshot(display, QStringLiteral("monitor-rest.png"));

    display.shemaPanel()->grab();
    QTest::mouseClick(display.shemaPanel(), Qt::LeftButton, Qt::NoModifier,
                      centreInPixels(shema, shema.geometryInDesign().startArea));
    QTRY_COMPARE_WITH_TIMEOUT(int(shema.shownValues().status), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(display.plotPanel()->sampleTimes().size() >= 12, 15000);
    QVERIFY(shema.shownValues().current.toDouble() < 0);
    QVERIFY(display.alarmsPanel()->listText().contains(QStringLiteral("Разряд")));
    saveScreenshot(display, QStringLiteral("monitor-test.png"));

    QCOMPARE(errors.count(), 0);
    thread.shutdown();
    sim.stop();
}

ZARION_LOCALTIME_TEST_MAIN(TestMonitorLive)

#include "tst_monitorlive.moc"
