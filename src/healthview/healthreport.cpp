/*
 * Builds one HTML text from an assessed archive and two plot images, and saves it either as HTML
 * or, through a text document and a printer, as PDF. html() joins the summary, the trend picture,
 * the table of tests, the selected test's blocks and the block picture, in that order. Both
 * writers use it and differ in how the pictures travel: inside the text for HTML, as named
 * resources for PDF. The report changes nothing in the assessment it reads.
 */
#include "healthview/healthreport.h"

#include "documents/localfile.h"
#include "documents/testtexts.h"
#include "health/healthtexts.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <QBuffer>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>
#include <sys/stat.h>

namespace {

const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Escaping happens here, so callers pass plain text; markup passed in would show up as literal
// characters.
QString cell(const QString &text)
{
    return QStringLiteral("<td>") + text.toHtmlEscaped() + QStringLiteral("</td>");
}

QString headRow(const QStringList &titles)
{
    QString row = QStringLiteral("<tr>");
    for (const QString &title : titles)
        row += QStringLiteral("<th>") + title.toHtmlEscaped() + QStringLiteral("</th>");
    return row + QStringLiteral("</tr>\n");
}

// A missing value becomes a dash, which keeps it apart from a real zero.
QString number(const std::optional<double> &value, int decimals)
{
    return value ? QString::number(*value, 'f', decimals) : QStringLiteral("—");
}

QString weakestText(const BlocksHealth &blocks)
{
    if (!blocks.available || blocks.ranking.isEmpty())
        return QStringLiteral("—");
    // The ranking holds block numbers counted from 1, lowest voltage first, while the list is
    // indexed from 0: block 3 is read at index 2. This relies on the list being in block order
    // without gaps.
    const BlockEndVoltage &lowest = blocks.blocks.at(blocks.ranking.constFirst() - 1);
    return QStringLiteral("%1 (%2 мВ)").arg(lowest.block).arg(lowest.deviationMv, 0, 'f', 0);
}

QString table(const QString &rows)
{
    return QStringLiteral("<table cellspacing=\"0\" rules=\"all\" frame=\"border\" cellpadding=\"3\">\n") + rows
           + QStringLiteral("</table>\n");
}

} // namespace

// The archive is held by reference and not copied, so it must outlive the report. The images and
// the text are the report's own.
HealthReport::HealthReport(const ArchiveHealth &archive, int selectedTest, const QString &ratedText,
                           const QImage &trendPlot, const QImage &blockPlot)
    : health(archive), selected(selectedTest), rated(ratedText), trendImage(trendPlot), blockImage(blockPlot)
{
}

// The rated text is escaped because it can carry a serial number read from a controller.
QString HealthReport::summary() const
{
    const HealthTrend &trend = health.trend;
    QString text = QStringLiteral("Номинальная ёмкость: ") + rated.toHtmlEscaped() + QStringLiteral("<br>");
    text += QStringLiteral("Тестов в архиве: %1, завершённых с ёмкостью: %2<br>")
                .arg(health.tests.size()).arg(trend.points.size());
    // Without a line the slope is still its default 0, which would read as a steady battery, so
    // the text ends here.
    if (!trend.hasLine)
        return text + QStringLiteral("Тренд: нужно не менее двух завершённых тестов.<br>");
    text += QStringLiteral("Тренд: %1 % в год<br>").arg(trend.slopePercentPerYear, 0, 'f', 1);
    if (trend.falling) {
        QString sentence = reaches80Text(trend);
        // The sentence starts in lower case because it is also used after a semicolon elsewhere.
        // Writing to its first character needs a text that is not empty, and the check for a
        // falling trend provides that.
        sentence[0] = sentence.at(0).toUpper();
        text += sentence + QStringLiteral("<br>");
    }
    return text;
}

QString HealthReport::testsTable() const
{
    QString rows = headRow({QStringLiteral("Начало"), QStringLiteral("Окончание"), QStringLiteral("C, Ач"),
                            QStringLiteral("θ, °C"), QStringLiteral("C25, Ач"), QStringLiteral("Ёмкость, %"),
                            QStringLiteral("Слабейший блок"), QStringLiteral("Оценка")});
    // An unfinished test is listed too; its capacity texts mark it as a lower bound.
    for (const TestHealth &test : health.tests) {
        rows += QStringLiteral("<tr>") + cell(test.begin.toLocalTime().toString(kTimeFormat)) + cell(endCodeText(test.endCode))
                + cell(deliveredCapacityText(test)) + cell(QString::number(test.meanTemperatureC, 'f', 1))
                + cell(number(test.capacity25Ah, 2)) + cell(capacityPercentText(test)) + cell(weakestText(test.blocks))
                + cell(verdictText(test.verdict)) + QStringLiteral("</tr>\n");
    }
    return table(rows);
}

QString HealthReport::blocksTable() const
{
    // An index outside the list, such as -1 for no selection, leaves the section out of the
    // report.
    if (selected < 0 || selected >= health.tests.size())
        return QString();
    const TestHealth &test = health.tests.at(selected);
    QString text = QStringLiteral("<h3>Блоки теста от %1</h3>\n").arg(test.begin.toLocalTime().toString(kTimeFormat));
    // Without block voltages the reasons from the test's gaps take the place of the table.
    if (!test.blocks.available)
        return text + healthGapTexts(test.gaps).join(QLatin1Char(' ')).toHtmlEscaped() + QStringLiteral("<br>\n");
    text += QStringLiteral("Среднее: %1 В, порог слабого блока: %2 мВ (%3)<br>\n")
                .arg(test.blocks.meanVoltage, 0, 'f', 3)
                .arg(test.blocks.weakThresholdMv, 0, 'f', 0)
                .arg(test.blocks.thresholdFromSettings ? QStringLiteral("из настроек контроллера")
                                                       : QStringLiteral("2 % от среднего"));
    QString rows = headRow({QStringLiteral("Место"), QStringLiteral("Блок"), QStringLiteral("U, В"),
                            QStringLiteral("Отклонение, мВ"), QStringLiteral("Слабый")});
    // Rows follow the ranking, so the place is i + 1 and the block number comes from the ranking
    // entry; the list index is again that number less 1.
    for (int i = 0; i < test.blocks.ranking.size(); ++i) {
        const BlockEndVoltage &block = test.blocks.blocks.at(test.blocks.ranking.at(i) - 1);
        rows += QStringLiteral("<tr>") + cell(QString::number(i + 1)) + cell(QString::number(block.block))
                + cell(QString::number(block.voltage, 'f', 3)) + cell(QString::number(block.deviationMv, 'f', 0))
                + cell(block.weak ? QStringLiteral("да") : QString()) + QStringLiteral("</tr>\n");
    }
    return text + table(rows);
}

QString HealthReport::picture(const QImage &image, const QString &name, bool embedded) const
{
    QString source = name;
    // The image is encoded as PNG in memory and placed in the source as base64, so the file needs
    // no pictures beside it. Otherwise the plain name stays, for the document to look up.
    if (embedded) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        source = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    }
    // A 1200 pixel image is shown 900 wide, a 600 pixel one at its own width. Giving only the
    // width keeps the proportions.
    return QStringLiteral("<p><img src=\"%1\" width=\"%2\"></p>\n").arg(source).arg(std::min(image.width(), 900));
}

QString HealthReport::html(bool embedded) const
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                          "<h2><center>Состояние аккумуляторной батареи</center></h2>\n")
           + summary() + picture(trendImage, QStringLiteral("trend.png"), embedded) + testsTable() + blocksTable()
           + picture(blockImage, QStringLiteral("blocks.png"), embedded) + QStringLiteral("</body></html>\n");
}

bool HealthReport::writeHtml(const QString &path) const
{
    // LocalFile::write answers with a text, and an empty one counts as success.
    return LocalFile::write(path, html(true).toUtf8()).isEmpty();
}

// Prints to a temporary file, sets its mode and renames it over the target. The mask can be read
// only by setting it, so it is set to 0 and put back at once; a mask of 022 gives the file mode
// 0644.
bool HealthReport::writePdf(const QString &path) const
{
    // The printer writes its file in place and reports no failure: it prints into a
    // file of its own beside the report, which replaces the report once whole.
    QTemporaryFile part(path + QStringLiteral(".XXXXXX"));
    if (!part.open())
        return false;
    // The printer opens the file by name, so the handle is closed here. The object itself must
    // live on, because it removes the file on an early return.
    part.close();
    QTextDocument document;
    // The resource names must equal the ones html(false) puts into the image tags, or the pictures
    // would be missing from the PDF.
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("trend.png")), trendImage);
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("blocks.png")), blockImage);
    document.setHtml(html(false));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(part.fileName());
    printer.setPageSize(QPageSize(QPageSize::A4));
    document.print(&printer);
    // A temporary file is the owner's alone; a report is as readable as any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(part.fileName()).constData(), 0666 & ~mask);
    // An empty file is the sign that printing failed, and it must not replace an earlier report.
    // The rename stays within one directory, so the target is swapped in one step; if it fails,
    // the old report remains.
    if (QFileInfo(part.fileName()).size() == 0 || ::rename(QFile::encodeName(part.fileName()).constData(),
                                                           QFile::encodeName(path).constData()) != 0)
        return false;
    // The temporary name no longer exists after the rename, so there is nothing left to remove.
    part.setAutoRemove(false);
    return true;
}
