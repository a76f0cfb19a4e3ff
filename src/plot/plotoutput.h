#pragma once

#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVector>

class QPrinter;
class QwtPlot;

// Size of a plot saved as an image, and page size and resolution of a plot
// saved as PDF.
constexpr QSize plotImageSize(2000, 500);
constexpr QSizeF plotPdfPageMM(300.0, 200.0);
constexpr int plotPdfResolution = 85;

// The folder the operator typed or chose followed by the file name, with one
// "/" between them whether or not the folder ends with one.
QString outputPath(const QString &folder, const QString &fileName);

// Each writes one plot and returns, when it failed, why (in the operator's
// words), or an empty text when it succeeded. The plot must have been laid out
// (shown) to be drawn.
QString writePlotImage(QwtPlot *plot, const QString &fileName);
QString writePlotPdf(QwtPlot *plot, const QString &fileName);
QString printPlot(QwtPlot *plot, QPrinter &printer);
// Several plots in one print job, a page each.
QString printPlotPages(const QVector<QwtPlot *> &plots, QPrinter &printer);
