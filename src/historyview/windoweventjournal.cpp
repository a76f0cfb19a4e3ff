/*
 * Narrows one controller's journal by period, kind and text, and takes the result out as CSV, PDF
 * or print. slotRefresh turns the filter widgets into one EventQuery and hands it to the table
 * model; the exports take that query back from the model and read the database themselves, so they
 * follow the last refresh. openChosen opens the controller's file and gives it to the model before
 * refreshing. Entries recorded meanwhile come in through slotRecorded, which refreshes only if no
 * file was open.
 */
#include "historyview/windoweventjournal.h"

#include "shell/screenfit.h"
#include "plot/outputfailures.h"
#include "documents/localfile.h"
#include "history/historyeventcsv.h"
#include "historyview/eventkinds.h"
#include "historyview/eventtablemodel.h"
#include "historyview/historycontrollerbox.h"
#include "historyview/historyperiodbox.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Entries per read in saveCsv; a page shorter than this also ends its loop, so limit and stride
// must both use it.
const int kCsvPage = 5000;
const int kSearchDelayMs = 300;
const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

QString htmlCell(const QString &text)
{
    return QStringLiteral("<td>%1</td>").arg(text.toHtmlEscaped());
}

}  // namespace

// Nothing is read here: the period and the ticks are set before their signals are connected, and
// the file stays closed until openHistory.
WindowEventJournal::WindowEventJournal(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(new EventTableModel(this))
    , m_view(new QTableView(this))
    , m_controller(new HistoryControllerBox(this))
    , m_period(new HistoryPeriodBox(true, this))
    , m_search(new QLineEdit(this))
    , m_searchDelay(new QTimer(this))
    , m_summary(new QLabel(this))
{
    setObjectName(QStringLiteral("windowEventJournal"));
    setWindowTitle(QStringLiteral("Журнал событий"));
    resize(sizeWithinScreen(this, QSize(1100, 700)));
    askSaveFileName = [this](const QString &caption, const QString &filter) {
        return QFileDialog::getSaveFileName(this, caption, QString(), filter);
    };
    runPrinterDialog = [](QPrintDialog &dialog) { return dialog.exec(); };

    m_view->setObjectName(QStringLiteral("eventTable"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->verticalHeader()->setVisible(false);
    // Rows of one height, known without measuring each: scrolling a hundred thousand
    // entries never asks for more than the rows on screen.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setStretchLastSection(true);
    // Widths from the texts themselves: the model is never measured row by row.
    const QFontMetrics metrics = m_view->fontMetrics();
    const int timeWidth = qMax(metrics.horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")),
                               metrics.horizontalAdvance(QStringLiteral("Время контроллера"))) + 24;
    m_view->setColumnWidth(EventTableModel::TimeColumn, timeWidth);
    m_view->setColumnWidth(EventTableModel::ControllerTimeColumn, timeWidth);
    m_view->setColumnWidth(EventTableModel::KindColumn,
                           metrics.horizontalAdvance(QStringLiteral("Выравнивающий заряд окончен")) + 24);
    m_summary->setObjectName(QStringLiteral("journalSummary"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildFilterRow());
    layout->addWidget(buildKindRow());
    layout->addWidget(m_view, 1);
    layout->addWidget(buildButtonRow());

    // A journal is read whole unless the operator narrows it.
    m_period->setPeriod(HistoryPeriodBox::All);
    // start() on a running timer begins the wait again, so a word typed with 100 ms between
    // letters leads to one refresh, 300 ms after the last letter.
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(kSearchDelayMs);
    connect(m_searchDelay, &QTimer::timeout, this, &WindowEventJournal::slotRefresh);
    connect(m_search, &QLineEdit::textChanged, m_searchDelay, QOverload<>::of(&QTimer::start));
    connect(m_period, &HistoryPeriodBox::sigChanged, this, &WindowEventJournal::slotRefresh);
    connect(m_controller, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WindowEventJournal::openChosen);
}

QWidget *WindowEventJournal::buildFilterRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Контроллер"), row));
    layout->addWidget(m_controller);
    layout->addSpacing(12);
    layout->addWidget(m_period);
    layout->addSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("Поиск:"), row));
    m_search->setObjectName(QStringLiteral("journalSearch"));
    m_search->setPlaceholderText(QStringLiteral("часть описания события"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search, 1);
    return row;
}

QWidget *WindowEventJournal::buildKindRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The boxes are kept in the order of EventKinds::groups(), and chosenKinds pairs them with the
    // groups by index. Each is ticked before it is connected, so building the row starts no
    // refresh.
    for (const EventKinds::Group &group : EventKinds::groups()) {
        auto *box = new QCheckBox(group.title, row);
        box->setChecked(true);
        m_kindBoxes << box;
        layout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &WindowEventJournal::slotRefresh);
    }
    layout->addStretch(1);
    return row;
}

QWidget *WindowEventJournal::buildButtonRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_summary, 1);
    const struct {
        const char *name;
        QString text;
        void (WindowEventJournal::*slot)();
    } buttons[] = {{"journalSaveCsv", QStringLiteral("Сохранить CSV..."), &WindowEventJournal::slotSaveCsv},
                   {"journalSavePdf", QStringLiteral("Сохранить PDF..."), &WindowEventJournal::slotSavePdf},
                   {"journalPrint", QStringLiteral("Печать..."), &WindowEventJournal::slotPrint}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(b.text, row);
        button->setObjectName(QLatin1String(b.name));
        connect(button, &QPushButton::clicked, this, b.slot);
        layout->addWidget(button);
    }
    return row;
}

// openChosen is called outright, so the file is opened even if filling the box left its index as
// it was and signalled no change.
void WindowEventJournal::openHistory(const QString &folder, const QString &serial)
{
    m_controller->fill(folder, serial);
    openChosen();
}

QString WindowEventJournal::serial() const
{
    return m_controller->serial();
}

// The result of opening is not tested here: a failure, or an empty path, leaves m_db closed, and
// slotRefresh tells the operator so. The model gets the database before the refresh, because the
// query set there is answered from it.
void WindowEventJournal::openChosen()
{
    m_db.close();
    const QString path = m_controller->databasePath();
    if (!path.isEmpty())
        m_db.open(path, false);
    m_model->setDatabase(&m_db);
    slotRefresh();
}

// An empty list has two meanings, and the flag tells them apart: with every box ticked the list is
// empty and nothing is false, so kinds are not limited; with no box ticked it is empty and nothing
// is true, so no entry is to be shown. The flag is also true when «Прочие» alone is ticked and the
// file holds no kind outside the known ones.
QStringList WindowEventJournal::chosenKinds(bool *nothing) const
{
    const QVector<EventKinds::Group> groups = EventKinds::groups();
    QStringList kinds;
    bool all = true;
    for (int i = 0; i < groups.size(); ++i) {
        if (!m_kindBoxes.at(i)->isChecked()) {
            all = false;
            continue;
        }
        if (!groups.at(i).kinds.isEmpty()) {
            kinds += groups.at(i).kinds;
            continue;
        }
        // «Прочие»: whatever the file holds that no other box names.
        const QStringList known = EventKinds::known();
        for (const QString &kind : m_db.isOpen() ? m_db.eventKinds() : QStringList())
            if (!known.contains(kind))
                kinds << kind;
    }
    *nothing = !all && kinds.isEmpty();
    // With all boxes ticked the collected names are dropped, so the query is not tied to the kinds
    // known or found at this moment.
    return all ? QStringList() : kinds;
}

void WindowEventJournal::slotRefresh()
{
    // A period or kind changed during the typing pause already picks up the new search text here;
    // left running, the timer would repeat the same read.
    m_searchDelay->stop();
    EventQuery query;
    query.sinceMs = m_period->sinceMs();
    query.untilMs = m_period->untilMs();
    query.text = m_search->text();
    bool nothing = false;
    query.kinds = chosenKinds(&nothing);
    m_model->setQuery(query, nothing);
    // The first cause that holds is shown, from the outermost inwards: no controller in the
    // folder, file not opened, read failed, and then the count.
    if (m_controller->count() == 0)
        m_summary->setText(QStringLiteral("В папке «%1» нет истории ни одного контроллера.")
                               .arg(QDir::toNativeSeparators(m_controller->folder())));
    else if (!m_db.isOpen())
        m_summary->setText(m_db.openProblem().isEmpty()
                               ? QStringLiteral("Историю контроллера № %1 прочитать не удалось.").arg(serial())
                               : m_db.openProblem());
    else if (!m_model->readProblem().isEmpty())
        m_summary->setText(m_model->readProblem());
    else
        m_summary->setText(QStringLiteral("Событий: %1").arg(m_model->total()));
}

void WindowEventJournal::slotRecorded(const QString &serial, const HistoryEvent &event)
{
    if (serial.isEmpty())
        return;
    // A window showing another controller is left alone. Otherwise the folder is listed again and
    // the file opened; that read takes in the new entry, so adding it to the model as well would
    // show it twice.
    if (this->serial().isEmpty() || !m_db.isOpen()) {
        // The first entries of a controller whose file has just been made.
        if (this->serial().isEmpty() || serial == this->serial())
            openHistory(m_controller->folder(), serial);
        return;
    }
    if (serial != this->serial())
        return;
    // The search and the kinds of «Прочие» may have changed since the last read; the
    // entry is simply held against the query in force.
    m_model->addEvent(event);
    m_summary->setText(QStringLiteral("Событий: %1").arg(m_model->total()));
}

QString WindowEventJournal::saveCsv(const QString &path) const
{
    QString text = HistoryEventCsv::header();
    if (m_db.isOpen() && m_model->total() > 0) {
        EventQuery page = m_model->query();
        page.limit = kCsvPage;
        // 12 000 entries are read as 5000, 5000 and 2000, and the short page ends the loop; with
        // exactly 10 000 a third read comes back empty and ends it.
        for (page.offset = 0;; page.offset += kCsvPage) {
            const QVector<HistoryEvent> events = m_db.events(page);
            for (const HistoryEvent &e : events)
                text += HistoryEventCsv::row(e);
            if (events.size() < kCsvPage)
                break;
        }
    }
    const QString reason = LocalFile::write(path, text.toUtf8());
    return reason.isEmpty() ? QString() : fileFailureReason(path, reason);
}

QString WindowEventJournal::documentHtml() const
{
    QString html = QStringLiteral("<h3>Журнал событий контроллера № %1</h3>").arg(serial().toHtmlEscaped());
    const qint64 total = m_model->total();
    EventQuery page = m_model->query();
    // With 12 345 matching entries 10 000 are read, and the paragraph below gives both numbers, so
    // a cut printout can be told from a whole one.
    page.limit = qMin<qint64>(total, kPrintedEntries);
    const QVector<HistoryEvent> events = m_db.isOpen() && total > 0 ? m_db.events(page) : QVector<HistoryEvent>();
    html += QStringLiteral("<p>Напечатано %1: %2 событий из %3, новые первыми.</p>")
                .arg(QDateTime::currentDateTime().toString(kTimeFormat))
                .arg(events.size())
                .arg(total);
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr><th>Время</th>"
                           "<th>Время контроллера</th><th>Событие</th><th>Описание</th></tr>");
    for (const HistoryEvent &e : events) {
        // Both times are shown in the computer's local time, but timeUtcMs counts milliseconds and
        // controllerTime seconds. A controllerTime of zero is printed as a dash, not as a moment
        // in 1970.
        html += QStringLiteral("<tr>") + htmlCell(QDateTime::fromMSecsSinceEpoch(e.timeUtcMs).toString(kTimeFormat))
                + htmlCell(e.controllerTime ? QDateTime::fromSecsSinceEpoch(e.controllerTime).toString(kTimeFormat)
                                            : QStringLiteral("—"))
                + htmlCell(EventKinds::title(e.kind)) + htmlCell(e.text) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Lays the text out for the pages of the given device, so its page size must be set beforehand.
// The returned string is empty in every case: savePdf learns of a failure from the file's commit,
// print from the printer's state.
QString WindowEventJournal::render(QPagedPaintDevice *device) const
{
    QTextDocument document;
    document.setHtml(documentHtml());
    document.print(device);
    return QString();
}

// QSaveFile writes aside and puts the result in place at commit, so a failure on the way leaves an
// existing file of that name as it was.
QString WindowEventJournal::savePdf(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fileFailureReason(path, file.errorString());
    {
        // The block ends the writer's life before the commit, so nothing still uses the file when
        // it is closed and renamed.
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QStringLiteral("Журнал событий контроллера № %1").arg(serial()));
        render(&writer);
    }
    if (!file.commit())
        return fileFailureReason(path, file.errorString());
    return QString();
}

QString WindowEventJournal::print(QPrinter *printer) const
{
    render(printer);
    // Read after rendering, since the state then reflects the job just sent.
    if (printer->printerState() == QPrinter::Error)
        return printer->printerName().isEmpty()
                   ? QStringLiteral("нет доступного принтера")
                   : QStringLiteral("принтер \"%1\" не принял задание").arg(printer->printerName());
    return QString();
}

void WindowEventJournal::report(const QString &path, const QString &reason)
{
    if (!reason.isEmpty())
        reportOutputFailures(this, {fileFailureLine(path, reason)});
}

void WindowEventJournal::slotSaveCsv()
{
    const QString path = askSaveFileName(QStringLiteral("Сохранить журнал событий в CSV"), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        report(path, saveCsv(path));
}

void WindowEventJournal::slotSavePdf()
{
    const QString path = askSaveFileName(QStringLiteral("Сохранить журнал событий в PDF"), QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty())
        report(path, savePdf(path));
}

// The dialog puts the operator's choices into the printer it is given, so that same object is
// printed to afterwards.
void WindowEventJournal::slotPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Печать журнала событий"));
    if (runPrinterDialog(dialog) != QDialog::Accepted)
        return;
    const QString reason = print(&printer);
    // There is no file path to name here, so the line is built directly and not through report().
    if (!reason.isEmpty())
        reportOutputFailures(this, {QStringLiteral("Печать: %1").arg(reason)});
}
