// The report of one archived test and its CSV twin: the report byte for byte
// for a two-block test with one point, the end status line, rows that carry
// more or fewer readings than the test names blocks, archive texts escaped so
// they cannot become markup, and the CSV's bytes, quoting and columns.

#include "documents/testreport.h"
#include "helpers/localtimetestmain.h"
#include "helpers/testdatabuilder.h"

#include <QTextDocument>
#include <QTextTable>
#include <QtTest>

namespace {

// Two blocks, one point with two readings; times are Moscow time.
TestData twoBlockTest()
{
    const QDateTime begin = localMoment(2016, 3, 5, 9, 7, 3);
    PointData point = testPoint(begin.addSecs(1800), QStringLiteral("48.2"), QStringLiteral("-10.1"),
                                {blockReading(QStringLiteral("12.05"), QStringLiteral("23")),
                                 blockReading(QStringLiteral("12.07"), QStringLiteral("24"))});
    // The point's 6.25 differs from the whole test's 12.5 below, so a report that mixed up the two
    // capacities would not match.
    point.summ_capacity = QStringLiteral("6.25");
    point.temperature = QStringLiteral("24");
    TestData test = archivedTest(begin, 3600, 2, {point});
    test.summ_capacity = QStringLiteral("12.5");
    return test;
}

const QString twoBlockReport = QStringLiteral(
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><h2><center>Результаты теста</center></h2>Время начала: 05.03.2016 09:07:03<br>Длительность: 3600 с<br>Статус окончания: Успех<br>Общая ёмкость: 12.5 Ач<br>Количество точек: 1<br>Количество блоков: 2
<br><table cellspacing="0" rules="all" frame="border" cellpadding="3">
<thead>
<tr>
<td rowspan="2"></td>
<td rowspan="2">№</td>
<td rowspan="2">Время точки</td>
<td rowspan="2">Время от начала теста, с</td>
<td rowspan="2">Ёмкость, Ач</td>
<td rowspan="2">Напряжение на батарее, В</td>
<td rowspan="2">Ток на батарее, А</td>
<td rowspan="2">Общая температура на батарее, &deg;C</td>
<td colspan="2">Блок 1</td>
<td colspan="2">Блок 2</td></tr><tr>
<td>U,  В</td>
<td>T, &deg;C</td>
<td>U,  В</td>
<td>T, &deg;C</td>
</tr>
</thead>
<tbody>
<tr>
<td>Точка</td>
<td>1</td>
<td>05.03.2016 09:37:03</td>
<td>1800</td>
<td>6.25</td>
<td>48.2</td>
<td>-10.1</td>
<td>24</td>

<td>12.05</td>
<td>23</td>
<td>12.07</td>
<td>24</td>
</tr>
</tbody></table></body></html>)");

// The row markup between the tbody tags, so a test can check rows apart from the header. The 8 is
// the length of the opening tag's seven characters plus its line feed; the report must hold that
// marker exactly, newline included.
QString bodyOf(const QString &report)
{
    const int start = report.indexOf(QLatin1String("<tbody>\n")) + 8;
    return report.mid(start, report.indexOf(QLatin1String("</tbody>")) - start);
}

// Only direct children of the root frame are searched, so a table nested in another one is not
// found. The table belongs to the document and must not outlive it; nullptr means that the markup
// produced no table at all.
QTextTable *firstTable(QTextDocument &document)
{
    for (QTextFrame *frame : document.rootFrame()->childFrames())
        if (auto *table = qobject_cast<QTextTable *>(frame))
            return table;
    return nullptr;
}

// Cuts off the three bytes of the UTF-8 byte order mark without checking them.
// csv_bytesAreBomHeaderAndRows is the test that pins those bytes.
QString csvText(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.mid(3));
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, where there is one. The tests start from twoBlockTest() and change only what they are
// about.
class TestTestReport : public QObject
{
    Q_OBJECT

private slots:
    void twoBlockTest_reportIsExactlyTheExample();
    void statusLine_namesTheEndCode_data();
    void statusLine_namesTheEndCode();
    void testWithoutPoints_headerAndEmptyBody();
    void testWithoutBlocks_noBlockCells();
    void pointWithThreeReadings_rowHasThreePairsUnderTwoBlocks();
    void archiveTexts_showAsTextAndKeepTheTable_data();
    void archiveTexts_showAsTextAndKeepTheTable();
    void csv_bytesAreBomHeaderAndRows();
    void csv_fieldsAreQuotedOrDisarmed_data();
    void csv_fieldsAreQuotedOrDisarmed();
    void csv_missingAndExtraReadings_keepEveryRowFull();
};

void TestTestReport::twoBlockTest_reportIsExactlyTheExample()
{
    // The whole string is compared, so the blank line before the first block cell and the double
    // space in "U,  В" count as well.
    QCOMPARE(buildTestReportHtml(twoBlockTest()), twoBlockReport);
}

void TestTestReport::statusLine_namesTheEndCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    // The position in the list is the end code: 0 gives "Успех" and 8 gives "Перегрев". Inserting
    // or dropping a text shifts every code after it.
    const QStringList texts = {"Успех", "Неизвестно", "Прерван пользователем", "Малый разрядный ток",
                               "АБ перешла в заряд", "АБ отключена", "Таймаут",
                               "Ошибка измерения напряжения / тока АБ", "Перегрев"};
    for (int code = 0; code < texts.size(); ++code)
        QTest::addRow("code %d", code) << code << texts.at(code);
    // 9 is the first code past the list and 65535 the largest that a quint16 holds. Such codes get
    // the placeholder text instead of an empty status.
    QTest::newRow("code 9, undefined") << 9 << "---?~--";
    QTest::newRow("code 12, undefined") << 12 << "---?~--";
    QTest::newRow("code 65535, undefined") << 65535 << "---?~--";
}

void TestTestReport::statusLine_namesTheEndCode()
{
    QFETCH(int, code);
    QFETCH(QString, status);
    TestData test = twoBlockTest();
    test.end_code = quint16(code);
    // The line breaks on both sides make the match cover the whole status, so a longer text that
    // merely contains the expected one fails.
    QVERIFY(buildTestReportHtml(test).contains(QStringLiteral("<br>Статус окончания: ") + status + "<br>"));
}

void TestTestReport::testWithoutPoints_headerAndEmptyBody()
{
    TestData test = twoBlockTest();
    test.points.clear();
    const QString report = buildTestReportHtml(test);
    QVERIFY(report.endsWith(QLatin1String("</thead>\n<tbody>\n</tbody></table></body></html>")));
    // The block headings come from the test's block count, so they stay even when no point carries
    // a reading.
    QVERIFY(report.contains(QStringLiteral("<td colspan=\"2\">Блок 2</td></tr><tr>")));
    // With no rows the closing tag follows the opening one's line feed directly, so bodyOf takes
    // zero characters. An empty and a null QString compare equal here.
    QCOMPARE(bodyOf(report), QString());
}

void TestTestReport::testWithoutBlocks_noBlockCells()
{
    TestData test = twoBlockTest();
    // Both have to go: blocks_nb decides the header's block columns, while the length of a point's
    // upkb decides the cells of its row.
    test.blocks_nb = 0;
    test.points[0].upkb.clear();
    const QString report = buildTestReportHtml(test);
    // The search is case sensitive on purpose: the line "Количество блоков" remains in the report,
    // and its lower-case word does not match.
    QVERIFY(!report.contains(QStringLiteral("Блок")));
    QVERIFY(!report.contains(QStringLiteral("U,  В")));
    // The second header row is still written, only empty, because the first row's cells span two
    // rows.
    QVERIFY(report.contains(QLatin1String("&deg;C</td></tr><tr>\n</tr>\n</thead>")));
}

void TestTestReport::pointWithThreeReadings_rowHasThreePairsUnderTwoBlocks()
{
    TestData test = twoBlockTest();
    // blocks_nb stays at 2, so this point now has one reading more than the header has headings.
    test.points[0].upkb << blockReading(QStringLiteral("11.98"), QStringLiteral("25"));
    const QString report = buildTestReportHtml(test);
    QCOMPARE(report.count(QStringLiteral("<td colspan=\"2\">Блок")), 2);
    // The row keeps the extra reading: three pairs make six block cells, although the header names
    // only two blocks.
    QVERIFY(bodyOf(report).endsWith(QLatin1String("<td>24</td>\n\n<td>12.05</td>\n<td>23</td>\n<td>12.07</td>\n"
                                                  "<td>24</td>\n<td>11.98</td>\n<td>25</td>\n</tr>\n")));
}

void TestTestReport::archiveTexts_showAsTextAndKeepTheTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("markup");
    QTest::newRow("tags") << "<b>x</b>" << "&lt;b&gt;x&lt;/b&gt;";
    QTest::newRow("closing the table") << "</table><script>alert(1)</script>"
                                       << "&lt;/table&gt;&lt;script&gt;alert(1)&lt;/script&gt;";
    QTest::newRow("ampersand and quotes") << "a&b\"c'd" << "a&amp;b&quot;c&#39;d";
    // The ampersand itself has to be escaped. Left alone, "&deg;" in an archive text would show as
    // a degree sign instead of the five characters that were sent.
    QTest::newRow("entity stays literal") << "&deg;" << "&amp;deg;";
}

void TestTestReport::archiveTexts_showAsTextAndKeepTheTable()
{
    QFETCH(QString, text);
    QFETCH(QString, markup);
    TestData test = twoBlockTest();
    test.summ_capacity = text;
    PointData &point = test.points[0];
    // With the test's capacity above and the two block fields below, the text stands in seven
    // places: one line over the table and six cells.
    point.summ_capacity = point.voltage = point.amperage = point.temperature = text;
    point.upkb[1].block_voltage = point.upkb[1].block_temperature = text;
    const QString report = buildTestReportHtml(test);

    QVERIFY(report.contains(QStringLiteral("Общая ёмкость: ") + markup + QStringLiteral(" Ач")));
    // Four point fields and two fields of the second block give the six cells.
    QCOMPARE(report.count(QStringLiteral("<td>") + markup + QStringLiteral("</td>")), 6);
    // Compared with the unchanged report and not with zero, because the template has markup of its
    // own: "&deg;" already occurs three times in the headings. The archive text must add no raw
    // occurrence to that.
    QCOMPARE(report.count(text), buildTestReportHtml(twoBlockTest()).count(text));
    // Rendered, the texts read as sent and the table keeps its cells.
    QTextDocument document;
    document.setHtml(report);
    // All seven places read as the original text once rendered. The headings' own "&deg;" entities
    // do not disturb the count, since they render as a degree sign.
    QCOMPARE(document.toPlainText().count(text), 7);
    QTextTable *table = firstTable(document);
    QVERIFY(table);
    // Two header rows and one point row.
    QCOMPARE(table->rows(), 3);
    // Eight fixed columns and two for each of the two blocks: 8 + 2 * 2 = 12. A text that broke
    // out of its cell would upset these counts.
    QCOMPARE(table->columns(), 12);
}

void TestTestReport::csv_bytesAreBomHeaderAndRows()
{
    TestData test = twoBlockTest();
    // A copy of the first point, moved on by a minute. Time, timer and voltage change, so the
    // second row shows that each row takes its values from its own point.
    PointData second = test.points[0];
    second.datetime = second.datetime.addSecs(60);
    second.test_timer = 1860;
    second.voltage = QStringLiteral("48.1");
    test.points << second;
    // The expected bytes are spelled out to the end, including the CRLF after the last row. The
    // headings use a plain degree sign and one space in "U, В", unlike the HTML report.
    const QByteArray expected = QByteArrayLiteral("\xEF\xBB\xBF")
        + QStringLiteral("№;Время точки;Время от начала теста, с;Ёмкость, Ач;Напряжение на батарее, В;"
                         "Ток на батарее, А;Общая температура на батарее, °C;"
                         "Блок 1 U, В;Блок 1 T, °C;Блок 2 U, В;Блок 2 T, °C\r\n"
                         "1;05.03.2016 09:37:03;1800;6.25;48.2;-10.1;24;12.05;23;12.07;24\r\n"
                         "2;05.03.2016 09:38:03;1860;6.25;48.1;-10.1;24;12.05;23;12.07;24\r\n")
              .toUtf8();
    QCOMPARE(buildTestCsv(test), expected);
}

void TestTestReport::csv_fieldsAreQuotedOrDisarmed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "48.2" << "48.2";
    // The separator is a semicolon, so a comma needs no quotes.
    QTest::newRow("decimal comma") << "48,2" << "48,2";
    QTest::newRow("separator") << "48;2" << "\"48;2\"";
    // A quote inside a field is doubled and the whole field is then put in quotes.
    QTest::newRow("quotes") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
    QTest::newRow("markup stays as sent") << "<b>x</b>" << "<b>x</b>";
    // A leading minus alone does not earn an apostrophe: -48.2 reads as a number and stays one,
    // while "-x" further down is text and gets it.
    QTest::newRow("negative number stays") << "-48.2" << "-48.2";
    // A spreadsheet would evaluate a cell that begins with an equals sign; the apostrophe makes it
    // text. It goes in front of the text first, and quoting then wraps the result, so it ends up
    // inside the quotes.
    QTest::newRow("formula gets an apostrophe") << "=HYPERLINK(\"x\")" << "\"'=HYPERLINK(\"\"x\"\")\"";
    QTest::newRow("at sign gets an apostrophe") << "@x" << "'@x";
    QTest::newRow("minus text gets an apostrophe") << "-x" << "'-x";
}

void TestTestReport::csv_fieldsAreQuotedOrDisarmed()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    TestData test = twoBlockTest();
    test.points[0].voltage = text;
    const QStringList lines = csvText(buildTestCsv(test)).split(QStringLiteral("\r\n"));
    // Header, one row and the empty piece after the final CRLF. The rows with a lone line feed or
    // carriage return also give three, because only the pair splits.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(1), QStringLiteral("1;05.03.2016 09:37:03;1800;6.25;") + field
                              + QStringLiteral(";-10.1;24;12.05;23;12.07;24"));
}

void TestTestReport::csv_missingAndExtraReadings_keepEveryRowFull()
{
    TestData test = twoBlockTest();
    // Both points are copies, so cutting the readings of one leaves the other and the original as
    // they were.
    PointData fewer = test.points[0];
    fewer.upkb.resize(1);
    PointData more = test.points[0];
    more.upkb << blockReading(QStringLiteral("11.9"), QStringLiteral("26"));
    test.points = {fewer, more};
    const QStringList lines = csvText(buildTestCsv(test)).split(QStringLiteral("\r\n"));
    // The header follows the longest row and not blocks_nb, which is still 2: one point has three
    // readings, so a third pair of columns appears.
    QVERIFY(lines.at(0).endsWith(QStringLiteral(";Блок 3 U, В;Блок 3 T, °C")));
    // Seven fixed fields and three pairs make 13 fields, hence 12 separators.
    QCOMPARE(lines.at(1).count(QLatin1Char(';')), 12);
    // The point with one reading is padded with four empty fields for blocks 2 and 3, which keeps
    // its columns in line with the header.
    QVERIFY(lines.at(1).endsWith(QLatin1String(";12.05;23;;;;")));
    QVERIFY(lines.at(2).endsWith(QLatin1String(";12.05;23;12.07;24;11.9;26")));
}

ZARION_LOCALTIME_TEST_MAIN(TestTestReport)
#include "tst_testreport.moc"
