// Reports to the operator that arrive while boxes are open: the same report is
// counted in its open box instead of opening another, different reports open
// at most three boxes, and what comes beyond them is counted in the oldest.

#include "shell/messagerouter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs one step every few milliseconds, each from a timer of its own: a step
// that opens a box blocks inside the box's event loop (where a timer that is
// still running its slot would not fire again), and the next steps run there,
// while the boxes are open, as reports from the controller thread do.
class StepRunner : public QObject
{
public:
    // Only arms the first timer: no step runs until the caller enters an event loop. Whatever the
    // steps capture by reference must outlive the run.
    explicit StepRunner(QList<std::function<void()>> steps)
        : todo(std::move(steps))
    {
        scheduleNext();
    }
    // Counts steps that have returned, not steps begun. A step still blocked in its box has
    // started but is not done, so this turns true only after the boxes' event loops have ended.
    bool finished() const { return done >= todo.size(); }

private:
    void scheduleNext()
    {
        // The index advances when the timer fires, and the next timer is armed only after that, so
        // at most one is pending and the steps start in list order. With this object as context, a
        // pending timer dies with the runner.
        if (started < todo.size())
            QTimer::singleShot(10, this, [this] { runStep(started++); });
    }
    void runStep(int index)
    {
        // Must come before the step itself. A step that opens a box does not return until the box
        // closes, and the step that presses OK would never be started if it were scheduled
        // afterwards.
        scheduleNext();
        todo.at(index)();
        // Nested steps are counted from the inside out. With one step that opens a box and one
        // that presses OK, the press returns first and makes this 1, then the opening step returns
        // and makes it 2.
        ++done;
    }

    QList<std::function<void()>> todo;
    int started = 0;
    int done = 0;
};

// Looks at the application's visible widgets instead of asking the router, which gives the tests a
// second view to hold against the router's own count. Qt promises no order for top-level widgets,
// so callers that expect several boxes sort the texts.
QList<QMessageBox *> openBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w))
            if (box->isVisible())
                boxes.append(box);
    return boxes;
}

// Boxes have to close from the newest down, because the event loop of an older box can't return
// while a newer one runs inside it. With no modal box open the cast gives null and the press does
// nothing.
void pressOkOnTopBox()
{
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        box->button(QMessageBox::Ok)->click();
}

} // namespace

class TestMessageRouter : public QObject
{
    Q_OBJECT

private slots:
    // The form follows the last digit, except that 11 to 14 in the last two digits take "раз". So
    // 22 gives "раза" but 12 does not, and 112 and 123 show that the rule still looks at the last
    // two digits above a hundred.
    void repeatSentence_usesRussianPlural_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("sentence");
        const QString pattern = QStringLiteral("Повторилось %1 с момента появления сообщения.");
        QTest::newRow("1") << 1 << pattern.arg(QStringLiteral("1 раз"));
        QTest::newRow("2") << 2 << pattern.arg(QStringLiteral("2 раза"));
        QTest::newRow("4") << 4 << pattern.arg(QStringLiteral("4 раза"));
        QTest::newRow("5") << 5 << pattern.arg(QStringLiteral("5 раз"));
        QTest::newRow("11") << 11 << pattern.arg(QStringLiteral("11 раз"));
        QTest::newRow("12") << 12 << pattern.arg(QStringLiteral("12 раз"));
        QTest::newRow("14") << 14 << pattern.arg(QStringLiteral("14 раз"));
        QTest::newRow("21") << 21 << pattern.arg(QStringLiteral("21 раз"));
        QTest::newRow("22") << 22 << pattern.arg(QStringLiteral("22 раза"));
        QTest::newRow("25") << 25 << pattern.arg(QStringLiteral("25 раз"));
        QTest::newRow("111") << 111 << pattern.arg(QStringLiteral("111 раз"));
        QTest::newRow("112") << 112 << pattern.arg(QStringLiteral("112 раз"));
        QTest::newRow("123") << 123 << pattern.arg(QStringLiteral("123 раза"));
    }

    void repeatSentence_usesRussianPlural()
    {
        QFETCH(int, count);
        QTEST(MessageRouter::repeatSentence(count), "sentence");
    }

    // The noun has three forms: 1 and 31 take the singular, 3 takes "сообщения", 7 takes
    // "сообщений". 13 ends in 3 but belongs with 7, as the teens do.
    void unshownSentence_usesRussianPlural_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("sentence");
        const QString pattern = QStringLiteral("Ещё %1 с другим текстом не показано отдельным окном.");
        QTest::newRow("1") << 1 << pattern.arg(QStringLiteral("1 сообщение"));
        QTest::newRow("3") << 3 << pattern.arg(QStringLiteral("3 сообщения"));
        QTest::newRow("7") << 7 << pattern.arg(QStringLiteral("7 сообщений"));
        QTest::newRow("13") << 13 << pattern.arg(QStringLiteral("13 сообщений"));
        QTest::newRow("31") << 31 << pattern.arg(QStringLiteral("31 сообщение"));
    }

    void unshownSentence_usesRussianPlural()
    {
        QFETCH(int, count);
        QTEST(MessageRouter::unshownSentence(count), "sentence");
    }

    // The expected texts must be listed in sorted order, since the test sorts what it saw. Where a
    // box carries both counters, the repeats come before the unshown messages.
    void reports_whileBoxesAreOpen_data()
    {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("boxTexts");
        const QString again = QStringLiteral("\n\nПовторилось %1 с момента появления сообщения.");
        const QString unshown = QStringLiteral("\n\nЕщё %1 с другим текстом не показано отдельным окном.");
        QTest::newRow("one report") << QStringList{"A"} << QStringList{"A"};
        QTest::newRow("the same report three times: one box that counts two repeats")
            << QStringList{"A", "A", "A"} << QStringList{"A" + again.arg("2 раза")};
        QTest::newRow("two reports, each repeated: two boxes, each with its count")
            << QStringList{"A", "B", "A", "B", "B"}
            << QStringList{"A" + again.arg("1 раз"), "B" + again.arg("2 раза")};
        QTest::newRow("three different reports: three boxes") << QStringList{"A", "B", "C"}
                                                              << QStringList{"A", "B", "C"};
        // A, B and C fill the three boxes. D, E and the second D find no room and make 3 unshown
        // messages in A's box, which counts messages and not distinct texts. The last C and A are
        // repeats of open boxes and add 1 to each.
        QTest::newRow("beyond three boxes: counted in the oldest, repeats still counted")
            << QStringList{"A", "B", "C", "D", "E", "D", "C", "A"}
            << QStringList{"A" + again.arg("1 раз") + unshown.arg("3 сообщения"), "B", "C" + again.arg("1 раз")};
    }

    // Each report is made while the boxes of the earlier ones are still open.
    void reports_whileBoxesAreOpen()
    {
        QFETCH(QStringList, reports);
        QFETCH(QStringList, boxTexts);
        QWidget window;
        MessageRouter router(&window);
        QList<std::function<void()>> steps;
        // The report is captured by value because the loop variable is gone by the time the step
        // runs; the router lives until the end of the test.
        for (const QString &report : reports)
            steps.append([&router, report] { router.show(QStringLiteral("Ошибка соединения."), report); });
        QStringList seenTexts;
        int seenOpen = -1;
        // Runs after the last report and before the first OK, the one moment when the boxes hold
        // their final texts and are all still open.
        steps.append([&] {
            seenOpen = router.openBoxes();
            for (QMessageBox *box : openBoxes())
                seenTexts.append(box->text());
        });
        // One press for each box that could be open; when there are fewer boxes, the remaining
        // presses find nothing.
        for (int i = 0; i < MessageRouter::maxOpenBoxes; ++i)
            steps.append(pressOkOnTopBox);
        StepRunner runner(steps);
        QTRY_VERIFY_WITH_TIMEOUT(runner.finished() && openBoxes().isEmpty(), 10000);

        // The first check covers the router's count, the next the boxes really visible on screen.
        QCOMPARE(seenOpen, boxTexts.size());
        seenTexts.sort();
        QCOMPARE(seenTexts, boxTexts);
        // Closing a box has to release its place, or later reports would find the limit used up.
        QCOMPARE(router.openBoxes(), 0);
    }

    void box_isCriticalWithTheReportsTitle()
    {
        QWidget window;
        MessageRouter router(&window);
        QMessageBox *seen = nullptr;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget *parent = nullptr;
        StepRunner runner({[&] { router.show(QStringLiteral("Ошибка разбора."), QStringLiteral("текст")); },
                           [&] {
                               // The properties are copied while the box is open, so the checks
                               // after it closes never touch the box pointer.
                               seen = openBoxes().value(0);
                               title = seen->windowTitle();
                               icon = seen->icon();
                               parent = seen->parentWidget();
                           },
                           pressOkOnTopBox});
        QTRY_VERIFY_WITH_TIMEOUT(runner.finished() && openBoxes().isEmpty(), 10000);
        QCOMPARE(title, QStringLiteral("Ошибка разбора."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(parent, &window);
    }

    // A repeat count belongs to one open box. Once the operator has closed it, the same report
    // starts again with plain text and no counter.
    void closedBox_sameReportAgain_opensAFreshBox()
    {
        QWidget window;
        MessageRouter router(&window);
        QString firstText;
        QString secondText;
        // The second report runs inside the first box's event loop and is counted there. The first
        // OK ends that loop, so the third report meets no open box.
        StepRunner runner({[&] { router.show(QStringLiteral("T"), QStringLiteral("A")); },
                           [&] { router.show(QStringLiteral("T"), QStringLiteral("A")); },
                           [&] { firstText = openBoxes().value(0)->text(); },
                           pressOkOnTopBox,
                           [&] { router.show(QStringLiteral("T"), QStringLiteral("A")); },
                           [&] { secondText = openBoxes().value(0)->text(); },
                           pressOkOnTopBox});
        QTRY_VERIFY_WITH_TIMEOUT(runner.finished() && openBoxes().isEmpty(), 10000);
        QCOMPARE(firstText, QStringLiteral("A\n\nПовторилось 1 раз с момента появления сообщения."));
        QCOMPARE(secondText, QStringLiteral("A"));
    }
};

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so the variable must be set
    // before that. A value already in the environment wins, which lets the boxes be watched on a
    // real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestMessageRouter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messagerouter.moc"
