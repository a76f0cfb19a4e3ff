/*
 * Asks what to print or save from a battery test and where to: which plots, and whether they go to
 * a printer, image files or PDF. The constructor builds one settings group for each output, all
 * disabled, and the OK button starts disabled too. Clicking an output's radio button enables its
 * group alone and unlocks OK. The dialog itself neither prints nor writes a file: it keeps the
 * choices in its widgets and the printer object, and the getters read the widgets' current state.
 */
#include "archive/printdialogtest.h"

#include "archive/testwindowtitle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Without a test the root name is empty. The time is written with hyphens, 14:07:09 as 14-07-09,
// because a colon is not allowed in file names on every system.
QString defaultFileRoot(const TestData *test)
{
    return test ? test->begin_datetime.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh-mm-ss")) : QString();
}

// Hands back the same pointer with its own type, so a widget can be created, named and stored in
// one expression. The object name is what findChild and style sheets can select it by.
template<typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The row and its widgets have no parent yet; adding the row to a group's layout gives the row its
// owner and makes the widgets children of that group.
QLayout *fieldRow(QWidget *field, QWidget *companion)
{
    auto *row = new QHBoxLayout;
    row->addWidget(field);
    row->addWidget(companion);
    return row;
}

} // namespace

PrintDialogTest::PrintDialogTest(const TestData *test, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("printDialogTest"));
    setWindowTitle(testWindowTitle(QStringLiteral("Печать теста"), test));
    // Both dialogs that block for the operator's answer are reached through callables: this one
    // from chooseDirectory, the next from slotExecPrintDialog. An empty result means that no
    // directory was picked.
    askDirectory = [this](const QString &caption, const QString &start) {
        return QFileDialog::getExistingDirectory(this, caption, start, QFileDialog::ShowDirsOnly);
    };
    runPrinterDialog = [](QPrintDialog &dialog) { return dialog.exec(); };

    // Image and PDF names start from the same root but are separate fields, so editing one leaves
    // the other alone.
    const QString fileRoot = defaultFileRoot(test);
    auto *columns = new QHBoxLayout;
    columns->addWidget(buildChoiceColumn());
    columns->addWidget(buildPrinterGroup());
    columns->addWidget(buildImageGroup(fileRoot));
    columns->addWidget(buildPDFGroup(fileRoot));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buildButtonRow());
}

// The system's printer dialog refers to the printer: it goes first.
PrintDialogTest::~PrintDialogTest()
{
    // As a child of this dialog it would otherwise be deleted by the QObject base destructor,
    // which runs after the members are gone. Deleting it here also takes it off the parent's list
    // of children, so it is not deleted twice.
    delete printDialog;
}

QWidget *PrintDialogTest::buildChoiceColumn()
{
    auto *plots = new QGroupBox(QStringLiteral("Графики :"));
    auto *plotsLayout = new QVBoxLayout(plots);
    tickMain = named(new QCheckBox(QStringLiteral("Результаты теста")), "tickMain");
    tickUpkbVolt = named(new QCheckBox(QStringLiteral("Поэлементный контроль, В")), "tickUpkbVolt");
    tickUpkbTemperature = named(new QCheckBox(QStringLiteral("Поэлементный контроль, °C")), "tickUpkbTemperature");
    plotsLayout->addWidget(tickMain);
    plotsLayout->addWidget(tickUpkbVolt);
    plotsLayout->addWidget(tickUpkbTemperature);

    auto *modes = new QGroupBox(QStringLiteral("Выбор печать/сохранить"));
    auto *modesLayout = new QVBoxLayout(modes);
    // The layout makes the three buttons children of one group box, and radio buttons with a
    // common parent exclude each other. None is checked at the start, so all three output getters
    // return false until a choice is made.
    choicePrint = named(new QRadioButton(QStringLiteral("На принтер")), "choicePrint");
    choiceImage = named(new QRadioButton(QStringLiteral("В файл изображения")), "choiceImage");
    choicePDF = named(new QRadioButton(QStringLiteral("В файл *.pdf")), "choicePDF");
    modesLayout->addWidget(choicePrint);
    modesLayout->addWidget(choiceImage);
    modesLayout->addWidget(choicePDF);
    // The clicked signal comes from the operator or from click(), not from setChecked(): checking
    // a button in code alone would leave its group and OK disabled.
    connect(choicePrint, &QRadioButton::clicked, this, &PrintDialogTest::slotActivePrint);
    connect(choiceImage, &QRadioButton::clicked, this, &PrintDialogTest::slotActiveImage);
    connect(choicePDF, &QRadioButton::clicked, this, &PrintDialogTest::slotActivePDF);

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(plots);
    columnLayout->addWidget(modes);
    return column;
}

QGroupBox *PrintDialogTest::buildPrinterGroup()
{
    groupPrint = named(new QGroupBox(QStringLiteral("Принтер")), "groupPrint");
    groupPrint->setEnabled(false);
    auto *choose = named(new QPushButton(QStringLiteral("Выбор принтера")), "buttonChoosePrinter");
    printerState = named(new QLabel(QStringLiteral("Принтер не выбран")), "printerState");
    // Bound to the dialog's own printer object, which receives the settings the operator accepts.
    // One instance serves every press of the button.
    printDialog = new QPrintDialog(&printerDevice, this);
    auto *layout = new QVBoxLayout(groupPrint);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(choose);
    layout->addWidget(printerState);
    connect(choose, &QPushButton::clicked, this, &PrintDialogTest::slotExecPrintDialog);
    return groupPrint;
}

QGroupBox *PrintDialogTest::buildImageGroup(const QString &defaultName)
{
    groupImage = named(new QGroupBox(QStringLiteral("Изображение")), "groupImage");
    groupImage->setEnabled(false);
    imageDirEdit = named(new QLineEdit(QStringLiteral("/home")), "imageDir");
    auto *browse = named(new QPushButton(QStringLiteral("...")), "buttonImageDir");
    imageNameEdit = named(new QLineEdit(defaultName), "imageName");
    imageFormatBox = named(new QComboBox, "imageFormat");
    imageFormatBox->addItems({QStringLiteral("BMP"), QStringLiteral("JPG"), QStringLiteral("JPEG"),
                              QStringLiteral("PNG"), QStringLiteral("PPM"), QStringLiteral("XBM"),
                              QStringLiteral("XPM")});
    // Without this the first entry, BMP, would be the preset format.
    imageFormatBox->setCurrentText(QStringLiteral("PNG"));
    auto *layout = new QVBoxLayout(groupImage);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(new QLabel(QStringLiteral("Каталог:")));
    layout->addLayout(fieldRow(imageDirEdit, browse));
    layout->addWidget(new QLabel(QStringLiteral("Общее(корень) имя файлов и формат:")));
    layout->addLayout(fieldRow(imageNameEdit, imageFormatBox));
    connect(browse, &QPushButton::clicked, this, &PrintDialogTest::slotDirToImage);
    return groupImage;
}

QGroupBox *PrintDialogTest::buildPDFGroup(const QString &defaultName)
{
    groupPDF = named(new QGroupBox(QStringLiteral("Файл PDF")), "groupPDF");
    groupPDF->setEnabled(false);
    pdfDirEdit = named(new QLineEdit(QStringLiteral("/home")), "pdfDir");
    auto *browse = named(new QPushButton(QStringLiteral("...")), "buttonPDFDir");
    pdfNameEdit = named(new QLineEdit(defaultName), "pdfName");
    auto *layout = new QVBoxLayout(groupPDF);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(new QLabel(QStringLiteral("Каталог:")));
    layout->addLayout(fieldRow(pdfDirEdit, browse));
    layout->addWidget(new QLabel(QStringLiteral("Общее(корень) имя файлов:")));
    layout->addWidget(pdfNameEdit);
    connect(browse, &QPushButton::clicked, this, &PrintDialogTest::slotDirToPDF);
    return groupPDF;
}

QLayout *PrintDialogTest::buildButtonRow()
{
    auto *cancel = named(new QPushButton(QStringLiteral("Отмена")), "buttonCancel");
    buttonOk = named(new QPushButton(QStringLiteral("Ок")), "buttonOk");
    // Stays disabled until enableGroup runs, so OK cannot be pressed with no output chosen; Cancel
    // works from the start.
    buttonOk->setEnabled(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->setAlignment(Qt::AlignRight);
    row->addWidget(cancel);
    row->addWidget(buttonOk);
    return row;
}

bool PrintDialogTest::isMainTicked() const
{
    return tickMain->isChecked();
}

bool PrintDialogTest::isUpkbVoltTicked() const
{
    return tickUpkbVolt->isChecked();
}

bool PrintDialogTest::isUpkbTemperatureTicked() const
{
    return tickUpkbTemperature->isChecked();
}

// Tells that printing is the chosen output, not that a printer was accepted in the system dialog;
// the latter shows only in the printerState label.
bool PrintDialogTest::isPrinterChosen() const
{
    return choicePrint->isChecked();
}

bool PrintDialogTest::isImageChosen() const
{
    return choiceImage->isChecked();
}

bool PrintDialogTest::isPDFChosen() const
{
    return choicePDF->isChecked();
}

QString PrintDialogTest::imageDir() const
{
    return imageDirEdit->text();
}

QString PrintDialogTest::imageName() const
{
    return imageNameEdit->text();
}

QString PrintDialogTest::imageFormat() const
{
    return imageFormatBox->currentText();
}

QString PrintDialogTest::pdfDir() const
{
    return pdfDirEdit->text();
}

QString PrintDialogTest::pdfRootName() const
{
    // The result is a root name without extension: "report.pdf" gives "report". Only one suffix is
    // cut, and only in lower case, so "a.pdf.pdf" gives "a.pdf" and "report.PDF" stays whole.
    QString name = pdfNameEdit->text();
    if (name.endsWith(QLatin1String(".pdf"), Qt::CaseSensitive))
        name.chop(4);
    return name;
}

void PrintDialogTest::enableGroup(QGroupBox *active)
{
    // Disabling the other groups keeps their contents, so switching the output back and forth
    // loses no entered path or name.
    for (QGroupBox *group : {groupPrint, groupImage, groupPDF})
        group->setEnabled(group == active);
    // Never disabled again: once a radio button is chosen, another click can only move the choice,
    // not remove it.
    buttonOk->setEnabled(true);
}

void PrintDialogTest::slotActivePrint()
{
    enableGroup(groupPrint);
}

void PrintDialogTest::slotActiveImage()
{
    enableGroup(groupImage);
}

void PrintDialogTest::slotActivePDF()
{
    enableGroup(groupPDF);
}

void PrintDialogTest::chooseDirectory(QLineEdit *field, const QString &caption)
{
    // The field's present text is where browsing starts. A cancelled dialog returns an empty
    // string, and the field then keeps what it had.
    QString folder = askDirectory(caption, field->text());
    if (folder.isEmpty())
        return;
    // A picked directory ends in exactly one slash: "/home/user" becomes "/home/user/", while the
    // root "/" already has its own and is left alone.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    field->setText(folder);
}

void PrintDialogTest::slotDirToImage()
{
    chooseDirectory(imageDirEdit, tr("Каталог для сохранения изображения"));
}

void PrintDialogTest::slotDirToPDF()
{
    chooseDirectory(pdfDirEdit, tr("Каталог для сохранения PDF"));
}

void PrintDialogTest::slotExecPrintDialog()
{
    // Blocks until the printer dialog closes. The label follows the latest run alone, so
    // cancelling after an earlier acceptance brings back the text for no printer chosen.
    const bool chosen = runPrinterDialog(*printDialog) == QDialog::Accepted;
    printerState->setText(chosen ? QStringLiteral("Принтер выбран") : QStringLiteral("Принтер не выбран"));
}
