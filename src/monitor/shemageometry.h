#pragma once

#include <QPointF>
#include <QRectF>

// Where everything of the mimic diagram sits in its 500 x 270 design space.
// The right-hand column follows the plant picture's width and top.
struct ShemaGeometry
{
    static constexpr qreal designWidth = 500;
    static constexpr qreal designHeight = 270;

    QPointF picture;
    QPointF contactClosed{200, 38};
    QPointF contactOpen{200, 33};
    QPointF mainsCaption{28, 80};
    QRectF mainsBox{10, 85, 85, 23};
    QPointF batteryCaption{150, 140};
    QRectF rowLabels[4] = {{10, 152, 143, 22}, {10, 180, 143, 22}, {10, 208, 143, 22}, {10, 236, 143, 22}};
    QRectF valueBoxes[4] = {{155, 155, 80, 25}, {155, 183, 80, 25}, {155, 211, 80, 25}, {155, 239, 80, 25}};
    QRectF unitTexts[3] = {{155, 152, 78, 22}, {155, 180, 78, 22}, {155, 208, 78, 22}};
    QPointF valueTexts[4] = {{157, 174}, {157, 202}, {157, 230}, {157, 258}};
    QRectF statusBox;
    QRectF captionControl;
    QRectF captionDischarge;
    QRectF startArea;
    QRectF startAfterArea;
    QRectF startAfterLine1;
    QRectF startAfterLine2;
    QRectF stopArea;
    QPointF durationText;

    ShemaGeometry(int pictureWidth, int pictureTop);
};
