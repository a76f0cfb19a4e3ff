// One CSV cell: texts a spreadsheet would run as a formula get a leading
// apostrophe, numbers (negative currents too) stay as the controller sent them,
// and separators, quotes and line breaks are quoted.

#include "documents/csvcell.h"

#include <QtTest>

// Table-driven: Qt Test calls the slot ending in _data first, then runs the slot of the same name
// once for each row, comparing csvCell(text) with the expected cell.
class TestCsvCell : public QObject
{
    Q_OBJECT

private slots:
    void cell_isSafeForSpreadsheets_data();
    void cell_isSafeForSpreadsheets();
};

void TestCsvCell::cell_isSafeForSpreadsheets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("plain number") << "48.2" << "48.2";
    QTest::newRow("negative current") << "-10.1" << "-10.1";
    QTest::newRow("negative whole number") << "-7" << "-7";
    QTest::newRow("signed number") << "+3.5" << "+3.5";
    QTest::newRow("number with exponent") << "-1.5e-3" << "-1.5e-3";
    QTest::newRow("number without leading digit") << "-.5" << "-.5";
    QTest::newRow("text") << "Успех" << "Успех";
    // The comma is no separator here, so a decimal comma needs no quotes; the semicolon in the
    // "separator" row does.
    QTest::newRow("decimal comma") << "48,2" << "48,2";
    QTest::newRow("formula") << "=1+1" << "'=1+1";
    QTest::newRow("command formula") << "=cmd|' /C calc'!A0" << "'=cmd|' /C calc'!A0";
    QTest::newRow("plus formula") << "+A1" << "'+A1";
    // The text has to be a number as a whole to stay bare: "-10.1" is one, "-2+3" only starts like
    // one.
    QTest::newRow("minus formula") << "-2+3" << "'-2+3";
    QTest::newRow("minus alone") << "-" << "'-";
    QTest::newRow("minus text") << "-inf" << "'-inf";
    QTest::newRow("at function") << "@SUM(A1:A2)" << "'@SUM(A1:A2)";
    QTest::newRow("leading tab") << "\t=1" << "'\t=1";
    QTest::newRow("leading carriage return") << "\r=1" << "\"'\r=1\"";
    QTest::newRow("formula with separator") << "=A1;B1" << "\"'=A1;B1\"";
    // The apostrophe goes in first, giving '="x"; then each inner quote is doubled and the whole
    // is wrapped in quotes.
    QTest::newRow("formula with quotes") << "=\"x\"" << "\"'=\"\"x\"\"\"";
    QTest::newRow("sign later in text") << "a=b" << "a=b";
    QTest::newRow("separator") << "48;2" << "\"48;2\"";
    QTest::newRow("quotes") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    QTest::newRow("space before formula") << " =1" << " =1";
}

void TestCsvCell::cell_isSafeForSpreadsheets()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(csvCell(text), cell);
}

// No application object is created, as csvCell() is only given and asked for strings.
QTEST_APPLESS_MAIN(TestCsvCell)
#include "tst_csvcell.moc"
