#pragma once

#include <QPointF>
#include <QVector>

#include <qwt_plot.h>

class QwtPlotCurve;

// The discharge curve the backup time rests on: the battery's voltage against the
// ampere-hours taken in its latest completed test.
class DischargeCurvePlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit DischargeCurvePlot(QWidget *parent = nullptr);

    void setCurve(const QVector<QPointF> &points);

    // What is drawn, for the tests.
    const QwtPlotCurve *curve() const { return line; }

private:
    QwtPlotCurve *line = nullptr;
};
