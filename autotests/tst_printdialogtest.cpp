// The print dialog and the test window's output: the dialog's first state,
// each choice enabling its own group and "Ок", the folder choices, the printer
// state, the PDF name rule; then the files really written (image size and
// format, PDF page size and names), nothing for no tick or a cancel, all three
// plots on paper whatever is ticked, and failed files or print jobs named in
// one box while the other outputs are still written.

#include "plot/outputfailures.h"
#include "archive/printdialogtest.h"
#include "archive/widgetfortest.h"
#include "helpers/localtimetestmain.h"
#include "helpers/modalanswerer.h"
#include "helpers/screenshot.h"
#include "helpers/testdatabuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The test starts on 5 March 2016 at 09:07:03, Moscow time.
const QString defaultRoot = QStringLiteral("05.03.2016 09-07-03");

// Searches the whole tree below the parent by object name and type. Callers use the result at once
// without a null check, so the warning is what tells which name was not found.
template<typename W>
W *child(QWidget &parent, const QString &name)
{
    W *widget = parent.findChild<W *>(name);
    if (!widget)
        qWarning("no %s", qPrintable(name));
    return widget;
}

// A shown test window whose print dialog is answered "Ок" without being shown.
struct OutputWindow
{
    // The order of the members matters. The window keeps working with the test data by address, so
    // the data is built first and destroyed last; the dialog pointer is looked up in the window
    // and must follow it.
    TestData test = dischargeTest(20, 4);
    std::unique_ptr<WidgetForTest> window{new WidgetForTest(&test, nullptr)};
    // Not owned here: the dialog is found among the window's children and is deleted with them.
    PrintDialogTest *dialog = window->findChild<PrintDialogTest *>(QStringLiteral("printDialogTest"));
    int runs = 0;

    OutputWindow()
    {
        window->resize(1200, 900);
        window->show();
        // Replaces the modal run of the dialog, so that slotPrintDialogTest() carries on at once
        // as if "Ок" had been pressed, and counts the calls. The lambda captures this, so the
        // object must stay where it was built.
        window->runModal = [this](QDialog &) {
            ++runs;
            return int(QDialog::Accepted);
        };
    }

    // A click goes through the button as a user's would, with its signals, and has no effect on a
    // disabled button.
    void choose(const char *choice) { child<QRadioButton>(*dialog, QLatin1String(choice))->click(); }

    void tick(const QStringList &ticks)
    {
        for (const QString &name : ticks)
            child<QCheckBox>(*dialog, name)->setChecked(true);
    }

    void setText(const char *field, const QString &text) { child<QLineEdit>(*dialog, QLatin1String(field))->setText(text); }
};

QStringList filesIn(const QString &path)
{
    // Directories are left out, so a folder that occupies an output name does not count as a
    // written file. The sort compares character codes, which puts capitals before small letters:
    // "_UpkbVolt" comes before "_main".
    QStringList names = QDir(path).entryList(QDir::Files);
    names.sort();
    return names;
}

QByteArray head(const QString &path, int bytes)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, and a short file gives fewer bytes than
    // asked; either way the comparison with the expected first bytes fails.
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

// The page size of a one-page PDF in millimetres, from its media box.
QSizeF pdfPageMM(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSizeF();
    // Matches a box that starts at the origin, so the two captured numbers are the width and the
    // height themselves, in points.
    const QRegularExpression box(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    const QByteArray bytes = file.readAll();
    // The whole file: it holds NUL bytes before the page.
    const QRegularExpressionMatch match = box.match(QString::fromLatin1(bytes.constData(), bytes.size()));
    if (!match.hasMatch())
        return QSizeF();
    // A point is 1/72 inch and an inch is 25.4 mm, so 850 by 567 points become about 299.86 by
    // 200.03 mm.
    return QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) * 25.4 / 72.0;
}

// What poppler's pdfinfo reads in a PDF: "Title", "Pages", "Page size"...
QString pdfInfo(const QString &path, const QString &field)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    // An empty result stands for a tool that is not installed, one that did not finish in 30
    // seconds, and a field that was not found. The comparisons against non-empty values then fail.
    if (!info.waitForFinished(30000))
        return QString();
    // The colon belongs to the match, so a field name has to be complete: "Page" would find
    // neither "Pages:" nor "Page size:". The value is what follows the colon without its padding,
    // for example "1" for the pages of a single plot.
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    return QString();
}

// The order is that of the image numbers: the main plot is written as 1, the block voltage as 2
// and the temperature as 3.
const QStringList allTicks = {"tickMain", "tickUpkbVolt", "tickUpkbTemperature"};

} // namespace

class TestPrintDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void newDialog_nothingChosenAndOkDisabled();
    void choice_enablesItsGroupAndOk_data();
    void choice_enablesItsGroupAndOk();
    void folderButtons_putTheChosenFolderWithASlash_data();
    void folderButtons_putTheChosenFolderWithASlash();
    void printerChoice_stateFollowsTheLastAnswer();
    void pdfRootName_dropsOnlyALowerCasePdf_data();
    void pdfRootName_dropsOnlyALowerCasePdf();
    void images_onePerTickedPlot_data();
    void images_onePerTickedPlot();
    void pdfs_onePerTickedPlotOn300By200mm_data();
    void pdfs_onePerTickedPlotOn300By200mm();
    void folderWithOrWithoutSlash_writesTheSameFiles_data();
    void folderWithOrWithoutSlash_writesTheSameFiles();
    void noTickOrCancel_writesNothing_data();
    void noTickOrCancel_writesNothing();
    void printerToFile_writesAllThreePlotsAsThreePages();
    void failedOutputs_namedInOneBoxOthersStillWritten_data();
    void failedOutputs_namedInOneBoxOthersStillWritten();
    void modalDialog_okWritesAndChoicesStay();
    void screenshot();
};

void TestPrintDialogTest::newDialog_nothingChosenAndOkDisabled()
{
    const TestData test = dischargeTest(2, 1);
    PrintDialogTest dialog(&test, nullptr);
    const QStringList tickTexts = {"Результаты теста", "Поэлементный контроль, В", "Поэлементный контроль, °C"};
    // The lists run in parallel: the text at an index belongs to the widget whose name has the
    // same index. The two loops below work the same way.
    for (int i = 0; i < allTicks.size(); ++i) {
        auto *tick = child<QCheckBox>(dialog, allTicks.at(i));
        QCOMPARE(tick->text(), tickTexts.at(i));
        QVERIFY(!tick->isChecked());
    }
    const QStringList choices = {"choicePrint", "choiceImage", "choicePDF"};
    const QStringList choiceTexts = {"На принтер", "В файл изображения", "В файл *.pdf"};
    for (int i = 0; i < choices.size(); ++i) {
        auto *choice = child<QRadioButton>(dialog, choices.at(i));
        QCOMPARE(choice->text(), choiceTexts.at(i));
        QVERIFY(!choice->isChecked());
    }
    const QStringList groups = {"groupPrint", "groupImage", "groupPDF"};
    const QStringList groupTitles = {"Принтер", "Изображение", "Файл PDF"};
    for (int i = 0; i < groups.size(); ++i) {
        auto *group = child<QGroupBox>(dialog, groups.at(i));
        QCOMPARE(group->title(), groupTitles.at(i));
        QVERIFY(!group->isEnabled());
    }
    auto *ok = child<QPushButton>(dialog, QStringLiteral("buttonOk"));
    QCOMPARE(ok->text(), QStringLiteral("Ок"));
    QVERIFY(!ok->isEnabled());
    QCOMPARE(child<QPushButton>(dialog, QStringLiteral("buttonCancel"))->text(), QStringLiteral("Отмена"));
    QCOMPARE(child<QPushButton>(dialog, QStringLiteral("buttonChoosePrinter"))->text(), QStringLiteral("Выбор принтера"));
    QCOMPARE(child<QLabel>(dialog, QStringLiteral("printerState"))->text(), QStringLiteral("Принтер не выбран"));
    // The preset folder has no closing slash, unlike a folder taken from the chooser, so writing
    // has to cope with both forms.
    QCOMPARE(dialog.imageDir(), QStringLiteral("/home"));
    QCOMPARE(dialog.pdfDir(), QStringLiteral("/home"));
    // Both names are preset from the start time of the test, with dashes between hours, minutes
    // and seconds.
    QCOMPARE(dialog.imageName(), defaultRoot);
    QCOMPARE(dialog.pdfRootName(), defaultRoot);
    // The comparison covers the order of the formats as well. The entries matter beyond the
    // display, as the chosen text becomes the file's extension exactly as written, capitals
    // included.
    auto *formats = child<QComboBox>(dialog, QStringLiteral("imageFormat"));
    QStringList formatTexts;
    for (int i = 0; i < formats->count(); ++i)
        formatTexts << formats->itemText(i);
    QCOMPARE(formatTexts, (QStringList{"BMP", "JPG", "JPEG", "PNG", "PPM", "XBM", "XPM"}));
    QCOMPARE(dialog.imageFormat(), QStringLiteral("PNG"));
    // Compared with a freshly made high-resolution printer rather than a fixed number, because the
    // value can depend on the system.
    QCOMPARE(dialog.printer()->resolution(), QPrinter(QPrinter::HighResolution).resolution());
    // These labels are checked by their texts alone, without object names. The folder label has to
    // occur twice, once for images and once for PDF.
    QStringList labels;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    QCOMPARE(labels.count(QStringLiteral("Каталог:")), 2);
    QVERIFY(labels.contains(QStringLiteral("Общее(корень) имя файлов и формат:")));
    QVERIFY(labels.contains(QStringLiteral("Общее(корень) имя файлов:")));
    QStringList boxTitles;
    for (QGroupBox *box : dialog.findChildren<QGroupBox *>())
        boxTitles << box->title();
    QVERIFY(boxTitles.contains(QStringLiteral("Графики :")));
    QVERIFY(boxTitles.contains(QStringLiteral("Выбор печать/сохранить")));
}

void TestPrintDialogTest::choice_enablesItsGroupAndOk_data()
{
    // Each row makes one choice first and then changes to another, so the test sees the group of
    // the first choice being switched off as well as the new one being switched on.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("group");
    QTest::newRow("printer") << "choiceImage" << "choicePrint" << "groupPrint";
    QTest::newRow("image") << "choicePDF" << "choiceImage" << "groupImage";
    QTest::newRow("pdf") << "choicePrint" << "choicePDF" << "groupPDF";
}

void TestPrintDialogTest::choice_enablesItsGroupAndOk()
{
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(QString, group);
    const TestData test = dischargeTest(2, 1);
    PrintDialogTest dialog(&test, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    child<QRadioButton>(dialog, first)->click();
    QVERIFY(child<QPushButton>(dialog, QStringLiteral("buttonOk"))->isEnabled());
    child<QRadioButton>(dialog, then)->click();
    QVERIFY(child<QRadioButton>(dialog, then)->isChecked());
    QVERIFY(!child<QRadioButton>(dialog, first)->isChecked());
    // The comparison demands both directions: the group that matches the row is enabled and the
    // other two are disabled.
    for (const QString &name : QStringList{"groupPrint", "groupImage", "groupPDF"})
        QCOMPARE(child<QGroupBox>(dialog, name)->isEnabled(), name == group);
    QVERIFY(child<QPushButton>(dialog, QStringLiteral("buttonOk"))->isEnabled());
}

void TestPrintDialogTest::folderButtons_putTheChosenFolderWithASlash_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("result");
    // The rows cover a folder that gets a slash, one that already has it and must not get a
    // second, and a cancelled choice. An empty answer means cancelled and leaves "/home" as it
    // was, without adding a slash.
    QTest::newRow("image folder") << "choiceImage" << "buttonImageDir" << "imageDir" << "Каталог для сохранения изображения"
                                  << "/tmp/plots" << "/tmp/plots/";
    QTest::newRow("image folder with slash") << "choiceImage" << "buttonImageDir" << "imageDir" << "Каталог для сохранения изображения"
                                             << "/tmp/plots/" << "/tmp/plots/";
    QTest::newRow("image choice cancelled") << "choiceImage" << "buttonImageDir" << "imageDir" << "Каталог для сохранения изображения"
                                            << "" << "/home";
    QTest::newRow("pdf folder") << "choicePDF" << "buttonPDFDir" << "pdfDir" << "Каталог для сохранения PDF" << "/tmp/Отчёты"
                                << "/tmp/Отчёты/";
    QTest::newRow("pdf choice cancelled") << "choicePDF" << "buttonPDFDir" << "pdfDir" << "Каталог для сохранения PDF" << ""
                                          << "/home";
}

void TestPrintDialogTest::folderButtons_putTheChosenFolderWithASlash()
{
    QFETCH(QString, choice);
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(QString, chosen);
    QFETCH(QString, result);
    const TestData test = dischargeTest(2, 1);
    PrintDialogTest dialog(&test, nullptr);
    QString askedCaption;
    QString askedStart;
    // Takes the place of the folder chooser: it notes what the dialog asked for and answers with
    // the folder of the row, so no window opens.
    dialog.askDirectory = [&](const QString &captionText, const QString &start) {
        askedCaption = captionText;
        askedStart = start;
        return chosen;
    };
    // The group's button works once its choice is made.
    child<QPushButton>(dialog, button)->click();
    // Before the choice is made the button is disabled and the click does nothing, so the chooser
    // was not called and the caption is still empty.
    QVERIFY(askedCaption.isEmpty());
    child<QRadioButton>(dialog, choice)->click();
    child<QPushButton>(dialog, button)->click();
    QCOMPARE(askedCaption, caption);
    // The chooser is to open at the folder that the field holds at this moment, which is still the
    // preset one.
    QCOMPARE(askedStart, QStringLiteral("/home"));
    QCOMPARE(child<QLineEdit>(dialog, field)->text(), result);
}

void TestPrintDialogTest::printerChoice_stateFollowsTheLastAnswer()
{
    const TestData test = dischargeTest(2, 1);
    PrintDialogTest dialog(&test, nullptr);
    // The callback below captures this variable by reference, so a later assignment changes what
    // the next press of the button is answered.
    int answer = QDialog::Accepted;
    QPrinter *asked = nullptr;
    dialog.runPrinterDialog = [&](QPrintDialog &printDialog) {
        asked = printDialog.printer();
        return answer;
    };
    auto *choose = child<QPushButton>(dialog, QStringLiteral("buttonChoosePrinter"));
    auto *state = child<QLabel>(dialog, QStringLiteral("printerState"));
    child<QRadioButton>(dialog, QStringLiteral("choicePrint"))->click();
    choose->click();
    // The printer dialog has to work on the very printer that the dialog hands out, not on another
    // one, or the settings made there would not reach the output.
    QCOMPARE(asked, dialog.printer());
    QCOMPARE(state->text(), QStringLiteral("Принтер выбран"));
    // Cancelling after an accepted choice takes the state back to not chosen; accepting once more
    // restores it. The earlier answer does not stick.
    answer = QDialog::Rejected;
    choose->click();
    QCOMPARE(state->text(), QStringLiteral("Принтер не выбран"));
    answer = QDialog::Accepted;
    choose->click();
    QCOMPARE(state->text(), QStringLiteral("Принтер выбран"));
}

void TestPrintDialogTest::pdfRootName_dropsOnlyALowerCasePdf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("root");
    // The ending is removed once and only when it is exactly ".pdf" in small letters. So
    // "a.pdf.pdf" becomes "a.pdf", "reportpdf" stays because it has no dot, and ".pdf" alone
    // leaves an empty root.
    QTest::newRow("lower case") << "Тест.pdf" << "Тест";
    QTest::newRow("capitals stay") << "Тест.PDF" << "Тест.PDF";
    QTest::newRow("mixed case stays") << "Тест.Pdf" << "Тест.Pdf";
    QTest::newRow("only the last one") << "a.pdf.pdf" << "a.pdf";
    QTest::newRow("no dot") << "reportpdf" << "reportpdf";
    QTest::newRow("nothing but .pdf") << ".pdf" << "";
    QTest::newRow("no ending") << "05.03.2016 09-07-03" << "05.03.2016 09-07-03";
}

void TestPrintDialogTest::pdfRootName_dropsOnlyALowerCasePdf()
{
    QFETCH(QString, name);
    QFETCH(QString, root);
    const TestData test = dischargeTest(2, 1);
    PrintDialogTest dialog(&test, nullptr);
    // The field is filled without choosing PDF first: the root is read from the text even while
    // its group is disabled.
    child<QLineEdit>(dialog, QStringLiteral("pdfName"))->setText(name);
    QCOMPARE(dialog.pdfRootName(), root);
}

void TestPrintDialogTest::images_onePerTickedPlot_data()
{
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<QByteArray>("readAs");
    // The number in a name belongs to the plot and is not a running count, so the temperature plot
    // on its own still gets 3. In the expected bytes the escape \x89 ends before the P, because P
    // is not a hexadecimal digit.
    QTest::newRow("all three, PNG") << allTicks << "PNG"
                                    << QStringList{defaultRoot + "1.PNG", defaultRoot + "2.PNG", defaultRoot + "3.PNG"}
                                    << QByteArray("\x89PNG") << QByteArray("png");
    // JPG and JPEG differ in the extension alone: both files begin with the same three bytes and
    // are read back as "jpeg".
    QTest::newRow("main, JPG holds JPEG") << QStringList{"tickMain"} << "JPG" << QStringList{defaultRoot + "1.JPG"}
                                          << QByteArray("\xFF\xD8\xFF") << QByteArray("jpeg");
    QTest::newRow("block voltage, JPEG") << QStringList{"tickUpkbVolt"} << "JPEG" << QStringList{defaultRoot + "2.JPEG"}
                                         << QByteArray("\xFF\xD8\xFF") << QByteArray("jpeg");
    QTest::newRow("temperature, BMP") << QStringList{"tickUpkbTemperature"} << "BMP"
                                      << QStringList{defaultRoot + "3.BMP"} << QByteArray("BM") << QByteArray("bmp");
    QTest::newRow("main and temperature, PPM")
        << QStringList{"tickMain", "tickUpkbTemperature"} << "PPM"
        << QStringList{defaultRoot + "1.PPM", defaultRoot + "3.PPM"} << QByteArray("P6") << QByteArray("ppm");
    // XPM and XBM are text formats written as C source, hence a C comment and a #define as their
    // first characters.
    QTest::newRow("main, XPM") << QStringList{"tickMain"} << "XPM" << QStringList{defaultRoot + "1.XPM"}
                               << QByteArray("/* XPM */") << QByteArray("xpm");
    QTest::newRow("main, XBM") << QStringList{"tickMain"} << "XBM" << QStringList{defaultRoot + "1.XBM"}
                               << QByteArray("#define") << QByteArray("xbm");
}

void TestPrintDialogTest::images_onePerTickedPlot()
{
    QFETCH(QStringList, ticks);
    QFETCH(QString, format);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, magic);
    QFETCH(QByteArray, readAs);
    QTemporaryDir dir;
    OutputWindow out;
    out.choose("choiceImage");
    out.tick(ticks);
    out.setText("imageDir", dir.path());
    child<QComboBox>(*out.dialog, QStringLiteral("imageFormat"))->setCurrentText(format);
    // Armed although no box is expected: if a failure box did open, it would be closed by "Ок"
    // instead of blocking the run, and answered() would then fail the test.
    ModalAnswerer noBox;
    noBox.pressNext(QMessageBox::Ok);

    out.window->slotPrintDialogTest();

    // The dialog has to be run exactly once for one call of the slot.
    QCOMPARE(out.runs, 1);
    QVERIFY(!noBox.answered());
    // The whole list is compared, so an extra file for a plot that was not ticked fails the test
    // as much as a missing one.
    QCOMPARE(filesIn(dir.path()), files);
    for (const QString &name : files) {
        const QString path = dir.filePath(name);
        QVERIFY2(head(path, magic.size()) == magic, qPrintable(name));
        QImageReader reader(path);
        QCOMPARE(reader.format(), readAs);
        // The size does not follow the window, which is 1200 by 900 here; the images are drawn at
        // a size of their own.
        QCOMPARE(reader.size(), QSize(2000, 500));
        // The size above can come from the file's header alone. Reading the image decodes the
        // pixels too, and a damaged file would give a null image of size 0 by 0.
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(2000, 500));
    }
}

void TestPrintDialogTest::pdfs_onePerTickedPlotOn300By200mm_data()
{
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files");
    // Listed in the order filesIn() returns, by character code: both names with a capital U come
    // before the one with a small m.
    QTest::newRow("all three, default name")
        << allTicks << defaultRoot
        << QStringList{defaultRoot + "_UpkbTemperature.pdf", defaultRoot + "_UpkbVolt.pdf", defaultRoot + "_main.pdf"};
    // The ending goes before the plot's suffix is added: "Разряд.pdf" becomes "Разряд" and then
    // "Разряд_main.pdf". In the next row the capital ending counts as part of the name and stays
    // in the middle.
    QTest::newRow("lower-case .pdf dropped") << QStringList{"tickMain"} << "Разряд.pdf"
                                             << QStringList{"Разряд_main.pdf"};
    QTest::newRow("capital .PDF kept") << QStringList{"tickUpkbVolt"} << "Разряд.PDF"
                                       << QStringList{"Разряд.PDF_UpkbVolt.pdf"};
}

void TestPrintDialogTest::pdfs_onePerTickedPlotOn300By200mm()
{
    QFETCH(QStringList, ticks);
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    OutputWindow out;
    out.choose("choicePDF");
    out.tick(ticks);
    out.setText("pdfDir", dir.path());
    out.setText("pdfName", name);

    out.window->slotPrintDialogTest();

    QCOMPARE(filesIn(dir.path()), files);
    for (const QString &file : files) {
        const QString path = dir.filePath(file);
        QVERIFY(head(path, 5) == "%PDF-");
        // 300 by 200 mm are 850.39 by 566.93 points, kept as 850 by 567. Converted back, that is
        // about 299.86 by 200.03 mm, and the tolerance of 0.36 mm is just over one point, which is
        // 0.353 mm.
        const QSizeF page = pdfPageMM(path);
        // PDF keeps whole points: within a third of a millimetre.
        QVERIFY2(qAbs(page.width() - 300) < 0.36 && qAbs(page.height() - 200) < 0.36,
                 qPrintable(QStringLiteral("%1 x %2 mm").arg(page.width()).arg(page.height())));
        QCOMPARE(pdfInfo(path, QStringLiteral("Pages")), QStringLiteral("1"));
        // A second reader confirms the size in whole points, independently of the search for the
        // media box above.
        QCOMPARE(pdfInfo(path, QStringLiteral("Page size")), QStringLiteral("850 x 567 pts"));
    }
}

void TestPrintDialogTest::folderWithOrWithoutSlash_writesTheSameFiles_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("field");
    QTest::newRow("images") << "choiceImage" << "imageDir";
    QTest::newRow("pdf") << "choicePDF" << "pdfDir";
}

void TestPrintDialogTest::folderWithOrWithoutSlash_writesTheSameFiles()
{
    QFETCH(QString, choice);
    QFETCH(QString, field);
    QStringList written[2];
    // Each pass has its own directory and window, so neither files nor entered values carry over
    // from the run without the slash to the run with it.
    for (int slash = 0; slash < 2; ++slash) {
        QTemporaryDir dir;
        OutputWindow out;
        out.choose(choice.toLatin1().constData());
        out.tick(allTicks);
        out.setText(field.toLatin1().constData(), dir.path() + (slash ? "/" : ""));
        out.window->slotPrintDialogTest();
        written[slash] = filesIn(dir.path());
    }
    // Checked before the two lists are compared, since two empty lists would be equal as well.
    QCOMPARE(written[0].size(), 3);
    QCOMPARE(written[1], written[0]);
}

void TestPrintDialogTest::noTickOrCancel_writesNothing_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<int>("answer");
    // Two separate reasons to write nothing: an accepted dialog without a ticked plot, and a
    // cancelled dialog with all plots ticked.
    QTest::newRow("images, no tick") << "choiceImage" << QStringList{} << int(QDialog::Accepted);
    QTest::newRow("pdf, no tick") << "choicePDF" << QStringList{} << int(QDialog::Accepted);
    QTest::newRow("images, cancelled") << "choiceImage" << allTicks << int(QDialog::Rejected);
    QTest::newRow("pdf, cancelled") << "choicePDF" << allTicks << int(QDialog::Rejected);
}

void TestPrintDialogTest::noTickOrCancel_writesNothing()
{
    QFETCH(QString, choice);
    QFETCH(QStringList, ticks);
    QFETCH(int, answer);
    QTemporaryDir dir;
    OutputWindow out;
    // Replaces the accepting answer that OutputWindow installs in its constructor. The count of
    // runs therefore does not grow in this test.
    out.window->runModal = [answer](QDialog &) { return answer; };
    out.choose(choice.toLatin1().constData());
    out.tick(ticks);
    // Both folders point to the same directory, so a file written by either kind of output would
    // be seen by the check below.
    out.setText("imageDir", dir.path());
    out.setText("pdfDir", dir.path());
    ModalAnswerer noBox;
    noBox.pressNext(QMessageBox::Ok);
    out.window->slotPrintDialogTest();
    // Gives queued events a turn before the absence of files and of a box is checked, so that
    // something opened late does not go unnoticed.
    QCoreApplication::processEvents();
    QVERIFY(filesIn(dir.path()).isEmpty());
    QVERIFY(!noBox.answered());
    // What was entered stays for the next time.
    QCOMPARE(out.dialog->imageDir(), dir.path());
    QCOMPARE(out.dialog->isImageChosen(), choice == "choiceImage");
}

void TestPrintDialogTest::printerToFile_writesAllThreePlotsAsThreePages()
{
    QTemporaryDir dir;
    OutputWindow out;
    out.choose("choicePrint");
    // A single tick on purpose: the printer output has to hold all three plots regardless, which
    // the page count at the end proves.
    out.tick({"tickMain"});
    // The settings are made on the dialog's own printer, as that is the one the window prints
    // with. PDF output to a file means that no real printer is needed.
    QPrinter *printer = out.dialog->printer();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(dir.filePath(QStringLiteral("printer.pdf")));
    ModalAnswerer noBox;
    noBox.pressNext(QMessageBox::Ok);

    out.window->slotPrintDialogTest();

    QVERIFY(!noBox.answered());
    QCOMPARE(filesIn(dir.path()), QStringList{"printer.pdf"});
    // Printed to a file, the three plots are three pages of one file, none lost.
    QCOMPARE(pdfInfo(dir.filePath(QStringLiteral("printer.pdf")), QStringLiteral("Title")),
             QStringLiteral("Результаты теста"));
    QCOMPARE(pdfInfo(dir.filePath(QStringLiteral("printer.pdf")), QStringLiteral("Pages")), QStringLiteral("3"));
}

void TestPrintDialogTest::failedOutputs_namedInOneBoxOthersStillWritten_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("written");
    // A directory created under the name of an output file makes opening that file fail while its
    // neighbours can still be written. The failed files are listed in the order the box names
    // them, the written ones in sorted order.
    QTest::newRow("image file taken by a folder")
        << "choiceImage" << "plot2.PNG" << QStringList{"plot2.PNG"} << "под этим именем уже есть каталог"
        << QStringList{"plot1.PNG", "plot3.PNG"};
    QTest::newRow("pdf file taken by a folder")
        << "choicePDF" << "plot_UpkbVolt.pdf" << QStringList{"plot_UpkbVolt.pdf"}
        << "под этим именем уже есть каталог" << QStringList{"plot_UpkbTemperature.pdf", "plot_main.pdf"};
    QTest::newRow("images into a missing folder")
        << "choiceImage" << "" << QStringList{"missing/plot1.PNG", "missing/plot2.PNG", "missing/plot3.PNG"}
        << "не существует" << QStringList{};
    // The order here is main, voltage, temperature, as in the box, and not the alphabetical order
    // of a directory listing.
    QTest::newRow("pdfs into a missing folder")
        << "choicePDF" << ""
        << QStringList{"missing/plot_main.pdf", "missing/plot_UpkbVolt.pdf", "missing/plot_UpkbTemperature.pdf"}
        << "не существует" << QStringList{};
}

void TestPrintDialogTest::failedOutputs_namedInOneBoxOthersStillWritten()
{
    QFETCH(QString, choice);
    QFETCH(QString, inTheWay);
    QFETCH(QStringList, failed);
    QFETCH(QString, reason);
    QFETCH(QStringList, written);
    QTemporaryDir dir;
    if (!inTheWay.isEmpty())
        QVERIFY(QDir(dir.path()).mkdir(inTheWay));
    // A slash in the first failed name marks the rows about a missing folder: "missing/plot1.PNG"
    // sends the output to a "missing" directory that the test does not create. In the other rows
    // the output goes to the temporary directory itself.
    const QString folder = failed.first().contains('/') ? dir.filePath(QStringLiteral("missing")) : dir.path();
    OutputWindow out;
    out.choose(choice.toLatin1().constData());
    out.tick(allTicks);
    // Both kinds of output get the same folder and root name, so one body serves the image rows
    // and the PDF rows.
    out.setText("imageDir", folder);
    out.setText("imageName", QStringLiteral("plot"));
    out.setText("pdfDir", folder);
    out.setText("pdfName", QStringLiteral("plot"));
    // Has to be armed before the slot is called: the call does not return until the modal box is
    // closed.
    ModalAnswerer box;
    box.pressNext(QMessageBox::Ok);

    out.window->slotPrintDialogTest();

    QVERIFY(box.answered());
    QCOMPARE(box.title(), outputFailureTitle());
    QCOMPARE(box.icon(), QMessageBox::Critical);
    const QStringList lines = box.text().split(QLatin1Char('\n'));
    // One introductory line and one line per failed file, so a missing folder with three plots
    // gives four lines.
    QCOMPARE(lines.size(), failed.size() + 1);
    QCOMPARE(lines.first(), outputFailureLead());
    for (int i = 0; i < failed.size(); ++i) {
        // The offset of one skips the introductory line. The beginning with the full path is
        // compared exactly, while the reason is only searched for, which leaves the rest of its
        // wording open.
        QVERIFY2(lines.at(i + 1).startsWith(QStringLiteral("Файл \"%1\": ").arg(dir.filePath(failed.at(i)))),
                 qPrintable(lines.at(i + 1)));
        QVERIFY2(lines.at(i + 1).contains(reason), qPrintable(lines.at(i + 1)));
    }
    // The other files were written in spite of the failure. The directory that took a name is not
    // in this list, because filesIn() returns files alone.
    QCOMPARE(filesIn(dir.path()), written);
}

void TestPrintDialogTest::modalDialog_okWritesAndChoicesStay()
{
    QTemporaryDir dir;
    // Built without OutputWindow, so runModal is left as the window sets it and the real modal
    // dialog opens.
    const TestData test = dischargeTest(10, 2);
    std::unique_ptr<WidgetForTest> window(new WidgetForTest(&test, nullptr));
    window->resize(1200, 900);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    ModalAnswerer answerer;
    // Prepared before the button is pressed, because the click does not return while the modal
    // dialog is open; the callback operates the dialog from inside that time.
    answerer.answerNext([&](QWidget *modal) {
        auto *dialog = qobject_cast<PrintDialogTest *>(modal);
        // A different modal window is closed so that the click can return; the missing file then
        // fails the test.
        if (!dialog) {
            modal->close();
            return;
        }
        child<QRadioButton>(*dialog, QStringLiteral("choicePDF"))->click();
        child<QCheckBox>(*dialog, QStringLiteral("tickUpkbVolt"))->click();
        child<QLineEdit>(*dialog, QStringLiteral("pdfDir"))->setText(dir.path());
        child<QPushButton>(*dialog, QStringLiteral("buttonOk"))->click();
        if (dialog->isVisible())
            dialog->reject(); // "Ок" did not take: fail rather than wait

    });
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("buttonPrint")), Qt::LeftButton);
    QVERIFY(answerer.answered());
    QCOMPARE(filesIn(dir.path()), QStringList{defaultRoot + "_UpkbVolt.pdf"});

    // The next press finds the same choices; cancelling writes nothing more.
    bool kept = false;
    // The same answerer is armed again for the second opening of the dialog.
    answerer.answerNext([&](QWidget *modal) {
        auto *dialog = qobject_cast<PrintDialogTest *>(modal);
        // The null check comes first, so with a wrong kind of window the rest is not evaluated and
        // the result is false. "Ок" has to be enabled at once, since the choice from the first
        // time still stands.
        kept = dialog && dialog->isPDFChosen() && dialog->isUpkbVoltTicked() && dialog->pdfDir() == dir.path()
            && child<QPushButton>(*dialog, QStringLiteral("buttonOk"))->isEnabled();
        // The button is looked up in the modal window itself, so this works without the cast
        // having succeeded.
        child<QPushButton>(*modal, QStringLiteral("buttonCancel"))->click();
    });
    // The file from the first run is removed, so an empty directory after the cancel proves that
    // nothing was written a second time.
    QFile::remove(dir.filePath(defaultRoot + "_UpkbVolt.pdf"));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("buttonPrint")), Qt::LeftButton);
    QVERIFY(answerer.answered());
    QVERIFY(kept);
    QVERIFY(filesIn(dir.path()).isEmpty());
}

void TestPrintDialogTest::screenshot()
{
    const TestData test = dischargeTest(2, 1);
    PrintDialogTest dialog(&test, nullptr);
    // Laid out at its own size, it fits a screen 1280 pixels wide.
    qInfo("print dialog size hint: %d x %d", dialog.sizeHint().width(), dialog.sizeHint().height());
    // Checked on the size hint before the window is resized or shown, so a window manager or a
    // small screen cannot hide a layout that has become too wide.
    QVERIFY(dialog.sizeHint().width() <= 1280);
    dialog.resize(dialog.sizeHint());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A choice and two ticks are set so that the picture shows an enabled group next to disabled
    // ones.
    child<QRadioButton>(dialog, QStringLiteral("choiceImage"))->click();
    child<QCheckBox>(dialog, QStringLiteral("tickMain"))->setChecked(true);
    child<QCheckBox>(dialog, QStringLiteral("tickUpkbVolt"))->setChecked(true);
    // Rendering has to yield a picture before one is saved; a null pixmap would mean that nothing
    // was drawn.
    QVERIFY(!dialog.grab().isNull());
    saveScreenshot(dialog, QStringLiteral("print-dialog.png"));
}

ZARION_LOCALTIME_TEST_MAIN(TestPrintDialogTest)
#include "tst_printdialogtest.moc"
