/*
 * Paints each journal entry as a coloured triangle at the foot of the plot and finds the entries
 * whose triangles lie near a canvas position. draw() and textsNear() read the one list given to
 * setEvents() and place its times through the scale map they are handed, so with the same map a
 * tip matches what is painted. The list has to be newest first for the tip to read in time order.
 */
#include "historyview/eventmarks.h"

#include <QDateTime>
#include <QPainter>
#include <QPolygonF>
#include <qwt_scale_map.h>

#include <cmath>

namespace {

const int kMostTexts = 12;

// The prefix picks the colour, so a further kind with a known prefix needs no change here; others,
// such as "link_lost", are grey.
QColor markColor(const QString &kind)
{
    if (kind.startsWith(QLatin1String("mains_")))
        return QColor(200, 0, 0);
    if (kind.startsWith(QLatin1String("alarm_")))
        return QColor(230, 120, 0);
    if (kind.startsWith(QLatin1String("test_")) || kind.startsWith(QLatin1String("equalizing_")))
        return QColor(0, 110, 200);
    return QColor(90, 90, 90);
}

}  // namespace

EventMarks::EventMarks()
    : QwtPlotItem(QwtText(QStringLiteral("События")))
{
    setZ(30);
    setItemAttribute(QwtPlotItem::AutoScale, false);
    setItemAttribute(QwtPlotItem::Legend, false);
}

void EventMarks::setEvents(const QVector<HistoryEvent> &events)
{
    m_events = events;
    itemChanged();
}

void EventMarks::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &, const QRectF &canvasRect) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const double foot = canvasRect.bottom() - 1;
    for (const HistoryEvent &e : m_events) {
        const double x = xMap.transform(double(e.timeUtcMs));
        if (x < canvasRect.left() || x > canvasRect.right())
            continue;
        const QColor colour = markColor(e.kind);
        painter->setPen(colour.darker(130));
        painter->setBrush(colour);
        QPolygonF mark;
        mark << QPointF(x, foot - kMarkSize) << QPointF(x - kMarkSize / 2.0, foot)
             << QPointF(x + kMarkSize / 2.0, foot);
        painter->drawPolygon(mark);
    }
    painter->restore();
}

QStringList EventMarks::textsNear(double canvasX, const QwtScaleMap &xMap) const
{
    QStringList texts;
    int more = 0;
    // The events are held newest first; the tip reads in time order.
    for (int i = m_events.size() - 1; i >= 0; --i) {
        const HistoryEvent &e = m_events.at(i);
        // With marks 9 pixels wide the reach is 5.5 pixels to either side: half a mark and one
        // pixel more.
        if (std::fabs(xMap.transform(double(e.timeUtcMs)) - canvasX) > kMarkSize / 2.0 + 1)
            continue;
        if (texts.size() < kMostTexts)
            texts << QDateTime::fromMSecsSinceEpoch(e.timeUtcMs).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss  "))
                         + e.text;
        else
            ++more;
    }
    // Fifteen entries in reach give the twelve oldest and a last line counting the other three.
    if (more > 0)
        texts << QStringLiteral("… и ещё %1").arg(more);
    return texts;
}
