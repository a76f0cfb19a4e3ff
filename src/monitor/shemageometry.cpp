/*
 * Lays out the diagram's right-hand column: x is the picture's width plus 125 and each y counts
 * from pictureTop, so width 300 and top 20 put statusBox at (425, 30).
 */
#include "monitor/shemageometry.h"

ShemaGeometry::ShemaGeometry(int pictureWidth, int pictureTop)
    : picture(35, pictureTop)
{
    const qreal x = pictureWidth + 125;
    const qreal t = pictureTop;
    statusBox = QRectF(x, t + 10, 140, 30);
    captionControl = QRectF(x, t + 39, 140, 30);
    captionDischarge = QRectF(x, t + 68, 140, 30);
    startArea = QRectF(x, t + 107, 140, 30);
    startAfterArea = QRectF(x, t + 146, 140, 40);
    startAfterLine1 = QRectF(x, t + 146, 140, 20);
    startAfterLine2 = QRectF(x, t + 165, 140, 21);
    stopArea = QRectF(x, t + 195, 140, 30);
    durationText = QPointF(pictureWidth + 80, t + 244);
}
