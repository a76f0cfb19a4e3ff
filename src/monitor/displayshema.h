#pragma once

#include "documents/displayvalues.h"
#include "monitor/shemageometry.h"

#include <QBrush>
#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

class QPainter;

// One thing the diagram tells the operator, as a screen reader names it: its
// caption, the text shown (empty before the first live state) and where it
// sits in design units; ink is all its painting may cover (a value text as
// long as the controller makes it runs on to the right).
struct ShemaReading
{
    QString caption;
    QString text;
    QRectF area;
    QRectF ink;
};

// The plant's mimic diagram: mains, rectifier, DC bus with battery and load,
// the battery's values, the contactor, the test status and the three push
// areas that start a test, start it after the charge, or stop it.
class DisplayShema : public QWidget
{
    Q_OBJECT

public:
    enum PushArea { StartArea, StartAfterArea, StopArea };
    static constexpr int pushAreaCount = 3;

    explicit DisplayShema(QWidget *parent = nullptr);

    void setValues(const DisplayValues &values);
    // Values that are no longer current are drawn greyed out, the push areas as ever.
    void setStale(bool stale);
    bool isStale() const { return stale; }

    QPointF scaleFactors() const { return QPointF(sx, sy); }
    bool isDisconnected() const { return disconnected; }
    bool hasValues() const { return hasData; }
    const DisplayValues &shownValues() const { return values; }
    const ShemaGeometry &geometryInDesign() const { return design; }

    // The texts of the diagram in reading order: mains, battery rows, contactor,
    // test status, duration.
    QList<ShemaReading> readings() const;
    // A push area's caption and place in design units.
    static QString pushAreaCaption(PushArea area);
    QRectF pushAreaInDesign(PushArea area) const;
    // Scale factors for the widget's present size (those of the next paint).
    QPointF currentScale() const;
    // What a click on the area does: its signal, unless clicks are ignored now.
    void pressPushArea(PushArea area);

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
    QRegion changedInk(const QList<ShemaReading> &before, const QList<ShemaReading> &after) const;
    const QPixmap &framePicture();
    void paintFrame(QPainter &p) const;
    void paintReadings(QPainter &p) const;
    void paintBatteryRows(QPainter &p) const;
    void paintBatteryValues(QPainter &p) const;
    void paintStatus(QPainter &p) const;
    void paintPushAreas(QPainter &p) const;
    void paintDuration(QPainter &p) const;
    void paintStaleWash(QPainter &p) const;

    bool disconnected = true;
    bool hasData = false;
    bool stale = false;
    DisplayValues values;
    qreal sx = 0;
    qreal sy = 0;
    QPixmap picture;
    QPixmap contactClosed;
    QPixmap contactOpen;
    QPixmap frame;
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
