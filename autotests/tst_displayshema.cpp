// The mimic diagram: how it scales to its widget, which pixels its push areas
// cover, that it stays inert until the first live state, and what it paints
// for the test status and the contactor.

#include "helpers/paintedtexts.h"
#include "helpers/screenshot.h"
#include "monitor/displayshema.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPainter>
#include <QPicture>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

// QTest keeps the cells of a data row by meta type, and changedReadings_repaintWhereTheyWere() has
// whole DisplayValues records as cells.
Q_DECLARE_METATYPE(DisplayValues)

namespace {

// Only the three arguments vary from call to call. mains is not assigned here, so a test whose
// result depends on it has to set it, as says() does.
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

// The texts painted with their baseline start inside the region, in paint order.
QString textsIn(const QList<PaintedText> &texts, const QRectF &region)
{
    QStringList found;
    for (const PaintedText &t : texts)
        if (region.contains(t.at))
            found.append(t.text);
    // The separator keeps two texts from passing as one: "a" and "b" give "a|b", so comparing with
    // a single expected text also proves that no second one starts in the region. No match gives
    // an empty string.
    return found.join(QLatin1Char('|'));
}

QStringList childNames(QAccessibleInterface *iface)
{
    QStringList names;
    for (int i = 0; i < iface->childCount(); ++i)
        names.append(iface->child(i)->text(QAccessible::Name));
    return names;
}

QStringList childValues(QAccessibleInterface *iface)
{
    QStringList values;
    for (int i = 0; i < iface->childCount(); ++i)
        values.append(iface->child(i)->text(QAccessible::Value));
    return values;
}

// The texts whose baseline starts at this point (to a pixel).
QString textsAt(const QList<PaintedText> &texts, const QPointF &point)
{
    // The square reaches one unit to each side, so the point (10, 20) accepts baselines from 9 to
    // 11 across and from 19 to 21 down.
    return textsIn(texts, QRectF(point - QPointF(1, 1), QSizeF(2, 2)));
}


} // namespace

// QTest runs the private slots and calls a test once per row when a slot of the same name with
// _data exists. Every test builds its own DisplayShema and the class has no fields, so no state
// passes from one test to the next. Size and values are set first, then the test checks pixels,
// recorded texts, signals or accessible parts.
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
    void says_data();
    void says();
    void changedReadings_repaintWhereTheyWere_data();
    void changedReadings_repaintWhereTheyWere();
    void keptFrame_paintsAsTheShapesDrawnAnew_data();
    void keptFrame_paintsAsTheShapesDrawnAnew();
    void accessible_namesReadingsAndPushAreas();
    void accessible_valuesFollowTheLiveState();
    void accessible_pressActsLikeAClick_data();
    void accessible_pressActsLikeAClick();
    void accessible_placesPartsWhereTheyArePainted();
};

// The wide row has plain ratios of 2 and 1 to the 500 x 270 design but expects 1.25 and 1, while a
// ratio of 1.2 is kept. The very wide row, with a ratio of 4, expects 1.1875, less than the wide
// one, so the bound is not a simple cut at 1.25.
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
    // The factors are zero until the first paint, so whoever needs them has to paint first; this
    // line pins that order.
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
    // The last pixel inside is one less than origin plus size: 702 + 280 - 1 = 981 and 234 + 60 -
    // 1 = 293.
    QTest::newRow("start, bottom right corner") << QPoint(981, 293) << int(Qt::LeftButton) << 1 << 0 << 0;
    QTest::newRow("start after charge, middle") << QPoint(842, 350) << int(Qt::LeftButton) << 0 << 1 << 0;
    QTest::newRow("stop, right button") << QPoint(842, 440) << int(Qt::RightButton) << 0 << 0 << 1;
    // The press area is the whole rectangle, not just the ellipse within it, and the middle button
    // counts like the left and right ones.
    QTest::newRow("stop, corner outside the ellipse") << QPoint(703, 411) << int(Qt::MiddleButton) << 0 << 0 << 1;
    QTest::newRow("between start and start after") << QPoint(842, 300) << int(Qt::LeftButton) << 0 << 0 << 0;
    QTest::newRow("status box is no button") << QPoint(842, 50) << int(Qt::LeftButton) << 0 << 0 << 0;
}

void TestDisplayShema::pressHitsPushAreas()
{
    QFETCH(QPoint, at);
    QFETCH(int, button);
    DisplayShema shema;
    // Values come first because presses are ignored without them. Painting follows because the
    // scale factors are zero until then, and the positions in the rows assume a factor of 2.
    shema.setValues(valuesWith(1, 2, true));
    paintAt(shema, QSize(1000, 540));
    QSignalSpy start(&shema, &DisplayShema::sigSendStartTest);
    QSignalSpy startAfter(&shema, &DisplayShema::sigSendStartTestAfter);
    QSignalSpy stop(&shema, &DisplayShema::sigSendStopTest);
    // Only a press is sent, with no release, so the signals have to fire on the press itself.
    QTest::mousePress(&shema, Qt::MouseButton(button), Qt::NoModifier, at);
    QTEST(int(start.count()), "start");
    QTEST(int(startAfter.count()), "startAfter");
    QTEST(int(stop.count()), "stop");
}

// Takes one widget through three states: no data yet, live, and disconnected. The press hits the
// middle of the start area each time, 702 + 280 / 2 = 842 and 234 + 60 / 2 = 264, so only the
// state can change the outcome.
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

    // The spy counts from the start of the test, so a count that stays at 1 shows that this last
    // press added nothing.
    shema.slotDisconnect();
    QTest::mousePress(&shema, Qt::LeftButton, Qt::NoModifier, QPoint(842, 264));
    QCOMPARE(start.count(), 1);
}

// The two empty cases differ: without a record the box keeps its frame, with an unknown status the
// frame goes too. The inside is white in both, so framed needs a column of its own.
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
    saveScreenshot(shema, QStringLiteral("shema-status-%1-%2.png").arg(withData).arg(status));
    // The status box spans x 351..491, y 20..50; probe its fill away from the text.
    QTEST(QColor(image.pixel(356, 24)), "inside");
    // value() is the brightest of the three colour channels. Pure green has 255 just like white,
    // so neither can be mistaken for the dark frame line.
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

// Two probes are needed because the blade must rise and also leave a gap in the bus. Closed means
// white at (213, 36) and colour at (209, 41); open means the reverse.
void TestDisplayShema::paintsContactorPosition()
{
    QFETCH(bool, contactor);
    DisplayShema shema;
    shema.setValues(valuesWith(1, 2, contactor));
    const QImage image = paintAt(shema, QSize(500, 270));
    saveScreenshot(shema, QStringLiteral("shema-contactor-%1.png").arg(contactor));
    // The open blade rises above the bus (row 41) towards (215, 35); the closed
    // contact lies on the bus.
    const bool raised = QColor(image.pixel(213, 36)) != QColor(Qt::white);
    QTEST(raised, "bladeRaised");
    const bool busClosed = QColor(image.pixel(209, 41)) != QColor(Qt::white);
    QCOMPARE(busClosed, contactor);
}

// Modes 0 to 6 and status codes 0 to 4 have a text. Larger values give an empty one, tried with
// the first free code and with 255, the largest a quint8 holds.
void TestDisplayShema::says_data()
{
    QTest::addColumn<bool>("withData");
    QTest::addColumn<bool>("mains");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QTime>("duration");
    QTest::addColumn<QString>("mainsText");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("durationText");
    const QTime d(1, 25, 7);
    const QString line = QStringLiteral("Длительность: 01:25:07");
    QTest::newRow("before the first record: no values") << false << false << 0 << 0 << d << "" << "" << "" << "";
    QTest::newRow("mains normal") << true << false << 2 << 1 << d << "НОРМА" << "содержание" << "Тест не запущен" << line;
    QTest::newRow("mains failed") << true << true << 2 << 1 << d << "АВАРИЯ" << "содержание" << "Тест не запущен" << line;
    QTest::newRow("mode 0") << true << false << 0 << 0 << d << "НОРМА" << "разряд" << "Режим ЭПУ" << line;
    QTest::newRow("mode 1") << true << false << 1 << 0 << d << "НОРМА" << "заряд" << "Режим ЭПУ" << line;
    QTest::newRow("mode 3") << true << false << 3 << 0 << d << "НОРМА" << "ускр. зар." << "Режим ЭПУ" << line;
    QTest::newRow("mode 4") << true << false << 4 << 0 << d << "НОРМА" << "огр. ток. зар." << "Режим ЭПУ" << line;
    QTest::newRow("mode 5, test running") << true << false << 5 << 2 << d << "НОРМА" << "выр. заряд" << "Идет тест" << line;
    QTest::newRow("mode 6") << true << false << 6 << 3 << d << "НОРМА" << "отключена" << "Тест завершён" << line;
    QTest::newRow("unknown mode 7") << true << false << 7 << 4 << d << "НОРМА" << "" << "Тест прекращен" << line;
    QTest::newRow("unknown mode 255") << true << false << 255 << 1 << d << "НОРМА" << "" << "Тест не запущен" << line;
    QTest::newRow("unknown status 5") << true << false << 2 << 5 << d << "НОРМА" << "содержание" << "" << line;
    QTest::newRow("unknown status 255") << true << false << 2 << 255 << d << "НОРМА" << "содержание" << "" << line;
    // An invalid QTime leaves the caption with nothing behind it, while midnight in the next row
    // is valid and is written out in zeros.
    QTest::newRow("duration that did not parse") << true << false << 2 << 1 << QTime() << "НОРМА" << "содержание"
                                                 << "Тест не запущен" << "Длительность: ";
    QTest::newRow("duration at midnight") << true << false << 2 << 2 << QTime(0, 0) << "НОРМА" << "содержание"
                                          << "Идет тест" << "Длительность: 00:00:00";
}

void TestDisplayShema::says()
{
    QFETCH(bool, withData);
    QFETCH(bool, mains);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QTime, duration);
    DisplayShema shema;
    // At the design size both scale factors are 1, so the recorded positions can be compared with
    // geometryInDesign() directly.
    shema.resize(500, 270);
    if (withData) {
        DisplayValues v = valuesWith(quint8(status), quint8(mode), true);
        v.mains = mains;
        v.duration = duration;
        shema.setValues(v);
    }
    const QList<PaintedText> texts = paintedTexts(shema);
    const ShemaGeometry &g = shema.geometryInDesign();
    // Every text that starts in the box goes into the result, so the caption СЕТЬ has to start
    // outside it or the comparison fails. The status box is read the same way.
    QTEST(textsIn(texts, g.mainsBox), "mainsText");
    // The places in valueTexts run current, voltage, capacity, mode, which is not the order of the
    // assignments in valuesWith().
    QTEST(textsAt(texts, g.valueTexts[3]), "modeText");
    QTEST(textsIn(texts, g.statusBox), "statusText");
    QTEST(textsAt(texts, g.durationText), "durationText");
    // The measured values are written exactly as received, with their units beside.
    QCOMPARE(textsAt(texts, g.valueTexts[0]), withData ? QStringLiteral("-12.5") : QString());
    QCOMPARE(textsAt(texts, g.valueTexts[1]), withData ? QStringLiteral("53.20") : QString());
    QCOMPARE(textsAt(texts, g.valueTexts[2]), withData ? QStringLiteral("3.1") : QString());
    QVERIFY(textsIn(texts, g.unitTexts[2]).contains(QStringLiteral("Ач")));
    // The frame's captions are there with or without data.
    for (const char *caption : {"СЕТЬ", "БАТАРЕЯ", "КОНТРОЛЬНЫЙ", "РАЗРЯД-ЗАРЯД", "ЗАПУСК", "ЗАПУСК ПОСЛЕ", "ЗАРЯДА", "СТОП"})
        QVERIFY2(std::any_of(texts.cbegin(), texts.cend(),
                             [caption](const PaintedText &t) { return t.text == QString::fromUtf8(caption); }),
                 caption);
}

void TestDisplayShema::changedReadings_repaintWhereTheyWere_data()
{
    QTest::addColumn<DisplayValues>("from");
    QTest::addColumn<DisplayValues>("to");
    const DisplayValues base = valuesWith(2, 5, true);
    DisplayValues longText = base;
    // Texts this wide reach far beyond the place of a normal reading, so the change back to base
    // shows whether their remains are erased.
    longText.voltage = QStringLiteral("53.2000000000000000000000000000000000000000000000000001");
    longText.capacity = QStringLiteral("ЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁ");
    DisplayValues other = base;
    // An unknown status takes the box away and an invalid duration empties its line, so this
    // record makes the repaint erase as well as draw.
    other.status = 9;
    other.mode = 4;
    other.contactor = false;
    other.mains = true;
    other.duration = QTime();
    other.current = QStringLiteral("0");
    QTest::newRow("long texts become short") << longText << base;
    QTest::newRow("short texts become long") << base << longText;
    QTest::newRow("every reading changes") << base << other;
    QTest::newRow("and back") << other << base;
}

// The diagram repaints only where a reading changed; what is on screen then must
// be what a whole new painting shows.
void TestDisplayShema::changedReadings_repaintWhereTheyWere()
{
    QFETCH(DisplayValues, from);
    QFETCH(DisplayValues, to);
    DisplayShema shema;
    shema.resize(1000, 540);
    shema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shema));
    shema.setValues(from);
    // The first record has to reach the screen before the second is set. Otherwise both changes
    // could merge into one paint and nothing old would be left to erase.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    shema.setValues(to);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The pixels are read from the screen because shema.grab() would paint the whole widget again
    // and hide anything a partial repaint had left behind. Both images are converted to one
    // format, since images of different formats do not compare equal.
    const QImage onScreen = shema.screen()->grabWindow(shema.winId()).toImage().convertToFormat(QImage::Format_RGB32);

    DisplayShema fresh;
    fresh.resize(1000, 540);
    fresh.setValues(to);
    const QImage painted = fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen.size(), painted.size());
    QVERIFY(onScreen == painted);
}

void TestDisplayShema::keptFrame_paintsAsTheShapesDrawnAnew_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("withData");
    QTest::newRow("design size, no data") << QSize(500, 270) << false;
    QTest::newRow("design size, data") << QSize(500, 270) << true;
    QTest::newRow("doubled, data") << QSize(1000, 540) << true;
    // 777 / 500 is 1.554 and 333 / 270 is about 1.233. Neither is whole, so edges can fall between
    // pixels, where a difference in rounding would show.
    QTest::newRow("odd size, data") << QSize(777, 333) << true;
}

// On screen the unchanging frame is a kept picture; a picture recorder gets
// the shapes themselves. Both must show the same pixels, also after a resize.
void TestDisplayShema::keptFrame_paintsAsTheShapesDrawnAnew()
{
    QFETCH(QSize, size);
    QFETCH(bool, withData);
    DisplayShema shema;
    // This size differs from the one in each row, so a frame kept from here and wrongly reused
    // would not match.
    shema.resize(640, 400);
    shema.grab(); // keeps a frame of another size first
    if (withData)
        shema.setValues(valuesWith(2, 5, false));
    shema.resize(size);
    const QImage kept = shema.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // QPicture records the painter calls instead of pixels. Replaying them on a plain image gives
    // the reference that owes nothing to a kept frame.
    QPicture shapes;
    shema.render(&shapes);
    QImage drawn(size, QImage::Format_RGB32);
    // A new QImage has undefined contents; black also makes places the replay does not cover stand
    // out.
    drawn.fill(Qt::black);
    QPainter painter(&drawn);
    painter.drawPicture(0, 0, shapes);
    painter.end();
    QCOMPARE(kept.size(), drawn.size());
    QVERIFY(kept == drawn);
}

void TestDisplayShema::accessible_namesReadingsAndPushAreas()
{
    DisplayShema shema;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&shema);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Pane);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Мнемосхема"));
    QCOMPARE(childNames(iface),
             (QStringList{"Сеть", "Ток", "Напряжение", "Ёмкость", "Состояние", "Контактор", "Состояние теста",
                          "Длительность", "ЗАПУСК", "ЗАПУСК ПОСЛЕ ЗАРЯДА", "СТОП"}));
    for (int i = 0; i < iface->childCount(); ++i) {
        // Parent and index have to agree in both directions. Children 0 to 7 are readings without
        // an action, and 8 to 10 are the push areas, which alone offer one.
        QAccessibleInterface *part = iface->child(i);
        QCOMPARE(part->parent(), iface);
        QCOMPARE(iface->indexOfChild(part), i);
        const bool button = i >= 8;
        QCOMPARE(part->role(), button ? QAccessible::Button : QAccessible::StaticText);
        QCOMPARE(part->actionInterface() != nullptr, button);
    }
    // Before the first live state nothing is shown but the open contactor.
    QCOMPARE(childValues(iface), (QStringList{"", "", "", "", "", "разомкнут", "", "", "", "", ""}));
}

void TestDisplayShema::accessible_valuesFollowTheLiveState()
{
    DisplayShema shema;
    // The interface is fetched once, before any values are set, so the later checks show that it
    // reads the current state of the widget.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&shema);
    DisplayValues v = valuesWith(2, 5, true);
    v.mains = true;
    shema.setValues(v);
    QCOMPARE(childValues(iface), (QStringList{"АВАРИЯ", "-12.5 А", "53.20 В", "3.1 Ач", "выр. заряд", "замкнут",
                                              "Идет тест", "01:25:07", "", "", ""}));
    QCOMPARE(iface->child(1)->text(QAccessible::Description), QStringLiteral("Ток: -12.5 А"));
    v.mode = 9;
    v.status = 7;
    // An empty reading drops its unit as well: the expected value is an empty string, not a lone "
    // А".
    v.current.clear();
    v.duration = QTime();
    shema.setValues(v);
    QCOMPARE(childValues(iface).mid(0, 8),
             (QStringList{"АВАРИЯ", "", "53.20 В", "3.1 Ач", "", "замкнут", "", ""}));
}

void TestDisplayShema::accessible_pressActsLikeAClick_data()
{
    QTest::addColumn<int>("child");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("startAfter");
    QTest::addColumn<int>("stop");
    QTest::newRow("ЗАПУСК") << 8 << 1 << 0 << 0;
    QTest::newRow("ЗАПУСК ПОСЛЕ ЗАРЯДА") << 9 << 0 << 1 << 0;
    QTest::newRow("СТОП") << 10 << 0 << 0 << 1;
}

void TestDisplayShema::accessible_pressActsLikeAClick()
{
    QFETCH(int, child);
    DisplayShema shema;
    QSignalSpy start(&shema, &DisplayShema::sigSendStartTest);
    QSignalSpy startAfter(&shema, &DisplayShema::sigSendStartTestAfter);
    QSignalSpy stop(&shema, &DisplayShema::sigSendStopTest);
    // A spy that failed to connect would stay at zero and let the check for the inactive state
    // pass without proving anything.
    QVERIFY(start.isValid() && startAfter.isValid() && stop.isValid());
    // Nothing in this test paints the widget, so the action has to work while the scale factors
    // are still zero, unlike a mouse press aimed at a pixel.
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(&shema)->child(child);
    QAccessibleActionInterface *action = button->actionInterface();
    QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

    // Like a click, a press before the first live state does nothing, and says so.
    QVERIFY(button->state().disabled);
    action->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(start.count() + startAfter.count() + stop.count(), 0);

    shema.setValues(valuesWith(1, 2, true));
    QVERIFY(!button->state().disabled);
    action->doAction(QAccessibleActionInterface::pressAction());
    QTEST(int(start.count()), "start");
    QTEST(int(startAfter.count()), "startAfter");
    QTEST(int(stop.count()), "stop");
}

void TestDisplayShema::accessible_placesPartsWhereTheyArePainted()
{
    DisplayShema shema;
    shema.resize(1000, 540);
    shema.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shema));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&shema);
    QAccessibleInterface *start = iface->child(8);
    // At 1000 x 540 the start area is x 702, y 234, 280 x 60 pixels.
    QCOMPARE(start->rect(), QRect(shema.mapToGlobal(QPoint(702, 234)), QSize(280, 60)));
    const QPoint inStart = shema.mapToGlobal(QPoint(842, 264));
    // Interfaces are compared by pointer, so childAt() has to return the same object as child().
    // Both it and rect() work in screen coordinates, hence mapToGlobal().
    QCOMPARE(iface->childAt(inStart.x(), inStart.y()), start);
    const QPoint inMains = shema.mapToGlobal(QPoint(40, 190));
    QCOMPARE(iface->childAt(inMains.x(), inMains.y()), iface->child(0));
    QVERIFY(!start->state().invisible);
}

int main(int argc, char **argv)
{
    // Has to run before QApplication is constructed, because the platform plugin is chosen there.
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Resources linked in from a static library are not registered by themselves and need this
    // call.
    Q_INIT_RESOURCE(resources);
    TestDisplayShema test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displayshema.moc"
