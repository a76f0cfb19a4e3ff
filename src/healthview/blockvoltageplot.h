#pragma once

#include "health/blockshealth.h"

#include <qwt_plot.h>

class QwtPlotBarChart;
class QwtPlotMarker;

// One test's blocks at its end: a bar per block, the weak ones in red, those drifting
// on float charge (from the history) in the warning colour, the mean of the blocks as
// a line.
class BlockVoltagePlot : public QwtPlot
{
    Q_OBJECT

public:
    explicit BlockVoltagePlot(QWidget *parent = nullptr);

    void setBlocks(const BlocksHealth &blocks);
    // Block numbers flagged for their float voltage; a weak block stays red.
    void setDriftBlocks(const QVector<int> &numbers);

    // What is drawn, for the report and the tests.
    const QwtPlotBarChart *soundBars() const { return sound; }
    const QwtPlotBarChart *weakBars() const { return weak; }
    const QwtPlotBarChart *driftBars() const { return drifting; }

private:
    QwtPlotBarChart *sound = nullptr;
    QwtPlotBarChart *weak = nullptr;
    QwtPlotBarChart *drifting = nullptr;
    BlocksHealth shown;
    QVector<int> driftNumbers;
    QwtPlotMarker *mean = nullptr;
};
