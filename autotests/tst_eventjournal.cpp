// The window «Журнал событий» on a real history file: the entries newest first, the
// period, the kinds and the search choosing among them, entries recorded while it is
// open, the file saved as CSV and PDF and read back, and a journal of a hundred
// thousand entries read a page at a time. Opened from the main window's «История»
// menu with the program's --history-dir.

#include "helpers/boxanswerer.h"
#include "helpers/historydamage.h"
#include "helpers/localtimetestmain.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "historyview/eventtablemodel.h"
#include "historyview/historycontrollerbox.h"
#include "historyview/historyperiodbox.h"
#include "historyview/windoweventjournal.h"
#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Stores entries in history files in a temporary folder, opens the journal window on them, and
// compares what its model, summary line and saved files show with what was stored. init() rebuilds
// the folder before each test with the entries of kSeeds under serial 1234, so tests do not see
// each other's files; some add files for further serials. Recording is imitated in two steps,
// insertEvent() into the file and then slotRecorded() to the window. File and printer dialogs are
// replaced through askSaveFileName and runPrinterDialog, so no test waits for a person.
const qint64 kMinuteMs = 60 * 1000;
// qint64 matters: the oldest seed's age, 500 days, is 43 200 000 000 ms, far beyond a 32-bit int.
const qint64 kDayMs = 24 * 60 * kMinuteMs;

// The table of these is kept newest first, the order the window must show. Its ages put three
// entries within a day, a fourth within a week, a fifth within a month, a sixth within a year and
// the last beyond it.
struct Seed
{
    // An age and not a date, so the periods hold on whatever day the test runs.
    qint64 ageMs;
    const char *kind;
    const char *text;
};

// One entry of each group, at ages that tell the periods apart; the newest is of a
// kind this program does not know.
const Seed kSeeds[] = {
    {10 * kMinuteMs, "block_drift", "Блок 3: на подзаряде ниже среднего на 230 мВ"},
    {2 * 60 * kMinuteMs, "mains_restored", "Сеть восстановлена"},
    {3 * 60 * kMinuteMs, "mains_failed", "Авария сети"},
    {3 * kDayMs, "alarm_raised", "Авария ВИРМА"},
    {20 * kDayMs, "test_ended", "Тест завершён: ёмкость 95.20 Ач"},
    {40 * kDayMs, "settings_written", "Записаны настройки: Ёмкость группы 100 → 120 Ач"},
    {500 * kDayMs, "program_started", "Программа запущена"},
};

HistoryEvent entry(qint64 timeMs, const QString &kind, const QString &text)
{
    HistoryEvent e;
    e.timeUtcMs = timeMs;
    // In seconds, where the PC's time is in milliseconds, and 125 s ahead of it, so a column
    // showing the wrong clock is noticed.
    e.controllerTime = timeMs / 1000 + 125;
    e.kind = kind;
    e.text = text;
    return e;
}

// Reads through data() as a view does, so on a long journal the call also makes the model fetch
// page after page.
QStringList shownTexts(const EventTableModel *model)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->data(model->index(row, EventTableModel::TextColumn)).toString();
    return texts;
}

// The row at the foot of the table's visible part.
int lastShownRow(WindowEventJournal &window)
{
    QTableView *view = window.view();
    const QRect area = view->viewport()->rect();
    // One pixel inside the lower edge. rowAt() gives -1 where no row lies, so an unfinished layout
    // cannot pass for the last row.
    return view->rowAt(area.bottom() - 1);
}

// Gives nullptr for an unknown title; the data-driven test checks for that and reports the title
// before using the box.
QCheckBox *kindBox(WindowEventJournal &window, const QString &title)
{
    for (QCheckBox *box : window.kindBoxes())
        if (box->text() == title)
            return box;
    return nullptr;
}

}  // namespace

namespace {

// A history file as a newer program leaves it: a schema version this one does not know.
void makeNewerFile(const QString &folder, const QString &serial)
{
    const QString path = HistoryPaths::databasePath(folder, serial);
    {
        // The program's own class makes the file, so its tables are real. The block ends this
        // object's life before SQLite is opened on the file directly.
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
    }
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    // SQLite stores user_version without using it itself, so the tables stay as they were and the
    // number alone marks the file.
    QCOMPARE(sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

}  // namespace

class TestEventJournal : public QObject
{
    Q_OBJECT

private slots:
    void fileOfANewerProgramIsSaidNotListedEmpty();
    void fileSpoiledUnderTheWindowIsSaidNotListedEmpty();
    void init();
    void entriesAreShownNewestFirstWithBothClocksAndTheKindsName();
    void periodKindsAndSearchChooseTheEntries_data();
    void periodKindsAndSearchChooseTheEntries();
    void entriesRecordedWhileOpenComeInAtTheTopWhenChosen();
    void aControllersFirstEntriesAppearOnceItsFileIsMade();
    void csvIsSavedAndReadsBackAsShown();
    void pdfAndPrintoutAreWritten();
    void aFileThatCannotBeWrittenIsReportedInABox();
    void aLargeJournalIsReadAPageAtATime();
    void aJournalLongerThanThePagesHeldShowsEachEntryInItsPlace();
    void severalControllersAreChosenInTheWindow();
    void historyMenuOpensTheJournalOfTheHistoryFolder();

private:
    void seed(const QString &serial);

    // One folder path for the whole run; its contents are replaced before each test.
    QTemporaryDir dir;
    // Taken once per test. Stored times and expected times both derive from it, so they can be
    // compared to the millisecond.
    qint64 now = 0;
};

void TestEventJournal::init()
{
    QVERIFY(dir.isValid());
    // This removes the folder itself as well, so it has to be made again before a file can go into
    // it.
    QDir(dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(dir.path()));
    // Must be set before seed(), which subtracts the ages from it.
    now = QDateTime::currentMSecsSinceEpoch();
    seed(QStringLiteral("1234"));
}

void TestEventJournal::seed(const QString &serial)
{
    HistoryDatabase db;
    // With true, open() makes the file: right after init() has emptied the folder there is none
    // yet.
    QCOMPARE(db.open(HistoryPaths::databasePath(dir.path(), serial), true), HistoryDatabase::OpenResult::Opened);
    for (const Seed &s : kSeeds)
        QVERIFY(db.insertEvent(entry(now - s.ageMs, QString::fromUtf8(s.kind), QString::fromUtf8(s.text))) > 0);
}

void TestEventJournal::entriesAreShownNewestFirstWithBothClocksAndTheKindsName()
{
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("1234"));
    const EventTableModel *model = window.model();
    // No period has been chosen, and the 500 days old entry is counted too, so the window starts
    // with the whole journal.
    QCOMPARE(model->rowCount(), int(std::size(kSeeds)));
    // The 7 is written out here, so a new seed needs this line changed along with the expected
    // lists of the data-driven test.
    QCOMPARE(window.summary()->text(), QStringLiteral("Событий: 7"));
    // The mains failure, third newest: its row in every column.
    const qint64 failedMs = now - 3 * 60 * kMinuteMs;
    const QString pcTime = QDateTime::fromMSecsSinceEpoch(failedMs).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // The same moment moved by the 125 s that entry() adds to the controller's clock.
    const QString controllerTime =
        QDateTime::fromSecsSinceEpoch(failedMs / 1000 + 125).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QCOMPARE(model->data(model->index(2, EventTableModel::TimeColumn)).toString(), pcTime);
    QCOMPARE(model->data(model->index(2, EventTableModel::ControllerTimeColumn)).toString(), controllerTime);
    QCOMPARE(model->data(model->index(2, EventTableModel::KindColumn)).toString(), QStringLiteral("Авария сети"));
    QCOMPARE(model->data(model->index(2, EventTableModel::TextColumn)).toString(), QStringLiteral("Авария сети"));
    // A kind of a newer program is shown by its own name.
    QCOMPARE(model->data(model->index(0, EventTableModel::KindColumn)).toString(), QStringLiteral("block_drift"));
    QCOMPARE(model->headerData(EventTableModel::ControllerTimeColumn, Qt::Horizontal).toString(),
             QStringLiteral("Время контроллера"));
}

void TestEventJournal::periodKindsAndSearchChooseTheEntries_data()
{
    QTest::addColumn<int>("period");
    // Titles of the kind boxes to clear; the others stay ticked, as they are when the window
    // opens.
    QTest::addColumn<QStringList>("unticked");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");
    const QString drift = QStringLiteral("Блок 3: на подзаряде ниже среднего на 230 мВ");
    const QString restored = QStringLiteral("Сеть восстановлена");
    const QString failed = QStringLiteral("Авария сети");
    const QString alarm = QStringLiteral("Авария ВИРМА");
    const QString test = QStringLiteral("Тест завершён: ёмкость 95.20 Ач");
    const QString settings = QStringLiteral("Записаны настройки: Ёмкость группы 100 → 120 Ач");
    QTest::newRow("the last day") << int(HistoryPeriodBox::Day) << QStringList() << QString()
                                  << QStringList{drift, restored, failed};
    QTest::newRow("the last week") << int(HistoryPeriodBox::Week) << QStringList() << QString()
                                   << QStringList{drift, restored, failed, alarm};
    QTest::newRow("the last month") << int(HistoryPeriodBox::Month) << QStringList() << QString()
                                    << QStringList{drift, restored, failed, alarm, test};
    // Leaves out program_started alone, which is 500 days old.
    QTest::newRow("the last year") << int(HistoryPeriodBox::Year) << QStringList() << QString()
                                   << QStringList{drift, restored, failed, alarm, test, settings};
    QTest::newRow("mains only") << int(HistoryPeriodBox::All)
                                << QStringList{QStringLiteral("Аварии"), QStringLiteral("Режимы и тесты"),
                                               QStringLiteral("Связь"), QStringLiteral("Действия с этого ПК"),
                                               QStringLiteral("Запуск и остановка"), QStringLiteral("Прочие")}
                                << QString() << QStringList{restored, failed};
    // The period is a year, so the start of the program is missing for its age and the drift entry
    // for its kind.
    QTest::newRow("all but the unknown kinds")
        << int(HistoryPeriodBox::Year) << QStringList{QStringLiteral("Прочие")} << QString()
        << QStringList{restored, failed, alarm, test, settings};
    QTest::newRow("only the unknown kinds")
        << int(HistoryPeriodBox::All)
        << QStringList{QStringLiteral("Сеть"), QStringLiteral("Аварии"), QStringLiteral("Режимы и тесты"),
                       QStringLiteral("Связь"), QStringLiteral("Действия с этого ПК"), QStringLiteral("Запуск и остановка")}
        << QString() << QStringList{drift};
    // No box ticked means no entries, not a filter switched off.
    QTest::newRow("nothing ticked") << int(HistoryPeriodBox::All)
                                    << QStringList{QStringLiteral("Сеть"), QStringLiteral("Аварии"),
                                                   QStringLiteral("Режимы и тесты"), QStringLiteral("Связь"),
                                                   QStringLiteral("Действия с этого ПК"),
                                                   QStringLiteral("Запуск и остановка"), QStringLiteral("Прочие")}
                                    << QString() << QStringList();
    QTest::newRow("search") << int(HistoryPeriodBox::All) << QStringList() << QStringLiteral("Авария")
                            << QStringList{failed, alarm};
    // SQLite's own case folding covers ASCII letters alone, so a plain LIKE would not match this
    // Cyrillic text in another case.
    QTest::newRow("search in any case") << int(HistoryPeriodBox::All) << QStringList() << QStringLiteral("аВАРИЯ")
                                        << QStringList{failed, alarm};
    // Kinds and search both have to agree: «Авария сети» contains the word but belongs to the
    // cleared mains group.
    QTest::newRow("search within the kinds") << int(HistoryPeriodBox::All) << QStringList{QStringLiteral("Сеть")}
                                             << QStringLiteral("Авария") << QStringList{alarm};
    QTest::newRow("search finds nothing") << int(HistoryPeriodBox::All) << QStringList() << QStringLiteral("Пожар")
                                          << QStringList();
}

void TestEventJournal::periodKindsAndSearchChooseTheEntries()
{
    QFETCH(int, period);
    QFETCH(QStringList, unticked);
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("1234"));
    window.periodBox()->setPeriod(HistoryPeriodBox::Period(period));
    for (const QString &title : unticked) {
        QCheckBox *box = kindBox(window, title);
        QVERIFY2(box, qPrintable(title));
        box->setChecked(false);
    }
    // The search as typed: the window reads again once the typing stops.
    window.searchField()->insert(search);
    // The list follows the typing with a delay, so the comparison is repeated until it holds. In
    // rows without a search text it can hold at once.
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(window.model()), expected, 10000);
    // The summary counts the chosen entries, not those in the file.
    QCOMPARE(window.summary()->text(), QStringLiteral("Событий: %1").arg(expected.size()));
}

void TestEventJournal::entriesRecordedWhileOpenComeInAtTheTopWhenChosen()
{
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("1234"));
    // Clears the link group, so the link_lost entry announced below must stay out of the list.
    kindBox(window, QStringLiteral("Связь"))->setChecked(false);
    const int before = window.model()->rowCount();
    // A second connection to the file the window has open, as when recording goes on behind it.
    HistoryDatabase recorder;
    QCOMPARE(recorder.open(HistoryPaths::databasePath(dir.path(), QStringLiteral("1234")), true),
             HistoryDatabase::OpenResult::Opened);
    // A second after now, later than the seeds, so its place is row 0.
    const HistoryEvent failed = entry(now + 1000, QStringLiteral("mains_failed"), QStringLiteral("Авария сети"));
    const HistoryEvent lost = entry(now + 2000, QStringLiteral("link_lost"), QStringLiteral("Связь потеряна"));
    QVERIFY(recorder.insertEvent(failed) > 0);
    window.slotRecorded(QStringLiteral("1234"), failed);
    QVERIFY(recorder.insertEvent(lost) > 0);
    window.slotRecorded(QStringLiteral("1234"), lost);
    // An announcement for another serial must be ignored. Of the three calls, just the first adds
    // a row.
    window.slotRecorded(QStringLiteral("9999"), failed);
    QCOMPARE(window.model()->rowCount(), before + 1);
    QCOMPARE(window.model()->event(0).timeUtcMs, failed.timeUtcMs);
    QCOMPARE(window.summary()->text(), QStringLiteral("Событий: %1").arg(before + 1));
    // Read again from the file, the window shows the same.
    const QStringList shown = shownTexts(window.model());
    // Reading the file again must give the list that was built up from announcements, without a
    // doubled or lost entry.
    window.slotRefresh();
    QCOMPARE(shownTexts(window.model()), shown);
}

void TestEventJournal::aControllersFirstEntriesAppearOnceItsFileIsMade()
{
    const QString empty = dir.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty));
    WindowEventJournal window;
    // With no file in the folder and no serial named, the window has nothing to show and says so.
    window.openHistory(empty, QString());
    QCOMPARE(window.model()->rowCount(), 0);
    QVERIFY(window.summary()->text().contains(QStringLiteral("нет истории")));
    HistoryDatabase recorder;
    QCOMPARE(recorder.open(HistoryPaths::databasePath(empty, QStringLiteral("31")), true),
             HistoryDatabase::OpenResult::Opened);
    const HistoryEvent started = entry(now, QStringLiteral("program_started"), QStringLiteral("Программа запущена"));
    QVERIFY(recorder.insertEvent(started) > 0);
    // A window without a controller takes over the serial of the first entry announced to it and
    // shows that file.
    window.slotRecorded(QStringLiteral("31"), started);
    QCOMPARE(window.serial(), QStringLiteral("31"));
    QCOMPARE(shownTexts(window.model()), QStringList{QStringLiteral("Программа запущена")});
}

void TestEventJournal::csvIsSavedAndReadsBackAsShown()
{
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("1234"));
    // Narrows the list to four of the seven entries, so the file proves to hold what is shown and
    // not the whole journal.
    window.periodBox()->setPeriod(HistoryPeriodBox::Week);
    const QString path = dir.filePath(QStringLiteral("journal.csv"));
    // Stands in for the file dialog and answers at once with the path.
    window.askSaveFileName = [&](const QString &, const QString &) { return path; };
    window.slotSaveCsv();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + window.model()->rowCount());
    QCOMPARE(lines.first(), QStringLiteral("time_utc;controller_time;kind;text;details"));
    for (int row = 0; row < window.model()->rowCount(); ++row) {
        // A plain split is enough because no seed text contains a semicolon; one that did would
        // give more than five cells.
        const QStringList cells = lines.at(row + 1).split(QLatin1Char(';'));
        const HistoryEvent &shown = window.model()->event(row);
        QCOMPARE(cells.size(), 5);
        // The PC's time is compared to the millisecond, the controller's below to the second, as
        // each is stored.
        QCOMPARE(QDateTime::fromString(cells.at(0), Qt::ISODateWithMs).toMSecsSinceEpoch(), shown.timeUtcMs);
        QCOMPARE(QDateTime::fromString(cells.at(1), Qt::ISODate).toSecsSinceEpoch(), shown.controllerTime);
        QCOMPARE(cells.at(2), shown.kind);
        QCOMPARE(cells.at(3), shown.text);
    }
}

void TestEventJournal::pdfAndPrintoutAreWritten()
{
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("1234"));
    const QString pdf = dir.filePath(QStringLiteral("journal.pdf"));
    window.askSaveFileName = [&](const QString &, const QString &) { return pdf; };
    window.slotSavePdf();
    QFile saved(pdf);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The signature a PDF file begins with.
    QVERIFY(saved.read(5) == "%PDF-");
    QVERIFY(saved.size() > 1000);
    // The printer dialog answered with a file as the printer, as the system's offers it.
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    // The hook receives the real dialog, points its printer at a file and returns what a confirmed
    // dialog would.
    window.runPrinterDialog = [&](QPrintDialog &dialog) {
        dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog.printer()->setOutputFileName(printed);
        return int(QDialog::Accepted);
    };
    window.slotPrint();
    QFile printout(printed);
    QVERIFY(printout.open(QIODevice::ReadOnly));
    QVERIFY(printout.read(5) == "%PDF-");
}

void TestEventJournal::aFileThatCannotBeWrittenIsReportedInABox()
{
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("1234"));
    // The folder "missing" is not made, so the file cannot be created.
    const QString path = dir.filePath(QStringLiteral("missing/journal.csv"));
    window.askSaveFileName = [&](const QString &, const QString &) { return path; };
    BoxAnswerer answerer;
    // The box is modal and holds slotSaveCsv() until it is answered, so the answer has to be
    // arranged beforehand.
    answerer.pressNext(QMessageBox::Ok);
    window.slotSaveCsv();
    QVERIFY(answerer.answered());
    QCOMPARE(answerer.icon(), QMessageBox::Critical);
    QVERIFY2(answerer.text().contains(QStringLiteral("не существует")), qPrintable(answerer.text()));
    QVERIFY(!QFile::exists(path));
}

void TestEventJournal::aLargeJournalIsReadAPageAtATime()
{
    // Three full pages and a short one of 17 rows, so the end of the journal does not fall on a
    // page boundary.
    const int count = 3 * EventTableModel::kPageSize + 17;
    {
        HistoryDatabase db;
        QCOMPARE(db.open(HistoryPaths::databasePath(dir.path(), QStringLiteral("77")), true),
                 HistoryDatabase::OpenResult::Opened);
        // One transaction for the whole load; otherwise SQLite would commit each insert by itself,
        // which is far slower.
        QVERIFY(db.begin());
        // Entry i is i minutes old, so newest first puts it in row i and the number in its text is
        // its expected row.
        for (int i = 0; i < count; ++i)
            QVERIFY(db.insertEvent(entry(now - i * kMinuteMs, QStringLiteral("alarm_raised"),
                                         QStringLiteral("Авария %1").arg(i))) > 0);
        QVERIFY(db.commit());
    }
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("77"));
    window.show();
    // The view asks for rows once it is laid out on the screen, and the count of rows held below
    // depends on that.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.model()->total(), qint64(count));
    QCOMPARE(window.model()->rowCount(), count);
    // The window opens with the first screen's page read, not the journal.
    QCOMPARE(window.model()->heldRows(), EventTableModel::kPageSize);
    // Scrolled to the end, the view shows the oldest entry at its foot, read from the
    // journal's far end without the pages between.
    window.view()->scrollToBottom();
    QTRY_COMPARE_WITH_TIMEOUT(lastShownRow(window), count - 1, 20000);
    const QModelIndex last = window.model()->index(count - 1, EventTableModel::TextColumn);
    QCOMPARE(last.data().toString(), QStringLiteral("Авария %1").arg(count - 1));
    QVERIFY(!window.view()->visualRect(last).isEmpty());
    QVERIFY(window.view()->viewport()->rect().intersects(window.view()->visualRect(last)));
    // The bound is two pages and 17 rows, so a model that read all the pages on its way to the end
    // would fail.
    QVERIFY(window.model()->heldRows() < count - EventTableModel::kPageSize);
    // Every entry in its place, page after page.
    const QStringList texts = shownTexts(window.model());
    for (int i = 0; i < count; ++i)
        QCOMPARE(texts.at(i), QStringLiteral("Авария %1").arg(i));
}

void TestEventJournal::aJournalLongerThanThePagesHeldShowsEachEntryInItsPlace()
{
    // Ten pages more than the model may hold, and three rows, so reading it through forces pages
    // out of memory.
    const int count = (EventTableModel::kHeldPages + 10) * EventTableModel::kPageSize + 3;
    {
        HistoryDatabase db;
        QCOMPARE(db.open(HistoryPaths::databasePath(dir.path(), QStringLiteral("78")), true),
                 HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.begin());
        for (int i = 0; i < count; ++i)
            QVERIFY(db.insertEvent(entry(now - i * kMinuteMs, QStringLiteral("alarm_raised"),
                                         QStringLiteral("Авария %1").arg(i))) > 0);
        QVERIFY(db.commit());
    }
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("78"));
    const EventTableModel *model = window.model();
    QCOMPARE(model->rowCount(), count);
    // Jumps to the middle, the end and back, then the whole journal in order: each row
    // its own entry, while no more than the pages held stay in memory.
    for (const int row : {count / 2, count - 1, 1, count / 2 - 1, count / 2 + EventTableModel::kPageSize})
        QCOMPARE(model->data(model->index(row, EventTableModel::TextColumn)).toString(),
                 QStringLiteral("Авария %1").arg(row));
    // A walk from top to bottom, which has to read again pages that the jumps brought in and that
    // were dropped since.
    const QStringList texts = shownTexts(model);
    for (int i = 0; i < count; ++i)
        QCOMPARE(texts.at(i), QStringLiteral("Авария %1").arg(i));
    QVERIFY(model->heldRows() <= EventTableModel::kHeldPages * EventTableModel::kPageSize);
    // An entry recorded now comes in at the top; the stored ones keep their places below it.
    HistoryEvent fresh = entry(now + kMinuteMs, QStringLiteral("alarm_raised"), QStringLiteral("Новая авария"));
    {
        HistoryDatabase db;
        QCOMPARE(db.open(HistoryPaths::databasePath(dir.path(), QStringLiteral("78")), true),
                 HistoryDatabase::OpenResult::Opened);
        // The announced entry carries the id the file gave it, as an entry read back from the file
        // would.
        fresh.id = db.insertEvent(fresh);
        QVERIFY(fresh.id > 0);
    }
    window.slotRecorded(QStringLiteral("78"), fresh);
    QCOMPARE(model->rowCount(), count + 1);
    QCOMPARE(model->data(model->index(0, EventTableModel::TextColumn)).toString(), QStringLiteral("Новая авария"));
    // Each stored entry has moved down by one: row 1 shows number 0 and row count shows count - 1.
    // Pages held from before the insertion must not show their old positions.
    for (const int row : {1, count / 2, count})
        QCOMPARE(model->data(model->index(row, EventTableModel::TextColumn)).toString(),
                 QStringLiteral("Авария %1").arg(row - 1));
}

void TestEventJournal::severalControllersAreChosenInTheWindow()
{
    {
        HistoryDatabase db;
        QCOMPARE(db.open(HistoryPaths::databasePath(dir.path(), QStringLiteral("5678")), true),
                 HistoryDatabase::OpenResult::Opened);
        QVERIFY(db.insertEvent(entry(now, QStringLiteral("link_lost"), QStringLiteral("Связь потеряна"))) > 0);
    }
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("5678"));
    // One item for each history file in the folder, 1234 from init() and 5678 from above.
    QCOMPARE(window.controllerBox()->count(), 2);
    QVERIFY(window.controllerBox()->isEnabled());
    QCOMPARE(shownTexts(window.model()), QStringList{QStringLiteral("Связь потеряна")});
    // The item is found by the serial kept as its data, so neither its order nor its wording
    // matters. Selecting it makes the window read the other file.
    window.controllerBox()->setCurrentIndex(window.controllerBox()->findData(QStringLiteral("1234")));
    QCOMPARE(window.serial(), QStringLiteral("1234"));
    QCOMPARE(window.model()->rowCount(), int(std::size(kSeeds)));
    // A serial without a file: the one recorded last is shown.
    window.openHistory(dir.path(), QStringLiteral("0000"));
    // The check leaves open which of the two is taken; it asks for some controller with entries
    // instead of an empty window.
    QVERIFY(!window.serial().isEmpty());
    QVERIFY(window.model()->rowCount() > 0);
}

void TestEventJournal::historyMenuOpensTheJournalOfTheHistoryFolder()
{
    MainWindow main;
    // The first argument is the program's name, as in argv. Recording is off, yet the folder given
    // must still serve for viewing.
    main.startHistory(StartOptions::parse({QStringLiteral("zarion-monitor"), QStringLiteral("--no-history"),
                                           QStringLiteral("--history-dir"), dir.path()}));
    auto *menu = main.findChild<QMenu *>(QStringLiteral("menuHistory"));
    QVERIFY(menu);
    QStringList titles;
    for (QAction *action : main.menuBar()->actions())
        titles << action->text();
    // «История» has to stand directly to the right of «Контроллер» in the menu bar.
    QCOMPARE(titles.indexOf(QStringLiteral("История")), titles.indexOf(QStringLiteral("Контроллер")) + 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Журнал событий..."));
    // No link and no recording: the window reads the folder's file by itself.
    menu->actions().first()->trigger();
    WindowEventJournal *window = main.eventJournal();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->serial(), QStringLiteral("1234"));
    QCOMPARE(window->model()->rowCount(), int(std::size(kSeeds)));
    window->close();
}

void TestEventJournal::fileOfANewerProgramIsSaidNotListedEmpty()
{
    // A folder of its own, so that the unreadable file is the sole one and the window cannot fall
    // back on the file of 1234.
    QTemporaryDir newer;
    makeNewerFile(newer.path(), QStringLiteral("5151"));
    WindowEventJournal window;
    window.openHistory(newer.path(), QStringLiteral("5151"));
    QVERIFY2(window.summary()->text().contains(QStringLiteral("записан более новой версией программы")),
             qPrintable(window.summary()->text()));
}

void TestEventJournal::fileSpoiledUnderTheWindowIsSaidNotListedEmpty()
{
    const QString path = HistoryPaths::databasePath(dir.path(), QStringLiteral("1234"));
    WindowEventJournal window;
    window.openHistory(dir.path(), QStringLiteral("1234"));
    // The file has to be read properly first; otherwise the message below would not prove that the
    // damage was noticed on the refresh.
    QVERIFY2(window.summary()->text().startsWith(QStringLiteral("Событий: ")), qPrintable(window.summary()->text()));
    QVERIFY(HistoryDamage::dropTable(path, "events"));
    // The table is gone while the window still has its earlier rows, so it is the new reading that
    // has to report the failure.
    window.slotRefresh();
    // The message names the file's full path, which tells which controller's history is affected.
    QVERIFY2(window.summary()->text().startsWith(QStringLiteral("Файл истории %1 не читается").arg(path)),
             qPrintable(window.summary()->text()));
}

ZARION_LOCALTIME_TEST_MAIN(TestEventJournal)
#include "tst_eventjournal.moc"
