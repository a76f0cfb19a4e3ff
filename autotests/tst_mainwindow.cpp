/*
 * Drives a real MainWindow through its actions, its close event and the signals and slots of its
 * ControllersThread, then checks what the user would see: texts, enabled entries, message boxes
 * and visibility. Tests that open a box tell a ModalAnswerer which button to press first and read
 * the box's title, text and icon from it afterwards. The last test also puts a scripted peer
 * behind a published port, so that the window is closed in the middle of an exchange. Each test
 * builds its own window, and with it a controllers thread; only the list of captured Qt messages
 * is shared.
 */
#include "helpers/modalanswerer.h"
#include "helpers/openwindows.h"
#include "helpers/publishedports.h"
#include "helpers/scriptedpeer.h"

#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "shell/dialogtypecontrol.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Kept at namespace scope because a Qt message handler is a plain function pointer and cannot
// carry a list of its own.
QStringList messages;

void collectMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    messages.append(message);
}

// Texts come in menu order and a separator would add an empty string, so comparing with a literal
// list pins order, wording and the absence of separators together.
QStringList entryTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->text());
    return texts;
}

} // namespace

// The frame of the program: title, menus, their enabling, the boxes and the close.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. Qt needs the explicit call when resources are linked in
    // from a static library, where their self-registration can be dropped.
    void initTestCase() { Q_INIT_RESOURCE(resources); }

    void window_hasTitleMenusAndEntriesInOrder()
    {
        MainWindow window;
        // The version is joined at compile time, which works only while ZARION_VERSION expands to
        // a string literal.
        QCOMPARE(window.windowTitle(), QStringLiteral("Зарион-Монитор II " ZARION_VERSION));
        QVERIFY(!window.windowIcon().isNull());
        const QList<QMenu *> menus = {window.findChild<QMenu *>(QStringLiteral("menuFile")),
                                      window.findChild<QMenu *>(QStringLiteral("menuController")),
                                      window.findChild<QMenu *>(QStringLiteral("menuHelp"))};
        QStringList titles;
        for (QAction *action : window.menuBar()->actions())
            titles.append(action->text());
        // The menu bar has five titles, though only three menus are looked up by object name
        // above.
        QCOMPARE(titles, (QStringList{QStringLiteral("Файл"), QStringLiteral("Контроллер"), QStringLiteral("История"),
                                      QStringLiteral("Состояние аккумуляторной батареи..."), QStringLiteral("Справка")}));
        QCOMPARE(entryTexts(menus.at(0)), QStringList{QStringLiteral("Выход")});
        QCOMPARE(entryTexts(menus.at(1)),
                 (QStringList{QStringLiteral("Выбор..."), QStringLiteral("Начать опрос"),
                              QStringLiteral("Закончить опрос"), QStringLiteral("Прочитать архив"),
                              QStringLiteral("Запуск выравнивающего заряда"),
                              QStringLiteral("Остановить выравнивающий заряд"), QStringLiteral("Настройки..."),
                              QStringLiteral("Обновить прошивку...")}));
        QCOMPARE(entryTexts(menus.at(2)),
                 (QStringList{QStringLiteral("Руководство оператора"), QStringLiteral("О программе...")}));
        QVERIFY(window.controllersThread()->isRunning());
    }

    // Each row replays link events on a new window and gives one digit per entry, 1 for enabled.
    // With "port" the string is 111000111; a following "start" clears the third digit and sets the
    // fourth to sixth, giving 110111111.
    void menuStates_followTheLink_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("expected");
        // Entries: Выход, Выбор, Начать, Закончить, ВЗ пуск, ВЗ стоп, Настройки, Прошивка, О программе.
        QTest::newRow("at start only exit, choice and about") << QStringList() << QStringLiteral("110000001");
        QTest::newRow("a port enables poll, settings, firmware") << QStringList{QStringLiteral("port")}
                                                                 << QStringLiteral("111000111");
        QTest::newRow("a port chosen twice changes nothing")
            << QStringList{QStringLiteral("port"), QStringLiteral("port")} << QStringLiteral("111000111");
        QTest::newRow("polling enables stop and equalizing")
            << QStringList{QStringLiteral("port"), QStringLiteral("start")} << QStringLiteral("110111111");
        QTest::newRow("every stop enables the start again")
            << QStringList{QStringLiteral("port"), QStringLiteral("start"), QStringLiteral("stop")}
            << QStringLiteral("111000111");
    }

    void menuStates_followTheLink()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, expected);
        MainWindow window;
        ControllersThread *thread = window.controllersThread();
        // The events are raised on the thread object from the test itself, so no device is needed.
        // A word other than "port" or "start" counts as a stop, so a misspelt event would not be
        // reported.
        for (const QString &event : events) {
            if (event == QLatin1String("port"))
                emit thread->sigWindowSetSerialPort();
            else if (event == QLatin1String("start"))
                thread->slotWorkerStartCircleTalk();
            else
                thread->slotWorkerStopCircleTalk();
        }
        QCOMPARE(enabledEntries(window), expected);
    }

    void aboutBox_showsNameVersionAndMaker()
    {
        MainWindow window;
        ModalAnswerer answerer;
        // Arranged before the trigger, because a modal box gives control back only once it has
        // been closed.
        answerer.pressNext(QMessageBox::Ok);
        window.findChild<QAction *>(QStringLiteral("actionAbout"))->trigger();
        QVERIFY(answerer.answered());
        QCOMPARE(answerer.title(), QStringLiteral("О программе."));
        QCOMPARE(answerer.icon(), QMessageBox::NoIcon);
        QVERIFY(answerer.text().startsWith(QStringLiteral("<h1 align=\"center\">Зарион-Монитор II </h1>Версия: " ZARION_VERSION "<br>")));
        QVERIFY(answerer.text().contains(QStringLiteral(">«Ольмарит»</a>")));
    }

    void getText_showsACriticalBox()
    {
        MainWindow window;
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Ok);
        // The signal's first argument must become the box's title and the second its text.
        emit window.controllersThread()->sigErrorConnect(QStringLiteral("Ошибка соединения."), QStringLiteral("Другая ошибка."));
        QVERIFY(answerer.answered());
        QCOMPARE(answerer.title(), QStringLiteral("Ошибка соединения."));
        QCOMPARE(answerer.text(), QStringLiteral("Другая ошибка."));
        QCOMPARE(answerer.icon(), QMessageBox::Critical);
    }

    void closeQuestion_data()
    {
        // The button travels as an int, which QVariant holds without any registration, and is cast
        // back when handed to the answerer.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("no keeps the program") << int(QMessageBox::No) << false;
        QTest::newRow("yes ends it") << int(QMessageBox::Yes) << true;
    }

    void closeQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        MainWindow window;
        window.show();
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::StandardButton(answer));
        // QWidget::close() returns whether the close event was accepted, so "No" must give false
        // and leave the window visible with its thread unfinished. After "Yes" the thread must
        // already have finished when close() returns.
        QCOMPARE(window.close(), closes);
        QCOMPARE(answerer.title(), QStringLiteral("Закрытие..."));
        QCOMPARE(answerer.text(), QStringLiteral("Закрыть приложение?"));
        QCOMPARE(window.controllersThread()->isFinished(), closes);
        QCOMPARE(window.isVisible(), !closes);
    }

    void closingWhileAnExchangeWaits_endsPromptly()
    {
        PublishedPorts published;
        ScriptedPeer silent;
        // An empty reply to every request leaves the program waiting for an answer, which is the
        // state the close has to interrupt.
        silent.setResponder([](const ScriptedPeer::Request &, int) { return QByteArray(); });
        const QString portName = published.publish(silent.slavePath(), QStringLiteral("silent"));

        messages.clear();
        // Until the previous handler is put back, Qt's messages go to the list instead of the test
        // log.
        QtMessageHandler previous = qInstallMessageHandler(collectMessages);
        QElapsedTimer clock;
        {
            // Allocated on the heap so that its destruction can be placed inside the timed stretch
            // and while messages are still being collected.
            auto *window = new MainWindow;
            window->show();
            auto *dialog = window->findChild<DialogTypeControl *>();
            // The port was published only moments ago, so the list is refreshed before its entry
            // is searched for; findText() gives -1 for an absent entry.
            dialog->slotUpdateListPorts();
            auto *ports = dialog->findChild<QComboBox *>(QStringLiteral("portsBox"));
            dialog->slotUpdatePort(ports->findText(QStringLiteral("Имитатор ВИРМА-В ") + portName));
            window->findChild<QAction *>(QStringLiteral("actionStartPoll"))->trigger();
            // Waits until the peer has received the link check. Closing earlier could miss the
            // exchange and prove nothing about interrupting it.
            QTRY_COMPARE_WITH_TIMEOUT(silent.count(CheckLink), 1, 3000);
            ModalAnswerer answerer;
            answerer.pressNext(QMessageBox::Yes);
            clock.start();
            QVERIFY(window->close());
            QVERIFY(window->controllersThread()->isFinished());
            delete window;
        }
        // Read after the delete, so the 1500 ms limit covers the answered question, the end of the
        // thread and the window's destructor.
        const qint64 closingMs = clock.elapsed();
        qInstallMessageHandler(previous);
        QVERIFY2(closingMs < 1500, qPrintable(QString::number(closingMs)));
        // QThread prints this phrase when its object is destroyed while still running; on failure
        // all the collected messages are shown.
        QVERIFY2(messages.filter(QStringLiteral("Destroyed while thread")).isEmpty(), qPrintable(messages.join('\n')));
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates here; the guiless variant would not do.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
