#pragma once

#include "health/blockshealth.h"

#include <qwt_plot.h>

class QwtPlotBarChart;
class QwtPlotMarker;

// One test's blocks at its end: a bar per block, the weak ones in red, the mean of the
// blocks as a line.
class BlockVoltagePlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit BlockVoltagePlot(QWidget *parent = nullptr);

    void setBlocks(const BlocksHealth &blocks);

    // What is drawn, for the report and the tests.
    const QwtPlotBarChart *soundBars() const { return sound; }
    const QwtPlotBarChart *weakBars() const { return weak; }
    const QwtPlotMarker *meanLine() const { return mean; }

private:
    QwtPlotBarChart *sound = nullptr;
    QwtPlotBarChart *weak = nullptr;
    QwtPlotMarker *mean = nullptr;
};
