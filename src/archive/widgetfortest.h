#pragma once

#include "documents/testdata.h"

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <functional>

class PrintDialogTest;
class QDialog;
class QPen;
class QTime;
class QwtPlot;
class QwtPlotCurve;
class QwtPlotItem;
class QwtSymbol;
class TableViewTest;
struct TestPlotSeries;

// The window of one archived battery test: battery voltage and current, the
// voltage and the temperature of every battery block against the time of day,
// with its table and its printed or saved output. It reads the test only while
// it is built, so it stays valid whatever later archives bring; closing it
// destroys it with its dialogs.
class WidgetForTest : public QWidget
{
    Q_OBJECT

public:
    explicit WidgetForTest(const TestData *test, QWidget *parent = nullptr);
    ~WidgetForTest() override;

    // Shows or hides a curve, keeps its legend entry's tick in step and redraws.
    void setCurveVisible(QwtPlotItem *item, bool on, QwtPlot *plot);

    // Runs one of the window's dialogs modally; tests answer without showing it.
    std::function<int(QDialog &dialog)> runModal;

public slots:
    void slotPrintDialogTest();
    void slotTestDialogTest();
    void legendCheckedPlotMain(QVariant itemInfo, bool on);
    void legendCheckedPlotUpkbVolt(QVariant itemInfo, bool on);
    void legendCheckedPlotUpkbTemperature(QVariant itemInfo, bool on);

private:
    using LegendSlot = void (WidgetForTest::*)(QVariant, bool);

    static QwtPlot *createTestPlot(const QTime &start, quint32 duration);
    void createPlots(const TestData &test);
    void addCheckableLegend(QwtPlot *plot, LegendSlot slot, int entries);
    void setUpAxes();
    QwtPlotCurve *addCurve(QwtPlot *plot, const QString &title, const QPen &pen, int yAxis,
                           QwtSymbol *symbol = nullptr);
    void createBlockCurves(int blocks);
    void plotSamples(const TestData &test);
    void plotBlockSamples(const TestPlotSeries &series);
    void buildLayout();
    void legendChecked(QwtPlot *plot, const QVariant &itemInfo, bool on);
    QStringList saveImages();
    QStringList printAll();
    QStringList savePdfs();

    PrintDialogTest *printDialog = nullptr;
    TableViewTest *tableDialog = nullptr;
    QwtPlot *plotMain = nullptr;
    QwtPlotCurve *curveCurrent = nullptr;
    QwtPlotCurve *curveVoltage = nullptr;
    QwtPlot *plotUpkbVolt = nullptr;
    QVector<QwtPlotCurve *> curvesUpkbVolt;
    QwtPlot *plotUpkbTemperature = nullptr;
    QVector<QwtPlotCurve *> curvesUpkbTemperature;
};
