// The table dialog: it shows the report's summary above a table of the points
// whose column headers stay in view, archive texts as text, saves the report
// as HTML (UTF-8 without a byte-order mark, the name exactly as given) and the
// points as CSV, writes nothing when the operator cancels, and names a file it
// could not write in one box.

#include "plot/outputfailures.h"
#include "archive/tableviewtest.h"
#include "documents/testreport.h"
#include "helpers/localtimetestmain.h"
#include "helpers/modalanswerer.h"
#include "helpers/screenshot.h"
#include "helpers/testdatabuilder.h"

#include <QCryptographicHash>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A file that cannot be opened gives the same empty array as an empty one, so a missing output
// shows up as a mismatch in the caller's comparison.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the dialog passed when it asked for a file name. The caption and filter are those of the
// latest question, while `asked` counts them all, so a test can tell one question from none or
// from a repeated one.
struct SaveRequest
{
    QString caption;
    QString filter;
    int asked = 0;
};

// Answers the dialog's question for a file name with `name` and records it.
void answerSaveWith(TableViewTest &dialog, SaveRequest &request, const QString &name)
{
    // `request` is captured by reference and must still exist whenever the dialog asks; `name` is
    // copied, so a temporary string may be passed. Calling this again replaces the answer, but
    // `asked` keeps counting if the same request is used.
    dialog.askSaveFileName = [&request, name](const QString &caption, const QString &filter) {
        request.caption = caption;
        request.filter = filter;
        ++request.asked;
        return name;
    };
}

// Gives null when no button has that object name, and the callers hand the result straight to
// mouseClick, so the names in the data rows must match the object names set in the dialog.
QPushButton *findButton(TableViewTest &dialog, const QString &name)
{
    return dialog.findChild<QPushButton *>(name);
}

} // namespace

class TestTableViewTest : public QObject
{
    Q_OBJECT

private slots:
    void report_showsArchiveTextsAsText();
    void table_hasColumnsForEveryReading();
    void columnHeaders_stayInViewWhileScrolling();
    void savedFilesOfAFullTest_keepTheirBytes();
    void save_writesTheReportUnderExactlyTheGivenName_data();
    void save_writesTheReportUnderExactlyTheGivenName();
    void cancelledSave_writesNothing_data();
    void cancelledSave_writesNothing();
    void unwritableFile_isNamedInOneBox_data();
    void unwritableFile_isNamedInOneBox();
    void screenshot();
};

// Markup is planted in two readings to follow it both ways: the HTML report must escape it, while
// the table model must return it unchanged.
void TestTableViewTest::report_showsArchiveTextsAsText()
{
    TestData test = dischargeTest(3, 2);
    test.points[1].voltage = QStringLiteral("<b>x</b>");
    test.points[2].amperage = QStringLiteral("</table><script>");
    TableViewTest dialog(&test, nullptr);
    QCOMPARE(dialog.reportText(), buildTestReportHtml(test));
    QVERIFY(dialog.reportText().contains(QStringLiteral("<td>&lt;b&gt;x&lt;/b&gt;</td>")));
    auto *summary = dialog.findChild<QLabel *>(QStringLiteral("summary"));
    QVERIFY(summary);
    QCOMPARE(summary->text(), buildTestSummaryHtml(test));
    auto *table = dialog.findChild<QTableView *>(QStringLiteral("report"));
    QVERIFY(table);
    const QAbstractItemModel *model = table->model();
    QCOMPARE(model->rowCount(), 3);
    // Eight fixed columns, then a voltage and temperature pair for each block: two blocks make 12.
    // Counting blocks from zero, block n starts at column 8 + 2n, so 8 is the first block's
    // voltage and 11 the second block's temperature.
    QCOMPARE(model->columnCount(), 8 + 2 * 2);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(model->index(row, 0).data().toString(), QStringLiteral("Точка"));
        QCOMPARE(model->index(row, 1).data().toString(), QString::number(row + 1));
        QCOMPARE(model->index(row, 2).data().toString(),
                 test.points[row].datetime.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        QCOMPARE(model->index(row, 3).data().toString(), QString::number(test.points[row].test_timer));
        QCOMPARE(model->index(row, 8).data().toString(), test.points[row].upkb[0].block_voltage);
        QCOMPARE(model->index(row, 11).data().toString(), test.points[row].upkb[1].block_temperature);
    }
    // Escaping belongs to the HTML alone. Entities such as &lt; in the model would mean the text
    // was escaped for the wrong output.
    QCOMPARE(model->index(1, 5).data().toString(), QStringLiteral("<b>x</b>"));
    QCOMPARE(model->index(2, 6).data().toString(), QStringLiteral("</table><script>"));
    QCOMPARE(model->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Блок 1\nU,  В"));
    QCOMPARE(model->headerData(11, Qt::Horizontal).toString(), QStringLiteral("Блок 2\nT, °C"));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The dialog asks to be maximized from its construction on, before it is shown. Tests that
    // need a fixed size must clear this state before they resize.
    QVERIFY(dialog.windowState() & Qt::WindowMaximized);
}

// A point with more readings than the test names blocks gets columns for them; one
// with fewer leaves its cells empty.
void TestTableViewTest::table_hasColumnsForEveryReading()
{
    TestData test = dischargeTest(2, 2);
    // The first point now has three readings and the second is cut to one, though the test was
    // built with two blocks. The longest point decides the column count: 8 + 2 * 3 = 14.
    test.points[0].upkb << blockReading(QStringLiteral("11.9"), QStringLiteral("26"));
    test.points[1].upkb.resize(1);
    TableViewTest dialog(&test, nullptr);
    const QAbstractItemModel *model = dialog.findChild<QTableView *>(QStringLiteral("report"))->model();
    QCOMPARE(model->columnCount(), 8 + 2 * 3);
    QCOMPARE(model->headerData(12, Qt::Horizontal).toString(), QStringLiteral("Блок 3\nU,  В"));
    QCOMPARE(model->index(0, 12).data().toString(), QStringLiteral("11.9"));
    // Column 10 is the second block's voltage, 8 + 2 * 1, which this point no longer has. The
    // model must answer with empty text and not index past the end of the readings.
    QCOMPARE(model->index(1, 10).data().toString(), QString());
}

// Scrolled to the last point of a full test, the column headers are still there.
void TestTableViewTest::columnHeaders_stayInViewWhileScrolling()
{
    // 255 rows and 8 + 2 * 36 = 80 columns are far more than an 800 by 600 window can hold, so the
    // table has to scroll both ways.
    const TestData test = dischargeTest(255, 36);
    TableViewTest dialog(&test, nullptr);
    dialog.setWindowState(Qt::WindowNoState);
    dialog.resize(800, 600);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *table = dialog.findChild<QTableView *>(QStringLiteral("report"));
    table->scrollToBottom();
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    // Lets pending layout and scroll events run before any geometry is read.
    QCoreApplication::processEvents();
    // Without this check the test could pass on a table that never scrolled, where a visible
    // header proves nothing.
    QVERIFY(table->verticalScrollBar()->value() > 0);
    QHeaderView *header = table->horizontalHeader();
    QVERIFY(header->isVisible());
    // Both rectangles are in the table's coordinates. QRect::bottom() is the last row of pixels
    // inside, so a header lying directly on the viewport ends one pixel above its top.
    QVERIFY(header->geometry().bottom() <= table->viewport()->geometry().top());
    // Every column is wide enough for its heading's longest line.
    const QFontMetrics metrics(header->font());
    for (int column = 0; column < 8; ++column) {
        int widest = 0;
        // A heading may hold line breaks, so each of its lines is measured separately; the width
        // of the whole string would ask for too much.
        for (const QString &line : table->model()->headerData(column, Qt::Horizontal).toString().split('\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        QVERIFY2(header->sectionSize(column) >= widest, qPrintable(QString::number(column)));
    }
}

// The files of a full test are those of before the table view: the same bytes.
void TestTableViewTest::savedFilesOfAFullTest_keepTheirBytes()
{
    const TestData test = dischargeTest(255, 36);
    TableViewTest dialog(&test, nullptr);
    QTemporaryDir dir;
    SaveRequest request;
    answerSaveWith(dialog, request, dir.filePath(QStringLiteral("report.html")));
    QTest::mouseClick(findButton(dialog, QStringLiteral("buttonSave")), Qt::LeftButton);
    // The answer has to be changed between the two clicks, or the CSV would be written over the
    // HTML report.
    answerSaveWith(dialog, request, dir.filePath(QStringLiteral("points.csv")));
    QTest::mouseClick(findButton(dialog, QStringLiteral("buttonSaveCsv")), Qt::LeftButton);
    const auto sha256 = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    // The digests pin every byte, so a change to the generated test data, the wording or the
    // number format breaks them just as a change in the saving code does. A file that was not
    // written fails here too, with the digest of empty input.
    QCOMPARE(sha256(fileBytes(dir.filePath(QStringLiteral("report.html")))), QStringLiteral("f2311059e9a55061b45463b5e8ee6c56f166cda8059dd9325c46eb2885c0fca0"));
    QCOMPARE(sha256(fileBytes(dir.filePath(QStringLiteral("points.csv")))), QStringLiteral("8b0c2b57da5c73945896af033ec5dc876077b8da1b5280712acf2b3b4194aaf3"));
}

void TestTableViewTest::save_writesTheReportUnderExactlyTheGivenName_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("csv");
    QTest::newRow("html, no extension") << "buttonSave" << "report" << "Сохраняем файла настроек"
                                        << "HTML files (*.html)" << false;
    // A foreign extension must stay as it is, and the non-ASCII letters must reach the file system
    // intact.
    QTest::newRow("html, other extension") << "buttonSave" << "отчёт.txt" << "Сохраняем файла настроек"
                                           << "HTML files (*.html)" << false;
    QTest::newRow("html") << "buttonSave" << "report.html" << "Сохраняем файла настроек"
                          << "HTML files (*.html)" << false;
    QTest::newRow("csv, no extension") << "buttonSaveCsv" << "points" << "Сохраняем таблицу в CSV"
                                       << "CSV files (*.csv)" << true;
    QTest::newRow("csv") << "buttonSaveCsv" << "points.csv" << "Сохраняем таблицу в CSV"
                         << "CSV files (*.csv)" << true;
}

void TestTableViewTest::save_writesTheReportUnderExactlyTheGivenName()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(bool, csv);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TestData test = dischargeTest(4, 3);
    TableViewTest dialog(&test, nullptr);
    SaveRequest request;
    const QString path = dir.filePath(name);
    answerSaveWith(dialog, request, path);
    // An earlier, longer file of that name is replaced, not overwritten in part.
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write(QByteArray(100000, 'x'));
    // Closing flushes the 100000 bytes to disk before the dialog opens the same path. If the
    // dialog did not truncate the file, the tail of x characters would fail the comparison below.
    earlier.close();

    QTest::mouseClick(findButton(dialog, button), Qt::LeftButton);

    QCOMPARE(request.asked, 1);
    QCOMPARE(request.caption, caption);
    QCOMPARE(request.filter, filter);
    // Listing the whole folder catches an extension added to the name as well as a temporary file
    // left beside the result.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
    const QByteArray written = fileBytes(path);
    if (csv) {
        QCOMPARE(written, buildTestCsv(test));
    } else {
        QCOMPARE(written, dialog.reportText().toUtf8());
        // The report has to begin with the doctype itself; a byte-order mark would put three bytes
        // in front of it.
        QVERIFY(written.startsWith("<!DOCTYPE html>"));
    }
}

void TestTableViewTest::cancelledSave_writesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("html") << "buttonSave";
    QTest::newRow("csv") << "buttonSaveCsv";
}

void TestTableViewTest::cancelledSave_writesNothing()
{
    QFETCH(QString, button);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // Makes the empty folder the current one, so that a file written under a relative name despite
    // the cancel would land where the test looks.
    QVERIFY(QDir::setCurrent(dir.path()));
    const TestData test = dischargeTest(2, 1);
    TableViewTest dialog(&test, nullptr);
    SaveRequest request;
    answerSaveWith(dialog, request, QString());
    ModalAnswerer noBox;
    // Armed although no box is expected: should one open, it is answered and the last check fails,
    // instead of the click waiting on a modal box.
    noBox.pressNext(QMessageBox::Ok);
    QTest::mouseClick(findButton(dialog, button), Qt::LeftButton);
    // Restored before the checks, because a failing QCOMPARE or QVERIFY returns at once and would
    // leave the process in a folder that QTemporaryDir removes.
    QDir::setCurrent(previous);
    QCOMPARE(request.asked, 1);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    QVERIFY(!noBox.answered());
}

void TestTableViewTest::unwritableFile_isNamedInOneBox_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("html, missing folder") << "buttonSave" << "missing/report.html" << "не существует";
    QTest::newRow("csv, missing folder") << "buttonSaveCsv" << "missing/points.csv" << "не существует";
    // This name matches the folder the test creates, so the path exists but cannot be opened as a
    // file. The "missing" folder of the other rows is never created.
    QTest::newRow("html, a folder in the way") << "buttonSave" << "taken" << "под этим именем уже есть каталог";
}

void TestTableViewTest::unwritableFile_isNamedInOneBox()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    const TestData test = dischargeTest(2, 1);
    TableViewTest dialog(&test, nullptr);
    SaveRequest request;
    const QString path = dir.filePath(name);
    answerSaveWith(dialog, request, path);
    ModalAnswerer box;
    // Has to be armed before the click: the box is modal, and mouseClick does not return until it
    // is closed.
    box.pressNext(QMessageBox::Ok);

    QTest::mouseClick(findButton(dialog, button), Qt::LeftButton);

    QVERIFY(box.answered());
    QCOMPARE(box.title(), outputFailureTitle());
    QCOMPARE(box.icon(), QMessageBox::Critical);
    const QStringList lines = box.text().split(QLatin1Char('\n'));
    // One line of introduction and one line for the single file that failed; a second failure line
    // would break this count.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), outputFailureLead());
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Файл \"") + path + QStringLiteral("\": ")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(1).contains(reason), qPrintable(lines.at(1)));
    // isFile() is false both for a path that does not exist and for the folder in the way, so one
    // check serves all the rows.
    QVERIFY(!QFileInfo(path).isFile());
}

void TestTableViewTest::screenshot()
{
    const TestData test = dischargeTest(40, 12);
    TableViewTest dialog(&test, nullptr);
    dialog.setWindowState(Qt::WindowNoState);
    dialog.resize(1600, 900);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPixmap picture = dialog.grab();
    // grab() scales the picture by the device pixel ratio, so this equality needs a ratio of 1.
    QCOMPARE(picture.size(), QSize(1600, 900));
    saveScreenshot(dialog, QStringLiteral("table-dialog.png"));
}

ZARION_LOCALTIME_TEST_MAIN(TestTableViewTest)
#include "tst_tableviewtest.moc"
