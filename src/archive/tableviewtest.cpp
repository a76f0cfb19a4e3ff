#include "archive/tableviewtest.h"

#include "archive/outputfailures.h"
#include "documents/testreport.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Writes the whole of bytes to fileName, replacing it; empty on success,
// otherwise why it failed.
QString writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fileFailureReason(fileName, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fileFailureReason(fileName, file.errorString());
    file.close();
    return QString();
}

} // namespace

TableViewTest::TableViewTest(const TestData *test, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("tableViewTest"));
    setWindowState(Qt::WindowMaximized);
    askSaveFileName = [this](const QString &caption, const QString &filter) {
        return QFileDialog::getSaveFileName(this, caption, QString(), filter);
    };
    const TestData empty;
    const TestData &shown = test ? *test : empty;
    reportHtml = buildTestReportHtml(shown);
    csv = buildTestCsv(shown);

    auto *saveHtml = new QPushButton(QStringLiteral("Сохранить"));
    saveHtml->setObjectName(QStringLiteral("buttonSave"));
    auto *saveCsv = new QPushButton(QStringLiteral("Сохранить CSV"));
    saveCsv->setObjectName(QStringLiteral("buttonSaveCsv"));
    connect(saveHtml, &QPushButton::clicked, this, &TableViewTest::slotSaveTableTest);
    connect(saveCsv, &QPushButton::clicked, this, &TableViewTest::slotSaveTableCsv);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(saveHtml, 0, Qt::AlignLeft);
    buttons->addWidget(saveCsv, 3, Qt::AlignLeft);

    // A text browser scrolls the report itself and lays out a long table in
    // steps; a label inside a scroll area takes many seconds for a full test.
    report = new QTextBrowser;
    report->setObjectName(QStringLiteral("report"));
    report->setOpenLinks(false);
    // The table keeps its natural width and scrolls sideways: a cell is never
    // broken in the middle of a number.
    report->setLineWrapMode(QTextEdit::NoWrap);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(report);
}

TableViewTest::~TableViewTest() = default;

QString TableViewTest::reportText() const
{
    return reportHtml;
}

void TableViewTest::showEvent(QShowEvent *event)
{
    if (report->document()->isEmpty())
        report->setHtml(reportHtml);
    QDialog::showEvent(event);
}

void TableViewTest::slotSaveTableTest()
{
    saveBytes(QStringLiteral("Сохраняем файла настроек"), QStringLiteral("HTML files (*.html)"),
              reportHtml.toUtf8());
}

void TableViewTest::slotSaveTableCsv()
{
    saveBytes(QStringLiteral("Сохраняем таблицу в CSV"), QStringLiteral("CSV files (*.csv)"), csv);
}

void TableViewTest::saveBytes(const QString &caption, const QString &filter, const QByteArray &bytes)
{
    // The name is taken as the operator gave it: no extension is added.
    const QString fileName = askSaveFileName(caption, filter);
    if (fileName.isEmpty())
        return;
    const QString reason = writeWholeFile(fileName, bytes);
    if (!reason.isEmpty())
        reportOutputFailures(this, {fileFailureLine(fileName, reason)});
}
