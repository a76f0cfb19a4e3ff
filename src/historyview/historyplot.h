#pragma once

#include "history/historyevent.h"
#include "historyview/historyseries.h"

#include <QPair>
#include <QVector>
#include <qwt_plot.h>

class EventMarks;
class GappedIntervalCurve;
class GappedPlotCurve;
class QwtPlotPanner;
class QwtPlotZoneItem;
class QwtPlotZoomer;

// The plant's history over time: for each quantity its mean as a line and its minimum
// to maximum as a band, both broken where nothing was recorded; mains failures shaded;
// the journal's entries as marks along the foot. The time axis is local time, labelled
// in hours, days or months as the span asks. A drag of the mouse zooms into a span of
// time, the right button goes back a step (with Ctrl to the whole period), the middle
// button pans; each of them asks for the span's data at its own resolution.
class HistoryPlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit HistoryPlot(QWidget *parent = nullptr);

    // The whole period (ms since 1970): the span zooming starts from and comes back to.
    void setPeriod(qint64 fromMs, qint64 toMs);
    // The data of the span shown now; redrawn once, here.
    void showData(const QVector<HistorySeries> &series, const QVector<QPair<qint64, qint64>> &mainsFailures,
                  const QVector<HistoryEvent> &events, qint64 fromMs, qint64 toMs);
    // The span of time on the axis now (ms since 1970).
    QPair<qint64, qint64> shownSpan() const;

    QwtPlotZoomer *zoomer() const { return m_zoomer; }
    EventMarks *eventMarks() const { return m_marks; }
    const QVector<GappedIntervalCurve *> &bands() const { return m_bands; }
    const QVector<GappedPlotCurve *> &means() const { return m_means; }
    const QVector<QwtPlotZoneItem *> &mainsZones() const { return m_zones; }
    // The tool tip of the event marks under a point of the canvas; empty when none.
    QString eventTip(const QPoint &canvasPos) const;

signals:
    // The operator zoomed or panned to another span (ms since 1970).
    void sigSpanChosen(qint64 fromMs, qint64 toMs);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void clearData();
    void addSeries(const HistorySeries &series, int axis);
    void setTimeAxis(qint64 fromMs, qint64 toMs);
    void fitAxes(const QVector<HistorySeries> &series, const QVector<int> &scales);

    QwtPlotZoomer *m_zoomer;
    QwtPlotPanner *m_panner;
    EventMarks *m_marks;
    QVector<GappedIntervalCurve *> m_bands;
    QVector<GappedPlotCurve *> m_means;
    QVector<QwtPlotZoneItem *> m_zones;
};
