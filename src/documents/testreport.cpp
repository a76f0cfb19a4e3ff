/*
 * Turns one archived test into HTML or CSV text. Both HTML builders begin with summaryHtml, which
 * leaves the body open: one closes it at once, the other first appends a table head and a row for
 * each point. The CSV builder instead makes lists of plain fields and passes them through csvLine.
 * Moments are shown in local time, and points are numbered from 1 in their stored order.
 */
#include "documents/testreport.h"

#include "documents/csvcell.h"
#include "documents/testtexts.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString reportTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Archive texts end up inside markup; quotes are escaped too so that no text
// can close an attribute either.
QString escaped(const QString &text)
{
    // toHtmlEscaped leaves the single quote alone. Replacing it afterwards matters: done first,
    // the "&" of "&#39;" would itself be escaped.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

QString localTimeText(const QDateTime &moment)
{
    return moment.toLocalTime().toString(reportTimeFormat);
}

// The bound has to agree with the table in endCodeText, which returns an empty text beyond its
// end; a new code needs both changed.
QString statusText(quint16 endCode)
{
    // Codes the controller does not define still get a visible placeholder.
    return endCode <= 8 ? endCodeText(endCode) : QStringLiteral("---?~--");
}

// Inserts content as markup, because headings contain entities such as "&deg;". Archive texts must
// therefore go through escaped first.
QString cell(const QString &content)
{
    return QStringLiteral("<td>") + content + QStringLiteral("</td>\n");
}

// Spans both header rows, beside the block columns whose second row splits into voltage and
// temperature.
QString headCell(const QString &title)
{
    return QStringLiteral("<td rowspan=\"2\">") + title + QStringLiteral("</td>\n");
}

// Leaves body and html open for the caller to close. The counts are the controller's figures, so a
// test with 300 points shows 44 here while the table has 300 rows.
QString summaryHtml(const TestData &test)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                          "<h2><center>Результаты теста</center></h2>")
        + QStringLiteral("Время начала: ") + localTimeText(test.begin_datetime)
        + QStringLiteral("<br>Длительность: ") + QString::number(test.duration)
        + QStringLiteral(" с<br>Статус окончания: ") + statusText(test.end_code)
        + QStringLiteral("<br>Общая ёмкость: ") + escaped(test.summ_capacity)
        + QStringLiteral(" Ач<br>Количество точек: ") + QString::number(test.points_count)
        + QStringLiteral("<br>Количество блоков: ") + QString::number(test.blocks_nb)
        + QStringLiteral("\n");
}

// Builds eight fixed columns and two for each block, so 2 blocks give 12. The order of the fixed
// ones must match pointRowHtml.
QString tableHeadHtml(int blocks)
{
    QString html = QStringLiteral("<br><table cellspacing=\"0\" rules=\"all\" frame=\"border\" cellpadding=\"3\">\n"
                                  "<thead>\n<tr>\n");
    // The untitled column stands above the row label that pointRowHtml writes first.
    html += headCell(QString());
    html += headCell(QStringLiteral("№"));
    html += headCell(QStringLiteral("Время точки"));
    html += headCell(QStringLiteral("Время от начала теста, с"));
    html += headCell(QStringLiteral("Ёмкость, Ач"));
    html += headCell(QStringLiteral("Напряжение на батарее, В"));
    html += headCell(QStringLiteral("Ток на батарее, А"));
    html.append(QStringLiteral("<td rowspan=\"2\">Общая температура на батарее, &deg;C</td>"));
    for (int i = 1; i <= blocks; ++i)
        html += QStringLiteral("\n<td colspan=\"2\">Блок ") + QString::number(i) + QStringLiteral("</td>");
    html += QStringLiteral("</tr><tr>\n");
    for (int i = 1; i <= blocks; ++i)
        html += cell(QStringLiteral("U,  В")) + cell(QStringLiteral("T, &deg;C"));
    html += QStringLiteral("</tr>\n</thead>\n");
    return html;
}

QString pointRowHtml(const PointData &point, int number)
{
    QString html = QStringLiteral("<tr>\n");
    html += cell(QStringLiteral("Точка"));
    html += cell(QString::number(number));
    html += cell(localTimeText(point.datetime));
    html += cell(QString::number(point.test_timer));
    html += cell(escaped(point.summ_capacity));
    html += cell(escaped(point.voltage));
    html += cell(escaped(point.amperage));
    html += cell(escaped(point.temperature));
    html += QStringLiteral("\n");
    // A point shows the readings it carries, however many blocks the test names.
    for (const UpkbData &reading : point.upkb)
        html += cell(escaped(reading.block_voltage)) + cell(escaped(reading.block_temperature));
    html += QStringLiteral("</tr>\n");
    return html;
}

// Joining with ";" relies on csvCell having quoted any field that contains a separator or line
// break; the headings take the same path.
QString csvLine(const QStringList &fields)
{
    QStringList line;
    line.reserve(fields.size());
    for (const QString &field : fields)
        line << csvCell(field);
    return line.join(QLatin1Char(';')) + QStringLiteral("\r\n");
}

// Every column needs a heading: a point may carry more readings than the
// test names blocks.
int csvBlockColumns(const TestData &test)
{
    // Starting from the test's figure keeps columns for blocks without readings. When 256 blocks
    // were stored as 0, the widest point restores the 256.
    int blocks = test.blocks_nb;
    for (const PointData &point : test.points)
        blocks = std::max(blocks, int(point.upkb.size()));
    return blocks;
}

QStringList csvHeader(int blocks)
{
    // Must keep the order of csvRow, as nothing else ties a heading to its value. The degree sign
    // is written directly since this is not markup.
    QStringList header = {
        QStringLiteral("№"),
        QStringLiteral("Время точки"),
        QStringLiteral("Время от начала теста, с"),
        QStringLiteral("Ёмкость, Ач"),
        QStringLiteral("Напряжение на батарее, В"),
        QStringLiteral("Ток на батарее, А"),
        QStringLiteral("Общая температура на батарее, °C"),
    };
    for (int i = 1; i <= blocks; ++i) {
        header << QStringLiteral("Блок %1 U, В").arg(i);
        header << QStringLiteral("Блок %1 T, °C").arg(i);
    }
    return header;
}

QStringList csvRow(const PointData &point, int number, int blocks)
{
    // The texts go in unescaped; HTML escaping would show up literally in a spreadsheet, and
    // csvLine does the quoting.
    QStringList row = {
        QString::number(number),
        localTimeText(point.datetime),
        QString::number(point.test_timer),
        point.summ_capacity,
        point.voltage,
        point.amperage,
        point.temperature,
    };
    for (int j = 0; j < blocks; ++j) {
        // Missing readings stay empty so that every row has every column.
        const bool present = j < point.upkb.size();
        // The test on present has to guard at(j), which must not be called beyond the last
        // reading.
        row << (present ? point.upkb.at(j).block_voltage : QString());
        row << (present ? point.upkb.at(j).block_temperature : QString());
    }
    return row;
}

} // namespace

QString buildTestReportHtml(const TestData &test)
{
    QString html = summaryHtml(test);
    html += tableHeadHtml(test.blocks_nb);
    html += QStringLiteral("<tbody>\n");
    int number = 0;
    for (const PointData &point : test.points)
        html += pointRowHtml(point, ++number);
    html += QStringLiteral("</tbody></table></body></html>");
    return html;
}

QString buildTestSummaryHtml(const TestData &test)
{
    return summaryHtml(test) + QStringLiteral("</body></html>");
}

QByteArray buildTestCsv(const TestData &test)
{
    // Determined once over all points before anything is written, because the header and every row
    // need the same width.
    const int blocks = csvBlockColumns(test);
    QString csv = csvLine(csvHeader(blocks));
    int number = 0;
    for (const PointData &point : test.points)
        csv += csvLine(csvRow(point, ++number, blocks));
    // The mark is added as bytes after the conversion; spreadsheet programs recognise UTF-8 by it.
    return QByteArrayLiteral("\xEF\xBB\xBF") + csv.toUtf8();
}
