// The mimic diagram: how it scales to its widget, which pixels its push areas
// cover, that it stays inert until the first live state, and what it paints
// for the test status and the contactor.

#include "monitor/displayshema.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

DisplayValues valuesWith(quint8 status, quint8 mode, bool contactor)
{
    DisplayValues v;
    v.status = status;
    v.mode = mode;
    v.contactor = contactor;
    v.voltage = QStringLiteral("53.20");
    v.current = QStringLiteral("-12.5");
    v.capacity = QStringLiteral("3.1");
    v.duration = QTime(1, 25, 7);
    return v;
}

// Paints the diagram at the given size (the scale factors come from painting)
// and returns the picture.
QImage paintAt(DisplayShema &shema, const QSize &size)
{
    shema.resize(size);
    return shema.grab().toImage();
}

void saveScreenshot(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZARION_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name);
}

} // namespace

class TestDisplayShema : public QObject
{
    Q_OBJECT

private slots:
    void scalesWithinBoundedDistortion_data();
    void scalesWithinBoundedDistortion();
    void pressHitsPushAreas_data();
    void pressHitsPushAreas();
    void ignoresPressesWithoutLiveState();
    void paintsStatusBox_data();
    void paintsStatusBox();
    void paintsContactorPosition_data();
    void paintsContactorPosition();
};

void TestDisplayShema::scalesWithinBoundedDistortion_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("sx");
    QTest::addColumn<qreal>("sy");
    QTest::newRow("design size") << QSize(500, 270) << 1.0 << 1.0;
    QTest::newRow("doubled") << QSize(1000, 540) << 2.0 << 2.0;
    QTest::newRow("wide") << QSize(1000, 270) << 1.25 << 1.0;
    QTest::newRow("tall") << QSize(500, 540) << 1.0 << 1.25;
    QTest::newRow("very wide") << QSize(2000, 270) << 1.1875 << 1.0;
    QTest::newRow("slightly wide, kept") << QSize(600, 270) << 1.2 << 1.0;
}

void TestDisplayShema::scalesWithinBoundedDistortion()
{
    QFETCH(QSize, size);
    DisplayShema shema;
    QCOMPARE(shema.scaleFactors(), QPointF(0, 0));
    paintAt(shema, size);
    QTEST(shema.scaleFactors().x(), "sx");
    QTEST(shema.scaleFactors().y(), "sy");
}

void TestDisplayShema::pressHitsPushAreas_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("startAfter");
    QTest::addColumn<int>("stop");
    // At 1000 x 540 the start area is x 702, y 234, 280 x 60 pixels.
    QTest::newRow("start, top left corner") << QPoint(702, 234) << int(Qt::LeftButton) << 1 << 0 << 0;
    QTest::newRow("one pixel left of and above start") << QPoint(701, 233) << int(Qt::LeftButton) << 0 << 0 << 0;
    QTest::newRow("start, bottom right corner") << QPoint(981, 293) << int(Qt::LeftButton) << 1 << 0 << 0;
    QTest::newRow("start after charge, middle") << QPoint(842, 350) << int(Qt::LeftButton) << 0 << 1 << 0;
    QTest::newRow("stop, right button") << QPoint(842, 440) << int(Qt::RightButton) << 0 << 0 << 1;
    QTest::newRow("stop, corner outside the ellipse") << QPoint(703, 411) << int(Qt::MiddleButton) << 0 << 0 << 1;
    QTest::newRow("between start and start after") << QPoint(842, 300) << int(Qt::LeftButton) << 0 << 0 << 0;
    QTest::newRow("status box is no button") << QPoint(842, 50) << int(Qt::LeftButton) << 0 << 0 << 0;
}

void TestDisplayShema::pressHitsPushAreas()
{
    QFETCH(QPoint, at);
    QFETCH(int, button);
    DisplayShema shema;
    shema.setValues(valuesWith(1, 2, true));
    paintAt(shema, QSize(1000, 540));
    QSignalSpy start(&shema, &DisplayShema::sigSendStartTest);
    QSignalSpy startAfter(&shema, &DisplayShema::sigSendStartTestAfter);
    QSignalSpy stop(&shema, &DisplayShema::sigSendStopTest);
    QTest::mousePress(&shema, Qt::MouseButton(button), Qt::NoModifier, at);
    QTEST(int(start.count()), "start");
    QTEST(int(startAfter.count()), "startAfter");
    QTEST(int(stop.count()), "stop");
}

void TestDisplayShema::ignoresPressesWithoutLiveState()
{
    DisplayShema shema;
    QSignalSpy start(&shema, &DisplayShema::sigSendStartTest);
    paintAt(shema, QSize(1000, 540));
    QVERIFY(shema.isDisconnected());
    QTest::mousePress(&shema, Qt::LeftButton, Qt::NoModifier, QPoint(842, 264));
    QCOMPARE(start.count(), 0);

    shema.setValues(valuesWith(1, 2, true));
    QTest::mousePress(&shema, Qt::LeftButton, Qt::NoModifier, QPoint(842, 264));
    QCOMPARE(start.count(), 1);

    shema.slotDisconnect();
    QTest::mousePress(&shema, Qt::LeftButton, Qt::NoModifier, QPoint(842, 264));
    QCOMPARE(start.count(), 1);
}

void TestDisplayShema::paintsStatusBox_data()
{
    QTest::addColumn<bool>("withData");
    QTest::addColumn<int>("status");
    QTest::addColumn<QColor>("inside");
    QTest::addColumn<bool>("framed");
    QTest::newRow("before the first record: empty frame") << false << 0 << QColor(Qt::white) << true;
    QTest::newRow("test running: green") << true << 2 << QColor(Qt::green) << true;
    QTest::newRow("test not started: no fill") << true << 1 << QColor(Qt::white) << true;
    QTest::newRow("unknown status: no box") << true << 5 << QColor(Qt::white) << false;
}

void TestDisplayShema::paintsStatusBox()
{
    QFETCH(bool, withData);
    QFETCH(int, status);
    DisplayShema shema;
    if (withData)
        shema.setValues(valuesWith(quint8(status), 5, true));
    const QImage image = paintAt(shema, QSize(500, 270));
    saveScreenshot(image, QStringLiteral("shema-status-%1-%2.png").arg(withData).arg(status));
    // The status box spans x 351..491, y 20..50; probe its fill away from the text.
    QTEST(QColor(image.pixel(356, 24)), "inside");
    const bool framed = QColor(image.pixel(400, 20)).value() < 128;
    QTEST(framed, "framed");
}

void TestDisplayShema::paintsContactorPosition_data()
{
    QTest::addColumn<bool>("contactor");
    QTest::addColumn<bool>("bladeRaised");
    QTest::newRow("closed") << true << false;
    QTest::newRow("open") << false << true;
}

void TestDisplayShema::paintsContactorPosition()
{
    QFETCH(bool, contactor);
    DisplayShema shema;
    shema.setValues(valuesWith(1, 2, contactor));
    const QImage image = paintAt(shema, QSize(500, 270));
    saveScreenshot(image, QStringLiteral("shema-contactor-%1.png").arg(contactor));
    // The open blade rises above the bus (row 41) towards (215, 35); the closed
    // contact lies on the bus.
    const bool raised = QColor(image.pixel(213, 36)) != QColor(Qt::white);
    QTEST(raised, "bladeRaised");
    const bool busClosed = QColor(image.pixel(209, 41)) != QColor(Qt::white);
    QCOMPARE(busClosed, contactor);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    TestDisplayShema test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displayshema.moc"
