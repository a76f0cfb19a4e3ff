// The test list below the alarm list: what each entry says, the report of an
// archive that is not XML with its dump file, an unchanged archive left alone,
// the operator's selection kept across archives, archives that arrive while one
// is read, and the windows a click opens.

#include "archive/displaytests.h"
#include "archive/widgetfortest.h"
#include "documents/testtexts.h"
#include "helpers/localtimetestmain.h"
#include "helpers/openwindows.h"
#include "helpers/temporaryworkdir.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// The panel takes its width once, in the constructor, and
// newPanel_showsHeaderAndEmptyFramelessList() expects it as both minimum and maximum.
constexpr int kWidth = 566;
// 5 March 2016 09:07:03 in Moscow.
constexpr qint64 kMarch2016 = 1457158023;

// What a test writes into an archive element; begin is in seconds since the epoch. The list text
// shows begin and endCode but not duration.
struct Entry
{
    qint64 begin;
    int endCode;
    int duration;
};

QByteArray testElement(const Entry &entry)
{
    return "<test><common begin_datetime=\"" + QByteArray::number(entry.begin) + "\" end_code=\""
           + QByteArray::number(entry.endCode) + "\" duration=\"" + QByteArray::number(entry.duration)
           + "\"/><points/></test>";
}

QByteArray archiveOf(const QList<Entry> &entries)
{
    QByteArray tests;
    for (const Entry &entry : entries)
        tests += testElement(entry);
    return "<archive><tests>" + tests + "</tests></archive>";
}

// `count` tests an hour apart, ending in turn with every code.
QList<Entry> hourly(int count, int firstCode = 0)
{
    QList<Entry> entries;
    // hourly(3, 7) gives the codes 7, 8 and 0 and the durations 60, 61 and 62; the remainder keeps
    // the codes within the nine that have a text.
    for (int i = 0; i < count; ++i)
        entries << Entry{kMarch2016 + i * 3600, (firstCode + i) % 9, 60 + i};
    return entries;
}

QStringList listTexts(const DisplayTests &panel)
{
    QStringList texts;
    for (int i = 0; i < panel.listWidget()->count(); ++i)
        texts << panel.listWidget()->item(i)->text();
    return texts;
}

// Expected texts come from testListText() itself, so comparisons with them check which tests are
// listed and in what order. The wording is pinned by listEntry_givesStartInLocalTimeAndEnding(),
// which compares with literals.
QStringList textsOf(const QList<Entry> &entries)
{
    QStringList texts;
    for (const Entry &entry : entries) {
        TestData test;
        test.begin_datetime = QDateTime::fromSecsSinceEpoch(entry.begin, Qt::LocalTime);
        test.end_code = quint16(entry.endCode);
        texts << testListText(test);
    }
    return texts;
}

// An item view gets its mouse events through the viewport, and visualItemRect() is in viewport
// coordinates. The row has to exist and be in view, so callers show the panel and fill it first.
void clickRow(DisplayTests &panel, int row)
{
    QListWidget *list = panel.listWidget();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(row)).center());
}

} // namespace

// Each test builds its own panel and feeds it archives through slotNewTests(), then compares the
// visible list, the parsed testList() and the reported errors. The windows opened by a click have
// no parent and outlive the panel, so they are the one thing a test could leave to the next;
// cleanup() removes them.
class TestDisplayTests : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void newPanel_showsHeaderAndEmptyFramelessList();
    void listEntry_givesStartInLocalTimeAndEnding_data();
    void listEntry_givesStartInLocalTimeAndEnding();
    void endCodeText_namesEachKnownEnding_data();
    void endCodeText_namesEachKnownEnding();
    void unparsableArchive_reportsDumpsAndEmptiesList_data();
    void unparsableArchive_reportsDumpsAndEmptiesList();
    void unwritableDumpFile_isReportedAsNotSaved();
    void archiveWithoutTests_listsNothingAndReportsNothing();
    void secondArchive_replacesFirstCompletely();
    void unchangedArchive_keepsEntriesSelectionAndScroll();
    void changedArchive_keepsSelectionOnSameTest_data();
    void changedArchive_keepsSelectionOnSameTest();
    void archiveArrivingDuringReading_waitsAndOnlyNewestFollows();
    void panelDestroyedDuringReading_stopsWithoutTouchingIt();
    void clickOnSecondOfEqualEntries_opensSecondTestMaximized();
    void clickingSameEntryTwice_opensTwoWindows();
    void closedTestWindow_isDestroyed();
};

// QTest calls this after every test function and every data row, also after a failure.
// changedArchive_keepsSelectionOnSameTest() calls it directly as well, to drop a window in the
// middle of a test.
void TestDisplayTests::cleanup()
{
    qDeleteAll(openTestWindows());
}

void TestDisplayTests::newPanel_showsHeaderAndEmptyFramelessList()
{
    DisplayTests panel(kWidth);
    auto *header = panel.findChild<QLabel *>(QStringLiteral("testsHeader"));
    QVERIFY(header);
    QCOMPARE(header->text(), QStringLiteral("<br><center><table><tr><th><h1>Результаты тестов</h1></th></tr>"
                                            "</table></center><br>"));
    QListWidget *list = panel.findChild<QListWidget *>(QStringLiteral("testsList"));
    QCOMPARE(list, panel.listWidget());
    QCOMPARE(list->count(), 0);
    QCOMPARE(list->frameShape(), QFrame::NoFrame);
    QCOMPARE(panel.minimumWidth(), kWidth);
    QCOMPARE(panel.maximumWidth(), kWidth);
    QCOMPARE(list->maximumWidth(), kWidth);
}

// The clock times hold only when local time is Moscow time: second 0 is 3:0:0 there, and
// 1640984399 is one second before the new year. Second 0 is a real start, not a missing one, and a
// code without a text still leaves the blank after the time.
void TestDisplayTests::listEntry_givesStartInLocalTimeAndEnding_data()
{
    QTest::addColumn<qint64>("begin");
    QTest::addColumn<int>("endCode");
    QTest::addColumn<QString>("text");

    QTest::newRow("numbers without leading zeros") << kMarch2016 << 0 << "5/3/2016 9:7:3 Успех";
    QTest::newRow("last second of a year") << qint64(1640984399) << 6 << "31/12/2021 23:59:59 Таймаут";
    QTest::newRow("second 0 in Moscow time") << qint64(0) << 2 << "1/1/1970 3:0:0 Прерван пользователем";
    QTest::newRow("code 9 leaves the text ending in a blank") << kMarch2016 << 9 << "5/3/2016 9:7:3 ";
    QTest::newRow("largest code likewise") << kMarch2016 << 65535 << "5/3/2016 9:7:3 ";
}

void TestDisplayTests::listEntry_givesStartInLocalTimeAndEnding()
{
    QFETCH(qint64, begin);
    QFETCH(int, endCode);
    QFETCH(QString, text);
    DisplayTests panel(kWidth);
    panel.slotNewTests(archiveOf({Entry{begin, endCode, 0}}));
    QCOMPARE(listTexts(panel), QStringList{text});
    // The parsed record has to give the same text as the list entry, so the two cannot drift
    // apart.
    QCOMPARE(testListText(panel.testList().first()), text);
}

void TestDisplayTests::endCodeText_namesEachKnownEnding_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QStringList texts{"Успех", "Неизвестно", "Прерван пользователем", "Малый разрядный ток",
                            "АБ перешла в заряд", "АБ отключена", "Таймаут",
                            "Ошибка измерения напряжения / тока АБ", "Перегрев"};
    for (int code = 0; code < texts.size(); ++code)
        QTest::addRow("%d", code) << code << texts[code];
    // Code 8 is the last with a name. Codes from 9 to 65535, the quint16 limit, are tried at both
    // ends.
    QTest::newRow("9") << 9 << QString();
    QTest::newRow("65535") << 65535 << QString();
}

void TestDisplayTests::endCodeText_namesEachKnownEnding()
{
    QFETCH(int, code);
    QTEST(endCodeText(quint16(code)), "text");
}

// Line and column count from 1. In the cut document the second line is <tests><test/>, 7 + 7
// characters long, so the error is at column 14. The last row has a well-formed test before the
// fault, and still the list must end up empty: an archive is taken whole or not at all.
void TestDisplayTests::unparsableArchive_reportsDumpsAndEmptiesList_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reason");

    QTest::newRow("empty") << QByteArray() << "No document element found\nстрока ошибки = 1\nстолбец ошибки = 1";
    QTest::newRow("cut after a test")
        << QByteArray("<archive>\n<tests><test/>") << "Start-end tags mismatch\nстрока ошибки = 2\nстолбец ошибки = 14";
    QTest::newRow("a fault in the last test")
        << QByteArray("<archive>\n<tests><test/><test><common end_code=\"1\" end_code=\"2\"/></test></tests></archive>")
        << "Attribute repeated in the same element\nстрока ошибки = 2\nстолбец ошибки = 22";
}

void TestDisplayTests::unparsableArchive_reportsDumpsAndEmptiesList()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, reason);
    TemporaryWorkDir workDir;
    QVERIFY(workDir.isValid());
    DisplayTests panel(kWidth);
    QSignalSpy errors(&panel, &DisplayTests::sigReadDataError);
    QVERIFY(errors.isValid());
    // The list is filled first, since an empty list after the bad document would otherwise prove
    // nothing.
    panel.slotNewTests(archiveOf(hourly(2)));
    QCOMPARE(panel.listWidget()->count(), 2);

    panel.slotNewTests(document);

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("Ошибка разбора."));
    QCOMPARE(errors.first().at(1).toString(),
             QStringLiteral("Ошибка разбора структуры полученных данных.\nТип ошибки = ") + reason
                 + QStringLiteral("\nДанные(\"data_error_read_tests.xml\") приема сохранены на диск в корневом каталог."));
    QFile dump(workDir.filePath(QStringLiteral("data_error_read_tests.xml")));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    // The dump has to match byte for byte. For the empty document this means that an empty file is
    // still created.
    QCOMPARE(dump.readAll(), document);
    QCOMPARE(panel.listWidget()->count(), 0);
    QVERIFY(panel.testList().isEmpty());
}

void TestDisplayTests::unwritableDumpFile_isReportedAsNotSaved()
{
    TemporaryWorkDir workDir;
    QVERIFY(workDir.isValid());
    // A folder in the dump file's place cannot be opened for writing, even by root.
    QVERIFY(QDir(workDir.path()).mkdir(QStringLiteral("data_error_read_tests.xml")));
    DisplayTests panel(kWidth);
    QSignalSpy errors(&panel, &DisplayTests::sigReadDataError);
    QVERIFY(errors.isValid());

    panel.slotNewTests("<archive><tests>");

    QCOMPARE(errors.count(), 1);
    const QString text = errors.first().at(1).toString();
    // The parser's reason in the middle is left unchecked; what matters here is that the ending
    // differs from the one for a saved dump.
    QVERIFY2(text.startsWith(QStringLiteral("Ошибка разбора структуры полученных данных.\nТип ошибки = ")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("\nНе удалось сохранить данные с ошибкой на диск.")), qPrintable(text));
}

void TestDisplayTests::archiveWithoutTests_listsNothingAndReportsNothing()
{
    DisplayTests panel(kWidth);
    QSignalSpy errors(&panel, &DisplayTests::sigReadDataError);
    QVERIFY(errors.isValid());
    // Starts from three entries, so that the empty archive has to clear the list rather than leave
    // it alone.
    panel.slotNewTests(archiveOf(hourly(3)));
    panel.slotNewTests("<archive><tests></tests></archive>");
    QCOMPARE(panel.listWidget()->count(), 0);
    QVERIFY(panel.testList().isEmpty());
    QCOMPARE(errors.count(), 0);
}

void TestDisplayTests::secondArchive_replacesFirstCompletely()
{
    DisplayTests panel(kWidth);
    panel.slotNewTests(archiveOf(hourly(3)));
    const QList<Entry> second{Entry{kMarch2016 + 86400, 5, 10}, Entry{kMarch2016 + 2 * 86400, 1, 20}};
    panel.slotNewTests(archiveOf(second));
    QCOMPARE(listTexts(panel), textsOf(second));
    QCOMPARE(panel.testList().size(), 2);
    // The duration is not part of the list text, so this checks that the stored records were
    // replaced too.
    QCOMPARE(panel.testList().at(1).duration, quint32(20));
}

void TestDisplayTests::unchangedArchive_keepsEntriesSelectionAndScroll()
{
    DisplayTests panel(kWidth);
    panel.resize(kWidth, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QByteArray document = archiveOf(hourly(40));
    panel.slotNewTests(document);
    QListWidget *list = panel.listWidget();
    list->setCurrentRow(25);
    QScrollBar *scroll = list->verticalScrollBar();
    QVERIFY(scroll->maximum() > 10);
    // Scrolling comes after setCurrentRow(), which may itself scroll to the row. The middle
    // differs from both ends, where a reset would go unnoticed.
    scroll->setValue(scroll->maximum() / 2);
    const int scrolled = scroll->value();
    // Rebuilding the list would create new items, so an unchanged pointer shows that the entries
    // were left in place.
    QListWidgetItem *firstItem = list->item(0);

    // The same bytes once more, in an array of their own, as the next poll brings them.
    panel.slotNewTests(QByteArray(document.constData(), document.size()));

    QCOMPARE(list->item(0), firstItem);
    QCOMPARE(list->currentRow(), 25);
    QVERIFY(list->item(25)->isSelected());
    QCOMPARE(scroll->value(), scrolled);
}

// With hours 0, 1, 2 and row 2 selected, the archive 1, 2, 3 has hour 2 at row 1, so the selection
// moves there. Among equal tests the position counts: row 2 of 0, 1, 1, 2 is the second 1, found
// at row 2 of 5, 1, 1. An expected row of -1 means that nothing stays selected.
void TestDisplayTests::changedArchive_keepsSelectionOnSameTest_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<int>("expectedRow");

    // Tests named by their start hour; equal numbers are tests of the same start and ending.
    QTest::newRow("a newer test added at the end") << QList<int>{0, 1, 2} << 1 << QList<int>{0, 1, 2, 3} << 1;
    QTest::newRow("an older test dropped in front") << QList<int>{0, 1, 2} << 2 << QList<int>{1, 2, 3} << 1;
    QTest::newRow("the selected test is gone") << QList<int>{0, 1, 2} << 1 << QList<int>{0, 2, 3} << -1;
    QTest::newRow("the second of two equal tests stays the second")
        << QList<int>{0, 1, 1, 2} << 2 << QList<int>{5, 1, 1} << 2;
}

void TestDisplayTests::changedArchive_keepsSelectionOnSameTest()
{
    QFETCH(QList<int>, before);
    QFETCH(int, selected);
    QFETCH(QList<int>, after);
    QFETCH(int, expectedRow);
    // Start and code both derive from the hour, so equal numbers give entries with the same text.
    auto entries = [](const QList<int> &hours) {
        QList<Entry> list;
        for (int hour : hours)
            list << Entry{kMarch2016 + hour * 3600, hour % 9, 0};
        return list;
    };
    DisplayTests panel(kWidth);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.slotNewTests(archiveOf(entries(before)));
    clickRow(panel, selected);
    cleanup();  // the click opened a window; only the selection matters here

    panel.slotNewTests(archiveOf(entries(after)));

    QCOMPARE(listTexts(panel), textsOf(entries(after)));
    QCOMPARE(panel.listWidget()->selectedItems().size(), expectedRow < 0 ? 0 : 1);
    if (expectedRow >= 0)
        QCOMPARE(panel.listWidget()->currentRow(), expectedRow);
}

// The event loop runs between the tests of an archive; an archive delivered
// then waits for the one being read, and of several waiting only the newest
// is read. The list shows one whole archive at every moment.
void TestDisplayTests::archiveArrivingDuringReading_waitsAndOnlyNewestFollows()
{
    DisplayTests panel(kWidth);
    const QList<Entry> first = hourly(5);
    const QList<Entry> overtaken = hourly(2, 5);
    const QList<Entry> newest = hourly(3, 7);
    QList<QStringList> shown;
    int turn = 0;
    QTimer ticker;
    ticker.setInterval(0);
    // The timer fires whenever the event loop runs, so the deliveries on turns 2 and 3 come in
    // while the outer slotNewTests() is still working. The list is noted before each delivery and
    // therefore shows what the operator would see at that moment.
    connect(&ticker, &QTimer::timeout, &panel, [&] {
        shown << listTexts(panel);
        ++turn;
        if (turn == 2)
            panel.slotNewTests(archiveOf(overtaken));
        else if (turn == 3)
            panel.slotNewTests(archiveOf(newest));
    });
    ticker.start();

    panel.slotNewTests(archiveOf(first));
    ticker.stop();

    // Turn 3 delivers the newest archive, so a further turn shows that reading went on afterwards.
    QVERIFY2(turn > 3, "the event loop ran between the tests");
    QCOMPARE(listTexts(panel), textsOf(newest));
    QVERIFY(!panel.isReading());
    QVERIFY(shown.contains(textsOf(first)));
    // Only an empty list or the whole first archive may be seen during reading: a half-filled list
    // or an entry of the overtaken archive fails here. The three archives differ in their texts,
    // so none passes for another.
    for (const QStringList &texts : qAsConst(shown))
        QVERIFY2(texts.isEmpty() || texts == textsOf(first), qPrintable(texts.join(QLatin1Char(','))));
    QCOMPARE(shown.first(), QStringList());
}

void TestDisplayTests::panelDestroyedDuringReading_stopsWithoutTouchingIt()
{
    auto *panel = new DisplayTests(kWidth);
    QPointer<DisplayTests> watched(panel);
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    // No context object is given. With the panel as context the connection would end with it,
    // later turns would not be counted, and the check for exactly 2 turns could not reveal that
    // reading went on after the deletion.
    connect(&ticker, &QTimer::timeout, [&] {
        ++turns;
        if (turns == 2)
            delete watched.data();
    });
    ticker.start();

    // The panel is deleted inside this call, so its raw pointer must not be used afterwards; only
    // the QPointer is asked.
    panel->slotNewTests(archiveOf(hourly(6)));
    ticker.stop();

    QVERIFY(watched.isNull());
    QCOMPARE(turns, 2);
}

// The two tests differ only in duration, which the list does not show. The window therefore has to
// be chosen by row, and its archiveRow property has to be 1.
void TestDisplayTests::clickOnSecondOfEqualEntries_opensSecondTestMaximized()
{
    DisplayTests panel(kWidth);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Same start, same ending, different tests.
    panel.slotNewTests(archiveOf({Entry{kMarch2016, 0, 100}, Entry{kMarch2016, 0, 200}}));
    QCOMPARE(listTexts(panel).at(0), listTexts(panel).at(1));

    clickRow(panel, 1);

    const QList<WidgetForTest *> windows = openTestWindows();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->property("archiveRow").toInt(), 1);
    QVERIFY(windows.first()->isVisible());
    QVERIFY(windows.first()->windowState() & Qt::WindowMaximized);
    QVERIFY(windows.first()->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!windows.first()->parentWidget());
}

void TestDisplayTests::clickingSameEntryTwice_opensTwoWindows()
{
    DisplayTests panel(kWidth);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.slotNewTests(archiveOf(hourly(3)));

    clickRow(panel, 2);
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // two clicks, not a double click
    clickRow(panel, 2);

    const QList<WidgetForTest *> windows = openTestWindows();
    QCOMPARE(windows.size(), 2);
    QVERIFY(windows.at(0) != windows.at(1));
    for (WidgetForTest *window : windows)
        QCOMPARE(window->property("archiveRow").toInt(), 2);
}

void TestDisplayTests::closedTestWindow_isDestroyed()
{
    DisplayTests panel(kWidth);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.slotNewTests(archiveOf(hourly(2)));
    clickRow(panel, 0);
    QCOMPARE(openTestWindows().size(), 1);
    QPointer<WidgetForTest> window(openTestWindows().first());

    QVERIFY(window->close());

    // A window with WA_DeleteOnClose is deleted later by the event loop, not inside close(), so
    // the check has to wait while events are processed.
    QTRY_VERIFY(window.isNull());
    QVERIFY(openTestWindows().isEmpty());
    // The list outlives its windows and still opens tests.
    clickRow(panel, 1);
    QCOMPARE(openTestWindows().size(), 1);
}

// Supplies the program's main(); the literal clock times above depend on the local time zone it
// runs under.
ZARION_LOCALTIME_TEST_MAIN(TestDisplayTests)

#include "tst_displaytests.moc"
