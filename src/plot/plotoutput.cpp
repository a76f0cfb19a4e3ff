/*
 * Renders plots through QwtPlotRenderer onto an image, a PDF or a printer. Both file writers go
 * through QSaveFile, so a return before commit leaves an earlier file of that name as it was. The
 * steps that report a failure are checked in turn, and the first failure ends the function with
 * its reason.
 */
#include "plot/plotoutput.h"

#include "plot/outputfailures.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QFileInfo>
#include <QPrinter>
#include <qwt_plot.h>
#include <qwt_plot_renderer.h>
#include <qwt_text.h>

namespace {

// The output file name is asked about first, because a job printed to a file fails for the
// folder's reasons, not the printer's.
QString printerFailureReason(const QPrinter &printer)
{
    if (!printer.outputFileName().isEmpty())
        return fileFailureReason(printer.outputFileName(), QString());
    if (printer.printerName().isEmpty())
        return QStringLiteral("нет доступного принтера");
    return QStringLiteral("принтер \"%1\" не принял задание").arg(printer.printerName());
}

} // namespace

QString outputPath(const QString &folder, const QString &fileName)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + fileName : folder + QLatin1Char('/') + fileName;
}

QString writePlotImage(QwtPlot *plot, const QString &fileName)
{
    QImage image(plotImageSize, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the background is set before drawing.
    image.fill(Qt::white);
    QwtPlotRenderer().renderTo(plot, image);
    // The format comes from the suffix, whatever its case; the picture replaces an
    // earlier one only once it is whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fileFailureReason(fileName, file.errorString());
    QImageWriter writer(&file, QFileInfo(fileName).suffix().toLower().toLatin1());
    if (!writer.write(image))
        return fileFailureReason(fileName, writer.errorString());
    if (!file.commit())
        return fileFailureReason(fileName, file.errorString());
    return QString();
}

QString writePlotPdf(QwtPlot *plot, const QString &fileName)
{
    QString title = plot->title().text();
    if (title.isEmpty())
        title = QStringLiteral("Plot Document");
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fileFailureReason(fileName, file.errorString());
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(plotPdfPageMM, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    writer.setTitle(title);
    writer.setPageMargins(QMarginsF());
    writer.setResolution(plotPdfResolution);
    // Our own painter, unlike the renderer's document call, tells whether the
    // file could be opened and written.
    QPainter painter;
    if (!painter.begin(&writer))
        return fileFailureReason(fileName, QString());
    // The page in dots: 300 / 25.4 * 85 is about 1003.9 wide and 200 / 25.4 * 85 about 669.3 high,
    // so the plot fills the page size set above.
    const QSizeF dots = plotPdfPageMM / 25.4 * plotPdfResolution;
    QwtPlotRenderer().render(plot, &painter, QRectF(QPointF(0, 0), dots));
    // end() lets the PDF writer finish the document, so it has to come before commit.
    if (!painter.end())
        return fileFailureReason(fileName, QString());
    if (!file.commit())
        return fileFailureReason(fileName, file.errorString());
    return QString();
}

namespace {

// The renderer's own page rule: the whole page width, the height cut to keep the
// plot no taller than wide.
QRectF plotPageRect(const QPrinter &printer)
{
    QRectF page(0, 0, printer.width(), printer.height());
    const double aspect = page.width() / page.height();
    // A portrait page of 4760 by 6800 dots has the aspect 0.7, and its height becomes 0.7 * 4760 =
    // 3332; a landscape page stays whole.
    if (aspect < 1.0)
        page.setHeight(aspect * page.width());
    return page;
}

} // namespace

QString printPlot(QwtPlot *plot, QPrinter &printer)
{
    return printPlotPages({plot}, printer);
}

QString printPlotPages(const QVector<QwtPlot *> &plots, QPrinter &printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return printerFailureReason(printer);
    for (int i = 0; i < plots.size(); ++i) {
        // begin() has already opened the first page, so only the later plots ask for a new one.
        if (i > 0 && !printer.newPage()) {
            painter.end();
            return QStringLiteral("задание печати не завершено");
        }
        QwtPlotRenderer().render(plots.at(i), &painter, plotPageRect(printer));
    }
    if (!painter.end())
        return QStringLiteral("задание печати не завершено");
    return QString();
}
