#include "archive/widgetfortest.h"

#include "plot/outputfailures.h"
#include "plot/plotoutput.h"
#include "archive/printdialogtest.h"
#include "archive/tableviewtest.h"
#include "archive/testplotseries.h"
#include "archive/testwindowtitle.h"
#include "archive/timeofdayscaleengine.h"
#include "plot/timescaledraw.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPen>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>
#include <qwt_text.h>
#include <qwt_text_label.h>

#include <algorithm>

namespace {

// Stands in for a null test. It lives at file scope, so the reference the constructor takes to it
// stays valid.
const TestData noTest;

// Legend entries per column beside a plot of a maximized window, and at most
// so many columns; beyond that the legend scrolls.
constexpr int legendRows = 6;
// With six entries a column this makes room for 6 * 8 = 48 entries before scrolling.
constexpr int legendColumns = 8;

// The height below which a plot's axes and legend no longer read; lower windows scroll.
constexpr int leastPlotHeight = 180;
// The canvas's frame and the spacing between the plot's parts.
constexpr int plotPartsRoom = 8;

// Shown in the title in place of the last point's values of a test without points.
const QString noValue = QStringLiteral("—");

QString mainTitle(const TestData &test)
{
    // The last point in stored order, not the latest by time; null when there are no points, and
    // then the three final values show as a dash.
    const PointData *last = test.points.isEmpty() ? nullptr : &test.points.last();
    return QStringLiteral("РЕЗУЛЬТАТЫ ТЕСТА, C=") + test.summ_capacity
        + QStringLiteral(" Ач, Uк=") + (last ? last->voltage : noValue)
        + QStringLiteral(" В, Iк=") + (last ? last->amperage : noValue)
        + QStringLiteral(" А, Tк=") + (last ? last->temperature : noValue)
        + QStringLiteral(" °C");
}

// Titles are the controller's texts shown as they are, never as markup.
QwtText plainText(const QString &text)
{
    return QwtText(text, QwtText::PlainText);
}

// Makes a new symbol on each call because a curve owns and deletes the one it is given; two curves
// must not share one.
QwtSymbol *pointSymbol(Qt::GlobalColor outline)
{
    return new QwtSymbol(QwtSymbol::Ellipse, QBrush(Qt::yellow),
                         QPen(QBrush(outline), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin), QSize(8, 8));
}

// Block j's pen: ten colours solid, the next ten dashed, then sixteen dotted;
// from the 37th block on the same sequence starts again.
QPen blockPen(int j)
{
    // Each branch turns k into an index of Qt::GlobalColor. Block index 12 gives 12 - 6 = 6
    // dashed, the same colour as index 0 drawn solid, so the line style tells them apart.
    const int k = j % 36;
    int colour = 0;
    Qt::PenStyle style = Qt::SolidLine;
    if (k < 10) {
        colour = k + 6;
    } else if (k < 20) {
        colour = k - 6;
        style = Qt::DashLine;
    } else {
        colour = k - 16;
        style = Qt::DotLine;
    }
    return QPen(QBrush(QColor(Qt::GlobalColor(colour))), 2, style);
}

// The least height at which the plot's vertical axis titles («Напряжение, В») are drawn
// whole on one line beside the canvas, rather than wrapped and cut.
int readableHeight(const QwtPlot *plot)
{
    int title = 0;
    for (const int axis : {int(QwtPlot::yLeft), int(QwtPlot::yRight)}) {
        if (plot->axisEnabled(axis))
            title = std::max(title, qCeil(plot->axisTitle(axis).textSize(plot->axisWidget(axis)->font()).width()));
    }
    const int above = plot->title().isEmpty() ? 0 : plot->titleLabel()->sizeHint().height();
    const int below = plot->axisWidget(QwtPlot::xBottom)->sizeHint().height();
    return std::max(leastPlotHeight, title + above + below + plotPartsRoom);
}

// Milliseconds are dropped, as in the sample times that testPlotSeries() makes.
double secondsOfDay(const QTime &t)
{
    return t.hour() * 3600.0 + t.minute() * 60.0 + t.second();
}

} // namespace

WidgetForTest::WidgetForTest(const TestData *test, QWidget *parent)
    : QWidget(parent)
{
    const TestData &shown = test ? *test : noTest;
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(testWindowTitle(QStringLiteral("Тест"), test));
    runModal = [](QDialog &dialog) { return dialog.exec(); };

    printDialog = new PrintDialogTest(&shown, this);
    tableDialog = new TableViewTest(&shown, this);
    createPlots(shown);
    setUpAxes();
    curveCurrent = addCurve(plotMain, QStringLiteral("Ток"), QPen(QBrush(Qt::red), 2, Qt::SolidLine),
                            QwtPlot::yRight, pointSymbol(Qt::red));
    curveVoltage = addCurve(plotMain, QStringLiteral("Напряжение"), QPen(QBrush(Qt::blue), 0, Qt::SolidLine),
                            QwtPlot::yLeft, pointSymbol(Qt::blue));
    createBlockCurves(shown.blocks_nb);
    plotSamples(shown);
    buildLayout();
    for (QwtPlot *plot : {plotMain, plotUpkbVolt, plotUpkbTemperature}) {
        plot->replot();
        // The first scales asked for a tick every 10 s over the whole test; the layout
        // must learn the plot's size from the scales it has now.
        plot->updateGeometry();
    }
}

WidgetForTest::~WidgetForTest() = default;

void WidgetForTest::createPlots(const TestData &test)
{
    // Local time, to match the sample times, which are also counted from local midnight.
    const QTime start = test.begin_datetime.toLocalTime().time();
    plotMain = createTestPlot(start, test.duration);
    plotMain->setObjectName(QStringLiteral("plotMain"));
    plotMain->setTitle(plainText(mainTitle(test)));
    // Two entries: the current and voltage curves added in the constructor.
    addCheckableLegend(plotMain, &WidgetForTest::legendCheckedPlotMain, 2);
    plotUpkbVolt = createTestPlot(start, test.duration);
    plotUpkbVolt->setObjectName(QStringLiteral("plotUpkbVolt"));
    plotUpkbVolt->setTitle(plainText(QStringLiteral("Поэлементный контроль")));
    addCheckableLegend(plotUpkbVolt, &WidgetForTest::legendCheckedPlotUpkbVolt, test.blocks_nb);
    plotUpkbTemperature = createTestPlot(start, test.duration);
    plotUpkbTemperature->setObjectName(QStringLiteral("plotUpkbTemperature"));
    addCheckableLegend(plotUpkbTemperature, &WidgetForTest::legendCheckedPlotUpkbTemperature, test.blocks_nb);
}

// Builds a plot with the look and time axis the three share. It has no parent until buildLayout()
// places it in a box. The grid, canvas, scale draw and scale engine passed to it become its own
// and are deleted with it.
QwtPlot *WidgetForTest::createTestPlot(const QTime &start, quint32 duration)
{
    auto *plot = new QwtPlot;
    plot->setAutoFillBackground(true);
    // Setting scales and samples would otherwise redraw the plot at each step; whoever changes it
    // calls replot().
    plot->setAutoReplot(false);

    auto *grid = new QwtPlotGrid;
    grid->enableXMin(true);
    grid->setMajorPen(QPen(QBrush(Qt::black), 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    grid->setMinorPen(QPen(QBrush(Qt::gray), 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    grid->attach(plot);

    auto *canvas = new QwtPlotCanvas;
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    canvas->setLineWidth(1);
    QPalette palette(Qt::white);
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(QColor(133, 190, 232)));
    canvas->setPalette(palette);
    plot->setCanvas(canvas);

    plot->insertLegend(new QwtLegend, QwtPlot::RightLegend);

    const double s = secondsOfDay(start);
    plot->setAxisTitle(QwtPlot::xBottom, QStringLiteral("Время"));
    // Axis values are seconds from midnight, so the scale draw is given midnight and not the
    // test's start.
    plot->setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw(QTime(0, 0, 0, 0)));
    plot->setAxisScaleEngine(QwtPlot::xBottom, new TimeOfDayScaleEngine);
    // A first range with two minutes of room at each end: a start at 09:30:00 and a duration of
    // 3600 give 34080 to 37920. It stays only for a test without points; plotSamples() replaces it
    // otherwise.
    plot->setAxisScale(QwtPlot::xBottom, s - 120, s + double(duration) + 120, 10);
    plot->setAxisLabelRotation(QwtPlot::xBottom, -15.0);
    plot->setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignLeft | Qt::AlignBottom);
    return plot;
}

// Gives the plot a legend whose entries switch curves on and off. The column count rounds up: 2
// entries give 1 column, 20 give 4, and 60 would give 10 but are held to 8. No entries still give
// 1 column.
void WidgetForTest::addCheckableLegend(QwtPlot *plot, LegendSlot slot, int entries)
{
    auto *legend = new QwtLegend;
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    // A battery of many blocks gets its legend in columns of a few entries, so
    // that the entries of up to 48 blocks stay in view beside the plot.
    legend->setMaxColumns(std::clamp((entries + legendRows - 1) / legendRows, 1, legendColumns));
    // The lambda drops the signal's third argument and calls the slot bound to this plot. With
    // this as context, the connection ends when the window is destroyed.
    connect(legend, &QwtLegend::checked, this,
            [this, slot](const QVariant &itemInfo, bool on, int) { (this->*slot)(itemInfo, on); });
    plot->insertLegend(legend, QwtPlot::RightLegend);
}

// Sets titles and first scales. With points, plotSamples() replaces both scales of the main plot;
// those of the block plots change only if the last block has a reading.
void WidgetForTest::setUpAxes()
{
    plotMain->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Напряжение, В"));
    plotMain->setAxisScale(QwtPlot::yLeft, 0, 80, 10);
    // Qwt leaves the right axis off by default, and the current curve is drawn against it.
    plotMain->enableAxis(QwtPlot::yRight);
    plotMain->setAxisTitle(QwtPlot::yRight, QStringLiteral("Ток, А"));
    plotMain->setAxisScale(QwtPlot::yRight, -15.5, 15.5, 4);
    plotUpkbVolt->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Напряжение, В"));
    plotUpkbVolt->setAxisScale(QwtPlot::yLeft, 0, 80, 10);
    plotUpkbTemperature->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Температура, °C"));
    plotUpkbTemperature->setAxisScale(QwtPlot::yLeft, -20, 50, 10);
}

// Makes a curve, attaches it and shows it as switched on. The plot owns the curve once attached,
// and the curve owns its symbol; the returned pointer is only for setting samples later.
QwtPlotCurve *WidgetForTest::addCurve(QwtPlot *plot, const QString &title, const QPen &pen, int yAxis,
                                      QwtSymbol *symbol)
{
    auto *curve = new QwtPlotCurve(plainText(title));
    curve->setPen(pen);
    if (symbol)
        curve->setSymbol(symbol);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine);
    curve->setAxes(QwtPlot::xBottom, yAxis);
    curve->attach(plot);
    // Has to follow attach(): before that the legend has no entry for the curve, and the entry
    // would stay unchecked beside a visible curve.
    setCurveVisible(curve, true, plot);
    return curve;
}

// Appends to both lists in step, so one index means the same block in each; plotBlockSamples()
// relies on this. Titles count from 1.
void WidgetForTest::createBlockCurves(int blocks)
{
    curvesUpkbVolt.reserve(blocks);
    curvesUpkbTemperature.reserve(blocks);
    for (int j = 0; j < blocks; ++j) {
        const QString title = QString::number(j + 1);
        curvesUpkbVolt.append(addCurve(plotUpkbVolt, title, blockPen(j), QwtPlot::yLeft));
        curvesUpkbTemperature.append(addCurve(plotUpkbTemperature, title, blockPen(j), QwtPlot::yLeft));
    }
}

void WidgetForTest::plotSamples(const TestData &test)
{
    const int n = test.points.size();
    // Without points the first scales stay. The return also keeps the division by n and the
    // reading of minimum and maximum below from meeting an empty test.
    if (n == 0)
        return;
    // Takes the same block count as createBlockCurves(), so there is one block series for each
    // pair of curves.
    const TestPlotSeries series = testPlotSeries(test, test.blocks_nb);
    // Each end of the time axis gets one average point interval of room, at most a day.
    const double room = double(std::min<quint32>(test.duration / quint32(n), 86400));
    // A step of 0 leaves the choice to TimeOfDayScaleEngine. The room is a whole number of
    // seconds: a duration of 3600 with 60 points adds 60 s at each end.
    for (QwtPlot *plot : {plotMain, plotUpkbVolt, plotUpkbTemperature})
        plot->setAxisScale(QwtPlot::xBottom, series.mainTimes.lower - room, series.mainTimes.upper + room, 0);

    // minmax_element() returns iterators, which may be read here because there is at least one
    // point.
    const auto [vLow, vHigh] = std::minmax_element(series.volts.cbegin(), series.volts.cend());
    const AxisRange volts = marginRange(*vLow, *vHigh);
    plotMain->setAxisScale(QwtPlot::yLeft, volts.lower, volts.upper, 0);
    const auto [aLow, aHigh] = std::minmax_element(series.amps.cbegin(), series.amps.cend());
    // Current can flow in both directions, so its limits depend on the sign, unlike the plain
    // factors used for voltage.
    const AxisRange amps = currentRange(*aLow, *aHigh);
    plotMain->setAxisScale(QwtPlot::yRight, amps.lower, amps.upper, 0);

    curveCurrent->setSamples(series.times, series.amps);
    curveVoltage->setSamples(series.times, series.volts);
    plotBlockSamples(series);
}

void WidgetForTest::plotBlockSamples(const TestPlotSeries &series)
{
    // Counts the curves, not the series; blockVolts and blockTemps must hold at least as many
    // entries, or at() fails.
    const int blocks = curvesUpkbVolt.size();
    for (int j = 0; j < blocks; ++j) {
        curvesUpkbVolt[j]->setSamples(series.blockVolts.at(j));
        curvesUpkbTemperature[j]->setSamples(series.blockTemps.at(j));
    }
    // The block axes follow the last block alone; without any reading of it
    // they keep their first scales.
    if (blocks == 0 || series.blockVolts.last().isEmpty())
        return;
    const AxisRange volts = valueRange(series.blockVolts.last());
    const AxisRange voltAxis = marginRange(volts.lower, volts.upper);
    plotUpkbVolt->setAxisScale(QwtPlot::yLeft, voltAxis.lower, voltAxis.upper, 0);
    // Needs no emptiness check of its own: testPlotSeries() appends a voltage and a temperature
    // for each reading together, so both series have the same length.
    const AxisRange temps = valueRange(series.blockTemps.last());
    const AxisRange tempAxis = marginRange(temps.lower, temps.upper);
    plotUpkbTemperature->setAxisScale(QwtPlot::yLeft, tempAxis.lower, tempAxis.upper, 0);
}

void WidgetForTest::buildLayout()
{
    auto *buttonPrint = new QPushButton(QStringLiteral("Печать/сохранить"));
    buttonPrint->setObjectName(QStringLiteral("buttonPrint"));
    auto *buttonTable = new QPushButton(QStringLiteral("Табличные данные"));
    buttonTable->setObjectName(QStringLiteral("buttonTable"));
    connect(buttonPrint, &QPushButton::clicked, this, &WidgetForTest::slotPrintDialogTest);
    connect(buttonTable, &QPushButton::clicked, this, &WidgetForTest::slotTestDialogTest);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(buttonPrint, 0);
    buttons->addWidget(buttonTable, 2, Qt::AlignLeft);

    // The three plots share the window's height; on a screen too low for all three at a
    // readable height they keep that height and the window scrolls.
    auto *plots = new QWidget;
    auto *plotsLayout = new QVBoxLayout(plots);
    plotsLayout->setContentsMargins(0, 0, 0, 0);
    plotsLayout->setSpacing(4);
    for (QwtPlot *plot : {plotMain, plotUpkbVolt, plotUpkbTemperature}) {
        plot->setMinimumHeight(readableHeight(plot));
        // A plot would like room for every tick of its time axis, which for a test of hours
        // is tens of thousands of pixels; it takes the width the window has.
        plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *box = new QGroupBox;
        auto *boxLayout = new QVBoxLayout(box);
        // Narrow frames leave the height to the plots.
        boxLayout->setContentsMargins(4, 4, 4, 4);
        boxLayout->addWidget(plot);
        plotsLayout->addWidget(box, 1);
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("plotsArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(plots);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(scroll, 1);
}

// Shows or hides a curve and brings its legend entry into line. It serves both the first display
// in addCurve() and later clicks.
void WidgetForTest::setCurveVisible(QwtPlotItem *item, bool on, QwtPlot *plot)
{
    item->setVisible(on);
    // The plot hands out its legend as the abstract base type, so a cast is needed to reach the
    // entry widgets.
    if (auto *legend = qobject_cast<QwtLegend *>(plot->legend())) {
        const QList<QWidget *> widgets = legend->legendWidgets(plot->itemToInfo(item));
        if (widgets.size() == 1) {
            // QwtLegendLabel changes its state here without emitting a signal, so this does not
            // call the legend slots again.
            if (auto *label = qobject_cast<QwtLegendLabel *>(widgets.first()))
                label->setChecked(on);
        }
    }
    // Automatic redraw is off, so the change would otherwise stay unseen.
    plot->replot();
}

// infoToItem() gives null when the data names no item, and the click is then ignored.
void WidgetForTest::legendChecked(QwtPlot *plot, const QVariant &itemInfo, bool on)
{
    if (QwtPlotItem *item = plot->infoToItem(itemInfo))
        setCurveVisible(item, on, plot);
}

// This slot and the next two differ only in the plot. They share one signature so that
// addCheckableLegend() can take any of them as a LegendSlot.
void WidgetForTest::legendCheckedPlotMain(QVariant itemInfo, bool on)
{
    legendChecked(plotMain, itemInfo, on);
}

void WidgetForTest::legendCheckedPlotUpkbVolt(QVariant itemInfo, bool on)
{
    legendChecked(plotUpkbVolt, itemInfo, on);
}

void WidgetForTest::legendCheckedPlotUpkbTemperature(QVariant itemInfo, bool on)
{
    legendChecked(plotUpkbTemperature, itemInfo, on);
}

void WidgetForTest::slotTestDialogTest()
{
    // The result is not needed, because the table dialog does its own saving.
    runModal(*tableDialog);
}

void WidgetForTest::slotPrintDialogTest()
{
    // Cancelling ends here, before any output is made.
    if (runModal(*printDialog) != QDialog::Accepted)
        return;
    QStringList failures;
    if (printDialog->isImageChosen())
        failures = saveImages();
    else if (printDialog->isPrinterChosen())
        failures = printAll();
    else if (printDialog->isPDFChosen())
        failures = savePdfs();
    // Reached after success too, with an empty list.
    reportOutputFailures(this, failures);
}

// Writes the ticked plots as image files and returns one line for each that failed.
QStringList WidgetForTest::saveImages()
{
    const QString format = printDialog->imageFormat();
    const QString root = outputPath(printDialog->imageDir(), printDialog->imageName());
    // The number belongs to the plot and is not counted over the ticked ones: with only the
    // temperature plot ticked, the file still gets 3. It also carries the dot, so format "png"
    // makes a name ending in "3.png".
    const struct { bool ticked; QwtPlot *plot; const char *number; } outputs[] = {
        {printDialog->isMainTicked(), plotMain, "1."},
        {printDialog->isUpkbVoltTicked(), plotUpkbVolt, "2."},
        {printDialog->isUpkbTemperatureTicked(), plotUpkbTemperature, "3."},
    };
    QStringList failures;
    for (const auto &output : outputs) {
        if (!output.ticked)
            continue;
        const QString fileName = root + QLatin1String(output.number) + format;
        // A failure is noted and the loop goes on, so one bad file does not cost the others.
        const QString reason = writePlotImage(output.plot, fileName);
        if (!reason.isEmpty())
            failures << fileFailureLine(fileName, reason);
    }
    return failures;
}

QStringList WidgetForTest::savePdfs()
{
    // pdfRootName() has already dropped a trailing ".pdf", so the suffixes below do not double it.
    const QString root = outputPath(printDialog->pdfDir(), printDialog->pdfRootName());
    // Each plot has its own suffix, so the files of one run cannot overwrite each other.
    const struct { bool ticked; QwtPlot *plot; const char *suffix; } outputs[] = {
        {printDialog->isMainTicked(), plotMain, "_main.pdf"},
        {printDialog->isUpkbVoltTicked(), plotUpkbVolt, "_UpkbVolt.pdf"},
        {printDialog->isUpkbTemperatureTicked(), plotUpkbTemperature, "_UpkbTemperature.pdf"},
    };
    QStringList failures;
    for (const auto &output : outputs) {
        if (!output.ticked)
            continue;
        const QString fileName = root + QLatin1String(output.suffix);
        const QString reason = writePlotPdf(output.plot, fileName);
        if (!reason.isEmpty())
            failures << fileFailureLine(fileName, reason);
    }
    return failures;
}

// Paper gets all three plots, whatever is ticked: one print job each, or one
// job of three pages when the printer writes a file.
QStringList WidgetForTest::printAll()
{
    const struct { QwtPlot *plot; QString name; } jobs[] = {
        {plotMain, QStringLiteral("Результаты теста")},
        {plotUpkbVolt, QStringLiteral("Поэлементный контроль, В")},
        {plotUpkbTemperature, QStringLiteral("Поэлементный контроль, °C")},
    };
    QStringList failures;
    // The printer belongs to the dialog and is used directly, so the document name set below stays
    // on it afterwards.
    QPrinter *printer = printDialog->printer();
    // A non-empty output file name means the printer writes to a file instead of to paper.
    if (!printer->outputFileName().isEmpty()) {
        // Jobs printed to a file would each replace the last: the file gets one job of three pages.
        printer->setDocName(jobs[0].name);
        // The list order is the page order: main plot, block voltages, block temperatures.
        const QString reason = printPlotPages({jobs[0].plot, jobs[1].plot, jobs[2].plot}, *printer);
        if (!reason.isEmpty())
            failures << QStringLiteral("Печать \"%1\": %2").arg(printer->outputFileName(), reason);
        // Leaves before the loop below, which would start a separate job for each plot.
        return failures;
    }
    // A failed job does not stop the next one; each failure gets its own line with the job's name.
    for (const auto &job : jobs) {
        // The job's name tells the operator's print queue which plot it is.
        printer->setDocName(job.name);
        const QString reason = printPlot(job.plot, *printer);
        if (!reason.isEmpty())
            failures << QStringLiteral("Печать \"%1\": %2").arg(job.name, reason);
    }
    return failures;
}
