/*
 * Draws the diagram in design units and scales it to the widget, as a frame that stays the same
 * for a given size with the readings painted over it. A new state enters through setValues, which
 * compares the readings before and after and, from the second state on, repaints just those that
 * differ. Painting stores its scale in sx and sy, and mouse hits are tested against that stored
 * scale. Presses on the push areas leave as signals; they are dropped from construction until the
 * first setValues, and again after slotDisconnect.
 */
#include "monitor/displayshema.h"

#include "monitor/displayshemaaccessible.h"
#include "monitor/shemascale.h"
#include "documents/shematexts.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

#include <utility>

namespace {

const int pictureTop = 10;

QPixmap loadPicture(const char *name)
{
    // The resource names hold Cyrillic letters, so the bytes have to be decoded as UTF-8.
    return QPixmap(QString::fromUtf8(name));
}

} // namespace

// The design is laid out from the picture's width, so picture has to stay declared before design
// in the class: members are initialised in declaration order. If the picture fails to load, 226
// stands in for its width and the layout still works.
DisplayShema::DisplayShema(QWidget *parent)
    : QWidget(parent)
    , picture(loadPicture(":/new/shema/Мнемосхема ВИРМА-В.png"))
    , contactClosed(loadPicture(":/new/shema/Ключ замкнутый.png"))
    , contactOpen(loadPicture(":/new/shema/Ключ разомкнутый.png"))
    , design(picture.isNull() ? 226 : picture.width(), pictureTop)
    , f1(QStringLiteral("Times"), 14, 75)
    , f2(QStringLiteral("Times"), 9, 50)
    , f3(QStringLiteral("Times"), 9, 63)
{
    const QSize size(static_cast<int>(ShemaGeometry::designWidth),
                     static_cast<int>(ShemaGeometry::designHeight));
    resize(size);
    setMinimumSize(size);
    // Every pixel is painted (white first), so the panel behind need not be.
    setAttribute(Qt::WA_OpaquePaintEvent);
    installDisplayShemaAccessibility();
}

// Even a call with unchanged values makes the push areas work again, because disconnected is
// cleared before the early return. The stale flag is left alone; setStale alone changes it.
void DisplayShema::setValues(const DisplayValues &newValues)
{
    disconnected = false;
    // The controller is polled more often than its values change; an unchanged
    // picture is not painted again, a changed one only where it changed.
    if (hasData && values == newValues)
        return;
    const bool first = !hasData;
    // Has to be taken before hasData and values change, as readings() is computed from both.
    const QList<ShemaReading> before = readings();
    hasData = true;
    DisplayValues copy(newValues);
    std::swap(values, copy);
    // The first state needs a full repaint: until then an empty status box is drawn, and if the
    // new status has no text, changedInk would see no difference there and leave the outline
    // standing.
    if (first)
        update();
    else
        update(changedInk(before, readings()));
}

void DisplayShema::setStale(bool isStale)
{
    if (isStale == stale)
        return;
    stale = isStale;
    update();
}

// Pairs the two lists by position, which works because readings() returns the same entries in the
// same order whatever the state. The scale is computed from the present size, since sx and sy are
// zero before the first paint and out of date between a resize and the next one. Example: ink at
// (10, 20) sized 100 x 30 under scale 1.5 becomes (15, 30) sized 150 x 45, then (13, 28) sized 154
// x 49 with the margin.
QRegion DisplayShema::changedInk(const QList<ShemaReading> &before, const QList<ShemaReading> &after) const
{
    const QPointF scale = currentScale();
    const auto toWidget = [&scale](const QRectF &r) {
        // Antialiased edges reach a pixel beyond the shape.
        return QRectF(r.x() * scale.x(), r.y() * scale.y(), r.width() * scale.x(), r.height() * scale.y())
            .toAlignedRect()
            .adjusted(-2, -2, 2, 2);
    };
    QRegion dirty;
    for (int i = 0; i < before.size() && i < after.size(); ++i) {
        if (before.at(i).text == after.at(i).text && before.at(i).ink == after.at(i).ink)
            continue;
        dirty += toWidget(before.at(i).ink);
        dirty += toWidget(after.at(i).ink);
    }
    return dirty;
}

void DisplayShema::slotDisconnect()
{
    // Nothing is repainted: the last values stay on the diagram, and just the push areas stop
    // responding until the next setValues.
    disconnected = true;
}

void DisplayShema::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPointF scale = shemaScale(size());
    // Set before any painting, because paintFrame scales by these members, also when framePicture
    // calls it.
    sx = scale.x();
    sy = scale.y();
    // On screen the unchanging frame comes from a picture kept per size: it is
    // most of the painting, and the live state repaints the diagram three times
    // a second. Other devices (print, PDF) get it drawn as shapes.
    if (p.paintEngine()->type() == QPaintEngine::Raster) {
        p.drawPixmap(0, 0, framePicture());
    } else {
        // paintFrame scales the painter itself. Without the restore, the scale below would be
        // applied on top of it, so a factor of 2 would draw the readings at 4.
        p.save();
        paintFrame(p);
        p.restore();
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(sx, sy);
    paintReadings(p);
    if (stale)
        paintStaleWash(p);
}

// A white veil over the whole diagram greys the plant and its values; the push areas
// are drawn again over it, as they work whatever the age of the values.
void DisplayShema::paintStaleWash(QPainter &p) const
{
    p.save();
    // rect() is in widget pixels, so the design scale is lifted for the fill and comes back with
    // restore() for the push areas. An alpha of 170 out of 255 hides two thirds of what lies
    // beneath.
    p.resetTransform();
    p.fillRect(rect(), QColor(255, 255, 255, 170));
    p.restore();
    p.setPen(Qt::black);
    p.setFont(f2);
    paintPushAreas(p);
}

const QPixmap &DisplayShema::framePicture()
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (frame.size() != pixels) {
        frame = QPixmap(pixels);
        // Has to precede the painter, so that paintFrame can keep working in widget coordinates.
        frame.setDevicePixelRatio(ratio);
        QPainter p(&frame);
        paintFrame(p);
    }
    return frame;
}

// Everything that never changes with the live state, in painting order.
void DisplayShema::paintFrame(QPainter &p) const
{
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(sx, sy);
    p.drawPixmap(design.picture, picture);
    p.setFont(f1);
    p.drawText(design.mainsCaption, QStringLiteral("СЕТЬ"));
    p.drawText(design.batteryCaption, QStringLiteral("БАТАРЕЯ"));
    // This brush also fills the value boxes in paintBatteryRows, which in turn leaves f2 set for
    // the captions of paintPushAreas. The order of these calls matters.
    p.setBrush(grayBrush);
    p.setPen(Qt::black);
    p.drawRect(design.mainsBox);
    paintBatteryRows(p);
    paintPushAreas(p);
}

// The live state over the frame; none of it overlaps a part of the frame drawn later.
void DisplayShema::paintReadings(QPainter &p) const
{
    // Drawn before the first state as well, then from the default values; the texts below wait for
    // hasData.
    if (values.contactor)
        p.drawPixmap(design.contactClosed, contactClosed);
    else
        p.drawPixmap(design.contactOpen, contactOpen);
    p.setPen(Qt::black);
    p.setFont(f3);
    if (hasData)
        p.drawText(design.mainsBox, a2, mainsText(values.mains));
    p.setFont(f2);
    if (hasData)
        paintBatteryValues(p);
    paintStatus(p);
    if (hasData)
        paintDuration(p);
}

void DisplayShema::paintBatteryRows(QPainter &p) const
{
    // The state row has no unit, hence four labels but three units.
    static const char *const labels[] = {"Ток", "Напряжение", "Ёмкость", "Состояние"};
    static const char *const units[] = {"А", "В", "Ач"};
    p.setFont(f2);
    // The value boxes share the mains box's gray.
    for (int row = 0; row < 4; ++row) {
        p.drawRect(design.valueBoxes[row]);
        p.drawText(design.rowLabels[row], a1, QString::fromUtf8(labels[row]));
    }
    for (int row = 0; row < 3; ++row)
        p.drawText(design.unitTexts[row], a1, QString::fromUtf8(units[row]));
}

void DisplayShema::paintBatteryValues(QPainter &p) const
{
    // Text drawn from a point is not cut off at its box, so a long value runs on to the right;
    // readings() reserves ink for that.
    p.drawText(design.valueTexts[0], values.current);
    p.drawText(design.valueTexts[1], values.voltage);
    p.drawText(design.valueTexts[2], values.capacity);
    p.drawText(design.valueTexts[3], batteryModeText(values.mode));
}

// There are three cases: an empty outline before the first state, nothing at all for a status
// whose text is null, and otherwise the box with its text, green if the status is highlighted.
void DisplayShema::paintStatus(QPainter &p) const
{
    if (!hasData) {
        p.setBrush(noBrush);
        p.drawRect(design.statusBox);
        return;
    }
    const QString text = testStatusText(values.status);
    if (text.isNull())
        return;
    p.setBrush(testStatusHighlighted(values.status) ? greenBrush : noBrush);
    p.drawRect(design.statusBox);
    p.drawText(design.statusBox, a2, text);
}

void DisplayShema::paintPushAreas(QPainter &p) const
{
    // The areas are outlined without fill, so what lies beneath stays visible. Pen and font come
    // from the caller.
    p.setBrush(noBrush);
    p.drawText(design.captionControl, a4, QStringLiteral("КОНТРОЛЬНЫЙ"));
    p.drawText(design.captionDischarge, a3, QStringLiteral("РАЗРЯД-ЗАРЯД"));
    p.drawEllipse(design.startArea);
    p.drawText(design.startArea, a2, QStringLiteral("ЗАПУСК"));
    // Relative radii are percentages of half the side: at a width of 100, the 50 gives a corner
    // radius of 25.
    p.drawRoundedRect(design.startAfterArea, 50, 95, Qt::RelativeSize);
    p.drawText(design.startAfterLine1, a4, QStringLiteral("ЗАПУСК ПОСЛЕ"));
    p.drawText(design.startAfterLine2, a3, QStringLiteral("ЗАРЯДА"));
    p.drawEllipse(design.stopArea);
    p.drawText(design.stopArea, a2, QStringLiteral("СТОП"));
}

void DisplayShema::paintDuration(QPainter &p) const
{
    p.drawText(design.durationText, QStringLiteral("Длительность: ") + values.duration.toString(Qt::TextDate));
}

// The order and number of entries are relied on elsewhere: changedInk pairs them by index, and the
// accessible children are numbered by them. Before the first state the entries are all there, with
// empty texts except for the contactor's.
QList<ShemaReading> DisplayShema::readings() const
{
    const auto shown = [this](const QString &text) { return hasData ? text : QString(); };
    // An empty value drops its unit too, so no unit is read out alone.
    const auto withUnit = [this](const QString &text, const char *unit) {
        return hasData && !text.isEmpty() ? text + QLatin1Char(' ') + QString::fromUtf8(unit) : QString();
    };
    // A text written from a point runs right to the diagram's edge at most, within its row.
    const auto fromPoint = [](const QPointF &at) {
        // The point is the text's baseline: at y = 100 the ink spans 78 to 108, leaving room for
        // descenders.
        return QRectF(at.x(), at.y() - 22, ShemaGeometry::designWidth - at.x(), 30);
    };
    const QRectF durationLine(design.durationText.x(), design.durationText.y() - 12, 180, 16);
    const QRectF contact(values.contactor ? design.contactClosed : design.contactOpen,
                         values.contactor ? contactClosed.size() : contactOpen.size());
    // The two contact pictures have their own positions, so a switch must repaint both places: one
    // to erase the old picture, one to show the new.
    const QRectF bothContacts = QRectF(design.contactClosed, contactClosed.size())
                                    .united(QRectF(design.contactOpen, contactOpen.size()));
    return {
        {QStringLiteral("Сеть"), shown(mainsText(values.mains)), design.mainsBox, design.mainsBox},
        {QStringLiteral("Ток"), withUnit(values.current, "А"), design.valueBoxes[0], fromPoint(design.valueTexts[0])},
        {QStringLiteral("Напряжение"), withUnit(values.voltage, "В"), design.valueBoxes[1],
         fromPoint(design.valueTexts[1])},
        {QStringLiteral("Ёмкость"), withUnit(values.capacity, "Ач"), design.valueBoxes[2],
         fromPoint(design.valueTexts[2])},
        {QStringLiteral("Состояние"), shown(batteryModeText(values.mode)), design.valueBoxes[3],
         fromPoint(design.valueTexts[3])},
        {QStringLiteral("Контактор"), contactorText(values.contactor), contact, bothContacts},
        {QStringLiteral("Состояние теста"), shown(testStatusText(values.status)), design.statusBox, design.statusBox},
        {QStringLiteral("Длительность"), shown(values.duration.toString(Qt::TextDate)), durationLine,
         fromPoint(design.durationText)},
    };
}

// These captions are separate from the strings drawn in paintPushAreas; a change of wording has to
// be made in both.
QString DisplayShema::pushAreaCaption(PushArea area)
{
    switch (area) {
    case StartArea: return QStringLiteral("ЗАПУСК");
    case StartAfterArea: return QStringLiteral("ЗАПУСК ПОСЛЕ ЗАРЯДА");
    case StopArea: return QStringLiteral("СТОП");
    }
    return QString();
}

QRectF DisplayShema::pushAreaInDesign(PushArea area) const
{
    switch (area) {
    case StartArea: return design.startArea;
    case StartAfterArea: return design.startAfterArea;
    case StopArea: return design.stopArea;
    }
    return QRectF();
}

QPointF DisplayShema::currentScale() const
{
    return shemaScale(size());
}

// Mouse and screen reader both end up here, so the check for disconnected holds for either route.
void DisplayShema::pressPushArea(PushArea area)
{
    if (disconnected)
        return;
    switch (area) {
    case StartArea: emit sigSendStartTest(); break;
    case StartAfterArea: emit sigSendStartTestAfter(); break;
    case StopArea: emit sigSendStopTest(); break;
    }
}

void DisplayShema::mousePressEvent(QMouseEvent *event)
{
    if (disconnected)
        return;
    // The scale of the last paint is used, so a click is matched with what is on the screen.
    const QPointF scale(sx, sy);
    const QPoint at = event->localPos().toPoint();
    for (const PushArea area : {StartArea, StartAfterArea, StopArea}) {
        if (scaledPushArea(pushAreaInDesign(area), scale).contains(at)) {
            pressPushArea(area);
            return;
        }
    }
}
