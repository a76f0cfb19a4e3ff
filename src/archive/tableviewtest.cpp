#include "archive/tableviewtest.h"

#include "plot/outputfailures.h"
#include "archive/testpointsmodel.h"
#include "archive/testwindowtitle.h"
#include "documents/localfile.h"
#include "documents/testreport.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Writes the whole of bytes to fileName, replacing it; empty on success,
// otherwise why it failed.
QString writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    const QString reason = LocalFile::write(fileName, bytes);
    return reason.isEmpty() ? QString() : fileFailureReason(fileName, reason);
}

} // namespace

TableViewTest::TableViewTest(const TestData *test, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("tableViewTest"));
    setWindowState(Qt::WindowMaximized);
    setWindowTitle(testWindowTitle(QStringLiteral("Таблица теста"), test));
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

    summary = new QLabel(buildTestSummaryHtml(shown));
    summary->setObjectName(QStringLiteral("summary"));
    summary->setTextFormat(Qt::RichText);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    points = new QTableView;
    points->setObjectName(QStringLiteral("report"));
    points->setModel(new TestPointsModel(shown, points));
    points->verticalHeader()->hide();
    points->setEditTriggers(QAbstractItemView::NoEditTriggers);
    points->setWordWrap(false);
    // Columns are sized from their headers and the first rows: every point's
    // readings have the same form, and measuring them all is what made the
    // report slow to open.
    points->horizontalHeader()->setResizeContentsPrecision(16);
    points->verticalHeader()->setDefaultSectionSize(points->verticalHeader()->minimumSectionSize());

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(summary);
    layout->addWidget(points, 1);
}

TableViewTest::~TableViewTest() = default;

QString TableViewTest::reportText() const
{
    return reportHtml;
}

// Most test windows never show their table: its columns are measured on first show.
void TableViewTest::showEvent(QShowEvent *event)
{
    if (!columnsSized) {
        points->resizeColumnsToContents();
        columnsSized = true;
    }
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
