/*
 * Fits the design space to a widget and converts push areas with the resulting factors.
 */
#include "monitor/shemascale.h"

#include "monitor/shemageometry.h"

#include <cmath>

QPointF shemaScale(const QSize &widgetSize)
{
    qreal sx = widgetSize.width() / ShemaGeometry::designWidth;
    qreal sy = widgetSize.height() / ShemaGeometry::designHeight;
    // Just the larger factor shrinks: 1000 x 270 gives 2.0 and 1.0, then 1.5, then 1.25.
    while (std::abs(sx - sy) > 0.3) {
        const qreal half = std::abs(sx - sy) / 2;
        if (sx > sy)
            sx -= half;
        else
            sy -= half;
    }
    return QPointF(sx, sy);
}

QRect scaledPushArea(const QRectF &area, const QPointF &scale)
{
    return QRect(static_cast<int>(area.x() * scale.x()), static_cast<int>(area.y() * scale.y()),
                 static_cast<int>(std::abs(area.width()) * scale.x()),
                 static_cast<int>(std::abs(area.height()) * scale.y()));
}
