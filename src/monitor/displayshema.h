#pragma once

#include "documents/displayvalues.h"
#include "monitor/shemageometry.h"

#include <QBrush>
#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

class QPainter;

// The plant's mimic diagram: mains, rectifier, DC bus with battery and load,
// the battery's values, the contactor, the test status and the three push
// areas that start a test, start it after the charge, or stop it.
class DisplayShema : public QWidget
{
    Q_OBJECT

public:
    explicit DisplayShema(QWidget *parent = nullptr);

    void setValues(const DisplayValues &values);

    QPointF scaleFactors() const { return QPointF(sx, sy); }
    bool isDisconnected() const { return disconnected; }
    bool hasValues() const { return hasData; }
    const DisplayValues &shownValues() const { return values; }
    const ShemaGeometry &geometryInDesign() const { return design; }

signals:
    void sigSendStartTest();
    void sigSendStartTestAfter();
    void sigSendStopTest();

public slots:
    void slotDisconnect();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void paintPlant(QPainter &p) const;
    void paintMains(QPainter &p) const;
    void paintBatteryRows(QPainter &p) const;
    void paintBatteryValues(QPainter &p) const;
    void paintStatus(QPainter &p) const;
    void paintPushAreas(QPainter &p) const;
    void paintDuration(QPainter &p) const;

    bool disconnected = true;
    bool hasData = false;
    DisplayValues values;
    qreal sx = 0;
    qreal sy = 0;
    QPixmap picture;
    QPixmap contactClosed;
    QPixmap contactOpen;
    ShemaGeometry design;
    QFont f1;
    QFont f2;
    QFont f3;
    const int a1 = Qt::AlignRight | Qt::AlignBottom;
    const int a2 = Qt::AlignCenter;
    const int a3 = Qt::AlignCenter | Qt::AlignTop;
    const int a4 = Qt::AlignCenter | Qt::AlignBottom;
    const QBrush grayBrush{Qt::lightGray, Qt::SolidPattern};
    const QBrush greenBrush{Qt::green, Qt::SolidPattern};
    const QBrush noBrush{Qt::NoBrush};
};
