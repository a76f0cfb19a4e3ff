#include "archive/displaytests.h"

#include "archive/widgetfortest.h"
#include "documents/archivereader.h"
#include "documents/dumpfile.h"
#include "documents/testtexts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kDumpFileName = QStringLiteral("data_error_read_tests.xml");

// Tests are told apart by their start and how they ended; the n-th of several
// equal ones stays the n-th.
bool sameTest(const TestData &a, const TestData &b)
{
    return a.begin_datetime == b.begin_datetime && a.end_code == b.end_code;
}

int occurrenceBefore(const QVector<TestData> &tests, int row)
{
    int count = 0;
    for (int i = 0; i < row; ++i) {
        if (sameTest(tests.at(i), tests.at(row)))
            ++count;
    }
    return count;
}

} // namespace

DisplayTests::DisplayTests(int width, QWidget *parent)
    : QWidget(parent)
{
    setMinimumWidth(width);
    setMaximumWidth(width);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background-color:white;"));

    header = new QLabel(this);
    setReadTime(QDateTime());
    header->setObjectName(QStringLiteral("testsHeader"));
    header->setAlignment(Qt::AlignHCenter);

    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("testsList"));
    list->setMinimumWidth(width);
    list->setMaximumWidth(width);
    list->setStyleSheet(QStringLiteral("background-color:white;"));
    list->setFrameStyle(QFrame::NoFrame | QFrame::Plain);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(list);

    connect(list, &QListWidget::itemClicked, this, &DisplayTests::slotItemClicked);
}

void DisplayTests::slotNewTests(QByteArray document)
{
    // An archive that comes while another is read (the event loop runs between
    // tests) waits for it; only the newest one is kept.
    waitingDocument = std::move(document);
    documentWaiting = true;
    if (reading)
        return;
    const QPointer<DisplayTests> self(this);
    reading = true;
    while (documentWaiting) {
        const QByteArray next = std::exchange(waitingDocument, QByteArray());
        documentWaiting = false;
        // The controller is asked every few seconds and mostly sends the same
        // archive: reading it again would only disturb the operator's list.
        if (shownAny && next == shownDocument)
            continue;
        if (!readArchive(next, self))
            return;  // the panel is gone
    }
    reading = false;
}

// False when the panel was destroyed while the event loop ran.
bool DisplayTests::readArchive(const QByteArray &document, const QPointer<DisplayTests> &self)
{
    ArchiveReader reader(document);
    QCoreApplication::processEvents();
    if (!self)
        return false;
    shownDocument = document;
    shownAny = true;
    QVector<TestData> incoming;
    while (!reader.atEnd()) {
        incoming.append(reader.readNextTest());
        QCoreApplication::processEvents();
        if (!self)
            return false;
    }
    // A fault in the last test refuses the whole archive, like one in the first.
    if (!reader.isXml()) {
        showTests(QVector<TestData>());
        reportParseError(reader.error(), document);
        return !self.isNull();
    }
    showTests(std::move(incoming));
    return true;
}

void DisplayTests::slotArchive(const TestArchive &archive, bool unchanged)
{
    if (unchanged && shownAny)
        return;
    shownAny = true;
    shownDocument.clear();
    showTests(archive.tests);
}

void DisplayTests::slotArchiveRefused(const TestArchive &archive, const QByteArray &document, bool unchanged)
{
    if (unchanged && shownAny)
        return;
    shownAny = true;
    shownDocument = document;
    showTests(QVector<TestData>());
    reportParseError(archive.error, document);
}

void DisplayTests::showTests(QVector<TestData> newTests)
{
    const int sameRow = rowOfSameTest(newTests);
    const int scroll = list->verticalScrollBar()->value();
    tests = std::move(newTests);
    QStringList texts;
    texts.reserve(tests.size());
    for (const TestData &test : qAsConst(tests))
        texts << testListText(test);
    list->clear();
    list->addItems(texts);
    if (sameRow >= 0)
        list->setCurrentRow(sameRow);
    list->verticalScrollBar()->setValue(scroll);
    emit sigTestsShown();
}

// The row of the new list that holds the test selected now, or -1.
int DisplayTests::rowOfSameTest(const QVector<TestData> &newTests) const
{
    const int row = list->currentRow();
    if (row < 0 || row >= tests.size() || !list->currentItem()->isSelected())
        return -1;
    int wanted = occurrenceBefore(tests, row);
    for (int i = 0; i < newTests.size(); ++i) {
        if (sameTest(newTests.at(i), tests.at(row)) && wanted-- == 0)
            return i;
    }
    return -1;
}

void DisplayTests::reportParseError(const DocumentError &error, const QByteArray &document)
{
    const QString text = parseErrorText(QStringLiteral("Ошибка разбора структуры полученных данных."), error)
                         + writeDumpFile(document, kDumpFileName, receivedDumpSentence(kDumpFileName));
    emit sigReadDataError(errorTitle, text);
}

void DisplayTests::slotItemClicked(QListWidgetItem *item)
{
    const int row = list->row(item);
    if (row < 0 || row >= tests.size())
        return;
    // The window gets its own copy of the test, so a new archive arriving while
    // it is built cannot pull the test from under it.
    const TestData test = tests.at(row);
    auto *window = new WidgetForTest(&test, nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setProperty("archiveRow", row);
    window->showMaximized();
}

// A list kept from an earlier read says how old it is, so that it is not taken for
// what the controller holds this minute.
void DisplayTests::setReadTime(const QDateTime &readAt)
{
    QString rows = QStringLiteral("<tr><th><h1>Результаты тестов</h1></th></tr>");
    if (readAt.isValid())
        rows += QStringLiteral("<tr><td align=center>архив прочитан %1</td></tr>")
                    .arg(readAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    header->setText(QStringLiteral("<br><center><table>") + rows + QStringLiteral("</table></center><br>"));
}

QString DisplayTests::headerText() const
{
    return header->text();
}
