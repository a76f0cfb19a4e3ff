// The command line of control rooms: --port takes a port at start as if chosen
// in "Выбор...", --poll also starts polling, --help lists both; a port that is
// not there is reported and the window works as usual.

#include "helpers/localtimetestmain.h"
#include "helpers/modalanswerer.h"
#include "helpers/openwindows.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "link/controllersthread.h"
#include "link/portlookup.h"
#include "monitor/display.h"
#include "monitor/displayplot.h"
#include "shell/dialogtypecontrol.h"
#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Filled by collectWarnings. It sits at namespace scope because a Qt message handler is a plain
// function pointer and cannot carry captured state.
QStringList warnings;

// Keeps warnings only. Messages of other types are dropped, and nothing is passed on to the
// handler it replaced, so it should be installed just around the call under test.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
}

} // namespace

// The tests follow a start option along its way: parse() turns words into a StartOptions,
// findPort() turns the wanted port into a listed or real device, and
// MainWindow::applyStartOptions() acts on the result. The first two are checked on plain tables,
// the last one on a real window, once with a running simulator and once with ports and options
// that cannot work.
class TestStartOptions : public QObject
{
    Q_OBJECT

private:
    // A member rather than a local, so it exists before initTestCase runs and outlasts the
    // simulators and windows, which are locals of the test functions.
    PrivateRuntime runtime;

private slots:
    // QtTest skips the remaining test functions when initTestCase fails, so none of them runs
    // without a valid runtime.
    void initTestCase() { QVERIFY(runtime.isValid()); }

    // An error does not empty the other fields: several rows expect an error text together with
    // poll or help set. The caller therefore has to look at the error as well as at the flags.
    void parse_readsTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QStringList() << "" << false << false << "";
        QTest::newRow("port") << QStringList{"--port", "/dev/ttyUSB0"} << "/dev/ttyUSB0" << false << false << "";
        QTest::newRow("port with =") << QStringList{"--port=virma-sim-12"} << "virma-sim-12" << false << false << "";
        QTest::newRow("port and poll") << QStringList{"--poll", "--port", "ttyS0"} << "ttyS0" << true << false << "";
        QTest::newRow("help") << QStringList{"--help"} << "" << false << true << "";
        QTest::newRow("short help") << QStringList{"-h"} << "" << false << true << "";
        // A single dash introduces a cluster of one-letter options, so "-platform" is read letter
        // by letter and the first unknown name is "p". Help is still recognised, and the stray
        // word "offscreen" is not reported.
        QTest::newRow("help among unknown words") << QStringList{"-platform", "offscreen", "--help"} << "" << false
                                                  << true << "Неизвестный параметр командной строки: p.";
        // Two complaints apply here, the unknown option and --poll without a port. Just one text
        // is given, and the unknown option comes first.
        QTest::newRow("unknown option") << QStringList{"--speed", "--poll"} << "" << true << false
                                        << "Неизвестный параметр командной строки: speed.";
        QTest::newRow("port without its path") << QStringList{"--port"} << "" << false << false
                                               << "Не указан путь порта после --port.";
        // poll stays true beside the error. That such a start really does not poll is checked on
        // the window, in the last test.
        QTest::newRow("poll without a port") << QStringList{"--poll"} << "" << true << false
                                             << "Параметр --poll задан без --port: опрос не начат.";
        // A bare path is not taken for a port; it has to follow --port.
        QTest::newRow("a stray word") << QStringList{"/dev/ttyUSB0"} << "" << false << false
                                      << "Лишний параметр командной строки: /dev/ttyUSB0.";
    }

    void parse_readsTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        // parse() expects the whole argument list with the program's name as its first element, so
        // the rows leave the name out and it is added here.
        const StartOptions options = StartOptions::parse(QStringList{QStringLiteral("zarion-monitor")} + arguments);
        QTEST(options.port, "port");
        QTEST(options.poll, "poll");
        QTEST(options.helpRequested, "help");
        QTEST(options.errorText, "error");
    }

    void helpText_namesEveryOptionInRussian()
    {
        const QString help = StartOptions::helpText();
        for (const char *word : {"--port ПОРТ", "--poll", "-h, --help", "Использование:", "Параметры:"})
            QVERIFY2(help.contains(QString::fromUtf8(word)), word);
        // argv holds pointers to writable char, which a string literal does not give. The two byte
        // arrays own the storage and must live as long as argv is used.
        QByteArray program("zarion-monitor");
        QByteArray flag("--help");
        char *argv[] = {program.data(), flag.data()};
        QVERIFY(StartOptions::asksForHelp(2, argv));
        // The same array with a count of one: "--help" is still at index 1, but lies beyond argc
        // and must not be looked at.
        QVERIFY(!StartOptions::asksForHelp(1, argv));
    }

    // Empty expected values stand for a PortInfo without name and location, which is how
    // findPort() says that it found nothing.
    void findPort_byNamePathOrDevice_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("portName");
        QTest::addColumn<QString>("systemLocation");
        QTest::newRow("listed name") << "ttyS7" << "ttyS7" << "/nonexistent/ttyS7";
        // The listed location exists nowhere on disk, so this row passes only if a listed port is
        // matched by its text, without a look at the device.
        QTest::newRow("listed path") << "/nonexistent/ttyS7" << "ttyS7" << "/nonexistent/ttyS7";
        // ttyS8 is in the list, but its last constructor argument is false; being listed is not
        // enough.
        QTest::newRow("listed but not valid") << "ttyS8" << "" << "";
        QTest::newRow("unlisted path that is no device") << "/nonexistent/ttyUSB9" << "" << "";
        // A path outside the list is accepted when it is a character device, and the port's name
        // is then the last part of the path: "/dev/null" gives "null". /dev/null is used because
        // Unix systems have it without any hardware.
        QTest::newRow("unlisted character device") << "/dev/null" << "null" << "/dev/null";
        QTest::newRow("a directory is no port") << "/dev" << "" << "";
        QTest::newRow("nothing asked") << "" << "" << "";
    }

    void findPort_byNamePathOrDevice()
    {
        QFETCH(QString, wanted);
        const QList<PortInfo> listed{
            PortInfo(QStringLiteral("ttyS7"), QStringLiteral("COM"), QStringLiteral("/nonexistent/ttyS7"), true),
            PortInfo(QStringLiteral("ttyS8"), QStringLiteral("COM"), QStringLiteral("/nonexistent/ttyS8"), false)};
        const PortInfo found = findPort(wanted, listed);
        QTEST(found.portName(), "portName");
        QTEST(found.systemLocation(), "systemLocation");
    }

    // The simulator is named by its published name or by its device path; either way
    // the connection dialog later shows its row as the chosen one.
    void portAtStart_isTakenAsIfChosenInTheDialog_data()
    {
        QTest::addColumn<bool>("byDevicePath");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QString>("entries");
        // The strings have one digit for each entry that enabledEntries() reports. Polling and not
        // polling differ in digits three to six: 0111 against 1000.
        QTest::newRow("published name, polling") << false << true << "110111111";
        QTest::newRow("device path, polling") << true << true << "110111111";
        QTest::newRow("published name, no polling") << false << false << "111000111";
    }

    void portAtStart_isTakenAsIfChosenInTheDialog()
    {
        QFETCH(bool, byDevicePath);
        QFETCH(bool, poll);
        SimulatorProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        MainWindow window;
        window.show();
        ControllersThread *thread = window.controllersThread();
        // The spies are attached before the options are applied, as a QSignalSpy counts only what
        // is emitted after its construction.
        QSignalSpy portGiven(thread, &ControllersThread::sigWindowSetSerialPort);
        QSignalSpy started(thread, &ControllersThread::sigStartCircleTalk);
        QSignalSpy states(thread, &ControllersThread::sigDisplay);
        StartOptions options;
        // The published name is made of the simulator's process id, so it can be built only after
        // start() has succeeded.
        options.port = byDevicePath ? sim.portPath() : QStringLiteral("virma-sim-%1").arg(sim.pid());
        options.poll = poll;
        window.applyStartOptions(options);
        // Checked without waiting: the port must have been handed over by the time
        // applyStartOptions() returns.
        QCOMPARE(portGiven.count(), 1);
        if (poll) {
            // QSignalSpy::wait() returns true only for a signal that arrives while it waits, so
            // the start of polling has to come later, through the event loop.
            QVERIFY(started.wait(5000));
            // Two samples show that polling goes on after its first answer.
            QTRY_VERIFY_WITH_TIMEOUT(window.findChild<DisplayPlot *>()->sampleTimes().size() >= 2, 10000);
        } else {
            // A signal that must not come cannot be waited for, so the event loop runs for 600 ms
            // and the counts are read afterwards.
            QTest::qWait(600);
            QCOMPARE(started.count(), 0);
            QCOMPARE(states.count(), 0);
        }
        QTEST(enabledEntries(window), "entries");

        // The dialog opens on the simulator's row and hands nothing new to the thread.
        ModalAnswerer answerer;
        QString shownRow;
        // Armed before the action is triggered, because the modal dialog has to be answered while
        // trigger() is still running. The row is copied out here, as the dialog may be gone
        // afterwards.
        answerer.answerNext([&shownRow](QWidget *modal) {
            shownRow = modal->findChild<QComboBox *>(QStringLiteral("portsBox"))->currentText();
            modal->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        });
        window.findChild<QAction *>(QStringLiteral("actionSelect"))->trigger();
        QVERIFY(answerer.answered());
        QCOMPARE(shownRow, QStringLiteral("Имитатор ВИРМА-В virma-sim-%1").arg(sim.pid()));
        // Still one: pressing OK on the port already in use does not hand it over a second time.
        QCOMPARE(portGiven.count(), 1);
        // The thread is shut down first, while the simulator at the other end of the port is still
        // running.
        thread->shutdown();
        sim.stop();
    }

    void portAtStart_thatIsNotThere_isReportedAndTheWindowWorks_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing device") << QStringList{"--port", "/dev/ttyUSB-none"}
                                        << "Порт «/dev/ttyUSB-none», указанный при запуске, не найден.\n"
                                           "Выберите порт: «Контроллер» → «Выбор...».";
        // The number is above the largest process id Linux can give out, so no running simulator
        // can have this name.
        QTest::newRow("simulator that is gone") << QStringList{"--port", "virma-sim-999999999"}
                                                << "Порт «virma-sim-999999999», указанный при запуске, не найден.\n"
                                                   "Выберите порт: «Контроллер» → «Выбор...».";
        // An abbreviation is not completed: "--pol" is an unknown option, not --poll.
        QTest::newRow("unknown option") << QStringList{"--pol"} << "Неизвестный параметр командной строки: pol.";
        QTest::newRow("polling without a port") << QStringList{"--poll"}
                                                << "Параметр --poll задан без --port: опрос не начат.";
    }

    void portAtStart_thatIsNotThere_isReportedAndTheWindowWorks()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, text);
        MainWindow window;
        window.show();
        QSignalSpy portGiven(window.controllersThread(), &ControllersThread::sigWindowSetSerialPort);
        QSignalSpy started(window.controllersThread(), &ControllersThread::sigStartCircleTalk);
        warnings.clear();
        // The handler is in place only during applyStartOptions() and the previous one is put back
        // at once. The warning must therefore be logged within that call, not later together with
        // the box.
        QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        window.applyStartOptions(StartOptions::parse(QStringList{QStringLiteral("zarion-monitor")} + arguments));
        qInstallMessageHandler(previous);
        // Armed only after applyStartOptions() has returned, so the box must be opened later from
        // the event loop. A modal box opened inside the call would find nobody to answer it.
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), 5000);
        QCOMPARE(answerer.title(), QStringLiteral("Параметры запуска."));
        QCOMPARE(answerer.text(), text);
        QCOMPARE(answerer.icon(), QMessageBox::Critical);
        // Exactly one warning, with the same text as the box, so the log tells what the operator
        // saw.
        QCOMPARE(warnings, QStringList{text});
        QCOMPARE(portGiven.count(), 0);
        QCOMPARE(started.count(), 0);
        QVERIFY(window.isVisible());
        QCOMPARE(enabledEntries(window), QStringLiteral("110000001"));
    }
};

ZARION_LOCALTIME_TEST_MAIN(TestStartOptions)

#include "tst_startoptions.moc"
