/*
 * Draws one test's block voltages as three bar charts sharing the same axes, with a dashed line at
 * their mean. The constructor creates and attaches the charts once; later calls replace their
 * samples. setBlocks puts a block into exactly one of the charts, and keeps a copy of what it was
 * given. setDriftBlocks changes the set of drifting numbers and runs setBlocks again on that copy,
 * so the two can be called in either order.
 */
#include "healthview/blockvoltageplot.h"

#include <qwt_column_symbol.h>
#include <qwt_plot_barchart.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>

#include <algorithm>

namespace {

QwtPlotBarChart *barChart(const QString &title, const QColor &color)
{
    auto *chart = new QwtPlotBarChart(title);
    auto *symbol = new QwtColumnSymbol(QwtColumnSymbol::Box);
    symbol->setFrameStyle(QwtColumnSymbol::Plain);
    symbol->setPalette(QPalette(color));
    chart->setSymbol(symbol);
    // The bar width is 0.6 of a unit on the block axis. The three charts hold different numbers of
    // bars, and a width taken from the sample count would differ between them.
    chart->setLayoutPolicy(QwtPlotBarChart::ScaleSamplesToAxes);
    chart->setLayoutHint(0.6);
    return chart;
}

} // namespace

BlockVoltagePlot::BlockVoltagePlot(QWidget *parent)
    : QwtPlot(parent)
{
    setObjectName(QStringLiteral("blockVoltagePlot"));
    setTitle(QStringLiteral("Напряжения блоков в конце теста, В"));
    setCanvasBackground(Qt::white);
    setAxisTitle(QwtPlot::xBottom, QStringLiteral("Блок"));
    auto *grid = new QwtPlotGrid;
    grid->enableX(false);
    grid->setMajorPen(QColor(220, 220, 220), 0, Qt::DotLine);
    grid->attach(this);
    sound = barChart(QStringLiteral("Блоки"), QColor(70, 130, 200));
    sound->attach(this);
    weak = barChart(QStringLiteral("Слабые блоки"), QColor(210, 30, 30));
    weak->attach(this);
    drifting = barChart(QStringLiteral("Дрейф на подзаряде"), QColor(235, 140, 0));
    drifting->attach(this);
    mean = new QwtPlotMarker;
    mean->setLineStyle(QwtPlotMarker::HLine);
    mean->setLinePen(Qt::black, 1.5, Qt::DashLine);
    mean->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    mean->attach(this);
}

void BlockVoltagePlot::setDriftBlocks(const QVector<int> &numbers)
{
    if (numbers == driftNumbers)
        return;
    driftNumbers = numbers;
    setBlocks(shown);
}

void BlockVoltagePlot::setBlocks(const BlocksHealth &blocks)
{
    shown = blocks;
    QVector<QPointF> soundSamples, weakSamples, driftSamples;
    double low = 0, high = 0;
    for (const BlockEndVoltage &block : blocks.blocks) {
        // Weakness is tested first, so a block that is both weak and drifting gets one red bar and
        // not two on the same spot.
        QVector<QPointF> &samples = block.weak ? weakSamples
                                    : driftNumbers.contains(block.block) ? driftSamples : soundSamples;
        samples.append(QPointF(block.block, block.voltage));
        // Zero stands for "no block yet": the first voltage replaces it, later ones only when
        // lower.
        low = (low == 0 || block.voltage < low) ? block.voltage : low;
        high = std::max(high, block.voltage);
    }
    // All three charts are refilled, even with nothing, or bars of the previous test would remain.
    sound->setSamples(soundSamples);
    weak->setSamples(weakSamples);
    drifting->setSamples(driftSamples);
    mean->setVisible(blocks.available);
    mean->setYValue(blocks.meanVoltage);
    mean->setLabel(QwtText(QStringLiteral("среднее %1 В").arg(blocks.meanVoltage, 0, 'f', 3)));
    if (blocks.available) {
        // Bars from a floor just below the lowest block, so that small differences show.
        const double span = std::max(0.2, high - low);
        // Blocks from 10.50 to 10.80 V give a span of 0.30, bars from 10.20 and an axis top of
        // 10.89. Equal voltages still get a span of 0.2, so the axis never collapses.
        const double floor = std::max(0.0, low - span);
        sound->setBaseline(floor);
        weak->setBaseline(floor);
        drifting->setBaseline(floor);
        setAxisScale(QwtPlot::yLeft, floor, high + span * 0.3);
        // Six blocks give an axis from 0.3 to 6.7 with a step of 1; 24 blocks give 0.3 to 24.7
        // with a step of 5, which keeps the numbers readable.
        setAxisScale(QwtPlot::xBottom, 0.3, blocks.blocks.size() + 0.7, blocks.blocks.size() > 20 ? 5 : 1);
    }
    replot();
}
