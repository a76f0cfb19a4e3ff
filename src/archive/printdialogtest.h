#pragma once

#include "documents/testdata.h"

#include <QDialog>
#include <QPrinter>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPrintDialog;
class QPushButton;
class QRadioButton;

// Where the plots of one test go: which plots, and whether to the printer, to
// image files or to PDF files, with the folder and the common root of the file
// names. The test window keeps one for its lifetime, so the operator's choices
// stay from one use to the next.
class PrintDialogTest : public QDialog
{
    Q_OBJECT

public:
    PrintDialogTest(const TestData *test, QWidget *parent);
    ~PrintDialogTest() override;

    bool isMainTicked() const;
    bool isUpkbVoltTicked() const;
    bool isUpkbTemperatureTicked() const;
    bool isPrinterChosen() const;
    bool isImageChosen() const;
    bool isPDFChosen() const;
    QPrinter *printer() { return &printerDevice; }
    QString imageDir() const;
    QString imageName() const;
    QString imageFormat() const;
    QString pdfDir() const;
    // The PDF name without a trailing ".pdf" (exactly these lower-case letters).
    QString pdfRootName() const;

    // Asks for an existing folder (caption, start folder); empty when cancelled.
    // Tests give their own answer instead of the system's dialog.
    std::function<QString(const QString &caption, const QString &start)> askDirectory;
    // Runs the system's printer dialog; tests answer it without showing it.
    std::function<int(QPrintDialog &dialog)> runPrinterDialog;

public slots:
    void slotActivePrint();
    void slotActiveImage();
    void slotActivePDF();
    void slotDirToImage();
    void slotDirToPDF();
    void slotExecPrintDialog();

private:
    QWidget *buildChoiceColumn();
    QGroupBox *buildPrinterGroup();
    QGroupBox *buildImageGroup(const QString &defaultName);
    QGroupBox *buildPDFGroup(const QString &defaultName);
    QLayout *buildButtonRow();
    void enableGroup(QGroupBox *active);
    void chooseDirectory(QLineEdit *field, const QString &caption);

    QCheckBox *tickMain = nullptr;
    QCheckBox *tickUpkbVolt = nullptr;
    QCheckBox *tickUpkbTemperature = nullptr;
    QRadioButton *choicePrint = nullptr;
    QRadioButton *choiceImage = nullptr;
    QRadioButton *choicePDF = nullptr;
    QGroupBox *groupPrint = nullptr;
    QLabel *printerState = nullptr;
    QPrinter printerDevice{QPrinter::HighResolution};
    QPrintDialog *printDialog = nullptr;
    QGroupBox *groupImage = nullptr;
    QLineEdit *imageDirEdit = nullptr;
    QLineEdit *imageNameEdit = nullptr;
    QComboBox *imageFormatBox = nullptr;
    QGroupBox *groupPDF = nullptr;
    QLineEdit *pdfDirEdit = nullptr;
    QLineEdit *pdfNameEdit = nullptr;
    QPushButton *buttonOk = nullptr;
};
