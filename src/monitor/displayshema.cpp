#include "monitor/displayshema.h"

#include "monitor/shemascale.h"
#include "monitor/shematexts.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

const int pictureTop = 10;

QPixmap loadPicture(const char *name)
{
    return QPixmap(QString::fromUtf8(name));
}

} // namespace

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
}

void DisplayShema::setValues(const DisplayValues &newValues)
{
    disconnected = false;
    hasData = true;
    values = newValues;
    update();
}

void DisplayShema::slotDisconnect()
{
    disconnected = true;
}

void DisplayShema::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF scale = shemaScale(size());
    sx = scale.x();
    sy = scale.y();
    p.scale(sx, sy);
    paintPlant(p);
    paintMains(p);
    paintBatteryRows(p);
    if (hasData)
        paintBatteryValues(p);
    paintStatus(p);
    paintPushAreas(p);
    if (hasData)
        paintDuration(p);
}

void DisplayShema::paintPlant(QPainter &p) const
{
    p.drawPixmap(design.picture, picture);
    if (values.contactor)
        p.drawPixmap(design.contactClosed, contactClosed);
    else
        p.drawPixmap(design.contactOpen, contactOpen);
    p.setFont(f1);
    p.drawText(design.mainsCaption, QStringLiteral("СЕТЬ"));
    p.drawText(design.batteryCaption, QStringLiteral("БАТАРЕЯ"));
}

void DisplayShema::paintMains(QPainter &p) const
{
    p.setBrush(grayBrush);
    p.setPen(Qt::black);
    p.drawRect(design.mainsBox);
    p.setFont(f3);
    if (hasData)
        p.drawText(design.mainsBox, a2, values.mains ? QStringLiteral("АВАРИЯ") : QStringLiteral("НОРМА"));
}

void DisplayShema::paintBatteryRows(QPainter &p) const
{
    static const char *const labels[] = {"Ток", "Напряжение", "Ёмкость", "Состояние"};
    static const char *const units[] = {"А", "В", "Ач"};
    p.setFont(f2);
    for (int row = 0; row < 4; ++row) {
        p.drawRect(design.valueBoxes[row]);
        p.drawText(design.rowLabels[row], a1, QString::fromUtf8(labels[row]));
    }
    for (int row = 0; row < 3; ++row)
        p.drawText(design.unitTexts[row], a1, QString::fromUtf8(units[row]));
}

void DisplayShema::paintBatteryValues(QPainter &p) const
{
    p.drawText(design.valueTexts[0], values.current);
    p.drawText(design.valueTexts[1], values.voltage);
    p.drawText(design.valueTexts[2], values.capacity);
    p.drawText(design.valueTexts[3], batteryModeText(values.mode));
}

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
    p.setBrush(noBrush);
    p.drawText(design.captionControl, a4, QStringLiteral("КОНТРОЛЬНЫЙ"));
    p.drawText(design.captionDischarge, a3, QStringLiteral("РАЗРЯД-ЗАРЯД"));
    p.drawEllipse(design.startArea);
    p.drawText(design.startArea, a2, QStringLiteral("ЗАПУСК"));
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

void DisplayShema::mousePressEvent(QMouseEvent *event)
{
    if (disconnected)
        return;
    const QPointF scale(sx, sy);
    const QPoint at = event->localPos().toPoint();
    if (scaledPushArea(design.startArea, scale).contains(at))
        emit sigSendStartTest();
    else if (scaledPushArea(design.startAfterArea, scale).contains(at))
        emit sigSendStartTestAfter();
    else if (scaledPushArea(design.stopArea, scale).contains(at))
        emit sigSendStopTest();
}
