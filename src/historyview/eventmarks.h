#pragma once

#include "history/historyevent.h"

#include <QPoint>
#include <QVector>
#include <qwt_plot_item.h>

// The journal's entries as small marks on the time axis, along the foot of the plot;
// the window shows the texts of the marks under the mouse as a tool tip.
class EventMarks : public QwtPlotItem
{
public:
    static constexpr int kMarkSize = 9;

    EventMarks();

    void setEvents(const QVector<HistoryEvent> &events);
    const QVector<HistoryEvent> &events() const { return m_events; }
    // The texts of the marks within a few pixels of x on the canvas (time in ms on
    // xMap), newest last, at most a dozen.
    QStringList textsNear(double canvasX, const QwtScaleMap &xMap) const;

    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem + 1; }
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

private:
    QVector<HistoryEvent> m_events;
};
