// The table dialog: it shows the report with archive texts as text, saves it
// as HTML (UTF-8 without a byte-order mark, the name exactly as given) and the
// points as CSV, writes nothing when the operator cancels, and names a file it
// could not write in one box.

#include "archive/outputfailures.h"
#include "archive/tableviewtest.h"
#include "documents/testreport.h"
#include "helpers/localtimetestmain.h"
#include "helpers/modalanswerer.h"
#include "helpers/screenshot.h"
#include "helpers/testdatabuilder.h"

#include <QTextBrowser>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct SaveRequest
{
    QString caption;
    QString filter;
    int asked = 0;
};

// Answers the dialog's question for a file name with `name` and records it.
void answerSaveWith(TableViewTest &dialog, SaveRequest &request, const QString &name)
{
    dialog.askSaveFileName = [&request, name](const QString &caption, const QString &filter) {
        request.caption = caption;
        request.filter = filter;
        ++request.asked;
        return name;
    };
}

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
    void save_writesTheReportUnderExactlyTheGivenName_data();
    void save_writesTheReportUnderExactlyTheGivenName();
    void cancelledSave_writesNothing_data();
    void cancelledSave_writesNothing();
    void unwritableFile_isNamedInOneBox_data();
    void unwritableFile_isNamedInOneBox();
    void screenshot();
};

void TestTableViewTest::report_showsArchiveTextsAsText()
{
    TestData test = dischargeTest(3, 2);
    test.points[1].voltage = QStringLiteral("<b>x</b>");
    test.points[2].amperage = QStringLiteral("</table><script>");
    TableViewTest dialog(&test, nullptr);
    auto *report = dialog.findChild<QTextBrowser *>(QStringLiteral("report"));
    QVERIFY(report);
    QCOMPARE(dialog.reportText(), buildTestReportHtml(test));
    QVERIFY(dialog.reportText().contains(QStringLiteral("<td>&lt;b&gt;x&lt;/b&gt;</td>")));
    // The report is laid out when the dialog is first shown.
    QVERIFY(report->document()->isEmpty());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString shown = report->toPlainText();
    QVERIFY(shown.contains(QStringLiteral("Результаты теста")));
    QVERIFY(shown.contains(QStringLiteral("<b>x</b>")));
    QVERIFY(shown.contains(QStringLiteral("</table><script>")));
    QCOMPARE(shown.count(QStringLiteral("Точка")), 3);
    QVERIFY(report->isReadOnly());
    QVERIFY(dialog.windowState() & Qt::WindowMaximized);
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
    earlier.close();

    QTest::mouseClick(findButton(dialog, button), Qt::LeftButton);

    QCOMPARE(request.asked, 1);
    QCOMPARE(request.caption, caption);
    QCOMPARE(request.filter, filter);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
    const QByteArray written = fileBytes(path);
    if (csv) {
        QCOMPARE(written, buildTestCsv(test));
    } else {
        QCOMPARE(written, dialog.reportText().toUtf8());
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
    QVERIFY(QDir::setCurrent(dir.path()));
    const TestData test = dischargeTest(2, 1);
    TableViewTest dialog(&test, nullptr);
    SaveRequest request;
    answerSaveWith(dialog, request, QString());
    ModalAnswerer noBox;
    noBox.pressNext(QMessageBox::Ok);
    QTest::mouseClick(findButton(dialog, button), Qt::LeftButton);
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
    box.pressNext(QMessageBox::Ok);

    QTest::mouseClick(findButton(dialog, button), Qt::LeftButton);

    QVERIFY(box.answered());
    QCOMPARE(box.title(), outputFailureTitle());
    QCOMPARE(box.icon(), QMessageBox::Critical);
    const QStringList lines = box.text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), outputFailureLead());
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Файл \"") + path + QStringLiteral("\": ")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(1).contains(reason), qPrintable(lines.at(1)));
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
    QCOMPARE(picture.size(), QSize(1600, 900));
    saveScreenshot(dialog, QStringLiteral("table-dialog.png"));
}

ZARION_LOCALTIME_TEST_MAIN(TestTableViewTest)
#include "tst_tableviewtest.moc"
