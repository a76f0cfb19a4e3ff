#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

// Scale factors (x, y) from the diagram's design space to a widget of the given
// size. The two factors may differ by at most 0.3, so a stretched window does
// not distort the plant beyond recognition.
QPointF shemaScale(const QSize &widgetSize);

// A design-space push area in widget pixels, truncated as the click test uses it.
QRect scaledPushArea(const QRectF &area, const QPointF &scale);
