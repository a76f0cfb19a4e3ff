#pragma once

#include "health/healthtrend.h"

#include <qwt_plot.h>

class QwtPlotCurve;

// Capacity in per cent of the rated one against the test's date: the completed tests,
// the 80 % and 90 % lines, and the trend line drawn on to where it reaches 80 %.
class HealthTrendPlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit HealthTrendPlot(QWidget *parent = nullptr);

    void setTrend(const HealthTrend &trend);

    // What is drawn, for the report and the tests.
    const QwtPlotCurve *capacityCurve() const { return capacity; }
    const QwtPlotCurve *trendCurve() const { return line; }

private:
    void addLimitLine(double percent, const QColor &color);
    void fitScales(const HealthTrend &trend, const QDateTime &lineEnd);

    QwtPlotCurve *capacity = nullptr;
    QwtPlotCurve *line = nullptr;
};
