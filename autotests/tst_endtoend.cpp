// The program polling the simulated controller end to end: the real main window,
// connection dialog, communication thread and worker, over real pseudo-terminals.

#include "helpers/screenshot.h"
#include "helpers/localtimetestmain.h"
#include "helpers/modalanswerer.h"
#include "helpers/monitoronsimulator.h"
#include "helpers/shortlinktimings.h"
#include "helpers/simulatorprocess.h"

#include "link/controllersthread.h"
#include "link/portinfo.h"
#include "monitor/displayshema.h"
#include "shell/dialogtypecontrol.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>


// Drives the program's real window against a simulated controller and judges an exchange from both
// ends: by signals and texts in the program, and by the number of requests of a given command in
// the simulator's log. init() builds a new plant for each test through startPlant(), and cleanup()
// deletes it. A test hands the program a port before it starts polling, usually through the
// dialog. To prove that something was not sent, it calls passLinkCheck() first and counts
// afterwards, because the log trails behind the program's calls.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private:
    MainWindow *window = nullptr;
    ControllersThread *thread = nullptr;
    DialogTypeControl *dialog = nullptr;
    // The one object deleted here. The other four pointers are taken from it and must not be used
    // once it has been deleted or replaced.
    MonitorOnSimulator *plant = nullptr;
    SimulatorProcess *sim = nullptr;

    // Found by object name, so renaming the label in the dialog breaks these tests at run time and
    // not at compile time.
    QLabel *statusLabel() const { return dialog->findChild<QLabel *>(QStringLiteral("statusLabel")); }

    // A link check goes through the communication thread and the worker like every
    // request, one at a time: once its answer is back and logged by the simulator,
    // whatever the program would have sent before it is in the simulator's log too.
    void passLinkCheck()
    {
        // The spy exists before the request goes out, so a quick answer is not missed.
        QSignalSpy checked(thread, &ControllersThread::sigConnectCheak);
        const int before = requestsInLog(*sim, 1);
        thread->slotCheakSerialPort();
        // A failed check in a helper returns from the helper alone: the failure is recorded, but
        // the calling test goes on.
        QVERIFY(checked.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(*sim, 1) > before, 30000);
    }

    // The main window on a simulator of its own, waiting on the line this long.
    void startPlant(const LinkTimings &timings)
    {
        // Deleting a null pointer does nothing, so the call from init() works too. A test may call
        // startPlant() again to replace the plant init() made with one on other timings.
        delete plant;
        plant = new MonitorOnSimulator;
        plant->setLinkTimings(timings);
        QVERIFY2(plant->start(), qPrintable(plant->errorString()));
        sim = &plant->simulator();
        window = plant->window();
        thread = plant->thread();
        dialog = window->findChild<DialogTypeControl *>();
        QVERIFY(dialog);
    }

private slots:
    void init()
    {
        startPlant(LinkTimings());
    }

    void cleanup()
    {
        delete plant;
        // Without this the next startPlant() would delete the same plant a second time.
        plant = nullptr;
    }

    void dialog_choosesTheSimulatorAndTheLinkCheckPasses()
    {
        QSignalSpy portGiven(thread, &ControllersThread::sigWindowSetSerialPort);
        plant->chooseSimulatorInDialog();
        QVERIFY(portGiven.count() >= 1);
        QVERIFY(plant->action("actionStartPoll")->isEnabled());
        QVERIFY(plant->action("actionSettings")->isEnabled());
        QVERIFY(plant->action("actionUpdate")->isEnabled());
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("portsBox"))->currentText(), plant->simulatorRow());
        QCOMPARE(statusLabel()->text(), QStringLiteral("Не проверен порт, проверить ->"));

        dialog->findChild<QPushButton *>(QStringLiteral("checkButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(statusLabel()->text(), QStringLiteral("Связь удачна, можно работать"), 30000);
        // One request after one click: choosing the port in the dialog did not send a check by
        // itself.
        QCOMPARE(requestsInLog(*sim, 1), 1);

        // Opening the dialog again keeps the row and the text and sends nothing.
        const int handedOver = portGiven.count();
        QSignalSpy checks(thread, &ControllersThread::sigConnectCheak);
        plant->chooseSimulatorInDialog();
        QCOMPARE(portGiven.count(), handedOver);
        QCOMPARE(statusLabel()->text(), QStringLiteral("Связь удачна, можно работать"));
        // Brings anything the reopened dialog might have sent into the log. The two requests
        // counted below are the click and this check; a check made by the dialog would be a third.
        passLinkCheck();
        QCOMPARE(checks.count(), 1);
        QCOMPARE(requestsInLog(*sim, 1), 2);
    }

    // Two attempts of five one-second waits: about ten seconds. The one case that waits
    // a silent controller out at the controller's own timings, end to end.
    void silentController_linkCheckSaysTimeout()
    {
        plant->chooseSimulatorInDialog();
        // The silence is set before the click, so the very first attempt already goes unanswered.
        QVERIFY(sim->commandOk(QStringLiteral("fault silence on")));
        QElapsedTimer clock;
        clock.start();
        dialog->findChild<QPushButton *>(QStringLiteral("checkButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(statusLabel()->text(), QStringLiteral("Превышено время ожидания ответа."), 15000);
        const LinkTimings real;
        QCOMPARE(real.waitMs, 1000);
        QCOMPARE(real.waitsPerPhase, 5);
        // 2 × 5 × 1000 ms less five per cent is 9500 ms, which leaves room for coarse timers.
        // Together with the 15 s limit above it shows that both attempts were waited out and no
        // third one was made.
        QVERIFY2(clock.elapsed() >= 2 * real.waitsPerPhase * real.waitMs * 95 / 100, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("checkButton"))->isEnabled());
    }

    void polling_bringsLiveStateAndArchive_andStopsOnRequest()
    {
        plant->chooseSimulatorInDialog();
        // Both spies are set before polling starts, since the counts below are measured from its
        // beginning.
        QSignalSpy display(thread, &ControllersThread::sigDisplay);
        QSignalSpy tests(thread, &ControllersThread::sigTests);
        QElapsedTimer clock;
        clock.start();
        plant->startPolling();
        QVERIFY(!plant->action("actionStartPoll")->isEnabled());
        QVERIFY(plant->action("actionStopPoll")->isEnabled() && plant->action("actionEqualizingStart")->isEnabled());

        QVERIFY(tests.wait(30000));
        const qint64 archiveAfter = clock.elapsed();
        // The first archive answer must not come sooner than 3 s after the start.
        QVERIFY2(archiveAfter >= 3000, qPrintable(QString::number(archiveAfter)));
        QVERIFY(tests.at(0).at(0).toByteArray().contains("<"));
        // About one live state every 300 ms plus the exchange: at least 7 in the first 3 s.
        QVERIFY2(display.count() >= 7, qPrintable(QString::number(display.count())));
        // A 300 ms pause alone allows ten states in 3 s, and one more fits at the very start. A
        // higher count would mean polling without the pause.
        QVERIFY(display.count() <= 11);
        QVERIFY(display.last().at(0).toByteArray().contains("values"));

        QSignalSpy stopped(thread, &ControllersThread::sigStopCircleTalk);
        plant->action("actionStopPoll")->trigger();
        QVERIFY(stopped.wait(30000));
        // Lets a poll that was already on its way reach the log before the count is taken. The
        // second check then gives a poll sent after the stop the chance to show up.
        passLinkCheck();
        const int polls = requestsInLog(*sim, 4) + requestsInLog(*sim, 5);
        passLinkCheck();
        QCOMPARE(requestsInLog(*sim, 4) + requestsInLog(*sim, 5), polls);
        QVERIFY(plant->action("actionStartPoll")->isEnabled());
        QVERIFY(!plant->action("actionStopPoll")->isEnabled() && !plant->action("actionEqualizingStop")->isEnabled());
    }

    void wrongCrcOnAPoll_isReportedAndPollingGoesOn()
    {
        plant->chooseSimulatorInDialog();
        plant->startPolling();
        QSignalSpy display(thread, &ControllersThread::sigDisplay);
        // One good state first, so the fault strikes polling that is known to work.
        QVERIFY(display.wait(30000));
        // Armed before the fault, because the error box is modal and waits for its button.
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Ok);
        // "once" spoils a single answer, so the polls after it can succeed and three more states
        // are a fair demand.
        QVERIFY(sim->commandOk(QStringLiteral("fault crc once cmd 4")));
        QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), 30000);
        QCOMPARE(answerer.title(), QStringLiteral("Ошибка соединения."));
        QCOMPARE(answerer.text(), QStringLiteral("Контрольная сумма не верна.\nДанные(\"data_error_send.xml\") "
                                                 "отправки сохранены на диске в корневом каталоге."));
        QVERIFY(QFile::exists(QStringLiteral("data_error_send.xml")));
        const int before = display.count();
        QTRY_VERIFY_WITH_TIMEOUT(display.count() >= before + 3, 30000);
        QVERIFY(thread->isTalking());
    }

    void equalizingAndTestCommands_goOutOnlyWhilePolling()
    {
        plant->chooseSimulatorInDialog();
        // The slots are called directly, past the menu, so the refusal to send while not polling
        // is shown for the communication thread itself.
        thread->slotEqualizingChargeStart();
        thread->slotTestStart();
        passLinkCheck();
        QCOMPARE(requestsInLog(*sim, 11) + requestsInLog(*sim, 8), 0);

        plant->startPolling();
        QSignalSpy acknowledged(thread, &ControllersThread::sigEqualizingChargeStart);
        plant->action("actionEqualizingStart")->trigger();
        QVERIFY(acknowledged.wait(30000));
        QCOMPARE(requestsInLog(*sim, 11), 1);
        QSignalSpy display(thread, &ControllersThread::sigDisplay);
        // The acknowledgement tells that the command was taken. The live state has to follow it
        // with battery mode 5, the equalizing charge.
        QTRY_VERIFY_WITH_TIMEOUT(!display.isEmpty() && display.last().at(0).toByteArray().contains("currentMode=\"5\""),
                                 5000);
        plant->action("actionEqualizingStop")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(requestsInLog(*sim, 12), 1, 30000);
    }

    void startButtonOnTheDiagram_startsATestShownAsRunning()
    {
        // The offscreen screen is small; show the window as on an operator's desktop.
        window->setWindowState(Qt::WindowNoState);
        window->resize(1600, 900);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        plant->chooseSimulatorInDialog();
        plant->startPolling();
        auto *shema = window->findChild<DisplayShema *>();
        QTRY_VERIFY_WITH_TIMEOUT(shema->hasValues(), 30000);
        QCOMPARE(int(shema->shownValues().status), 1);
        QTest::qWait(3500);
        saveScreenshot(*window, QStringLiteral("main-window-rest.png"));

        // The button's area is in the coordinates of the design, while a click needs widget
        // pixels. A centre at x = 100 with a factor of 1.5 is pressed at 150.
        const QRectF start = shema->geometryInDesign().startArea;
        const QPoint press(int(start.center().x() * shema->scaleFactors().x()),
                           int(start.center().y() * shema->scaleFactors().y()));
        QTest::mouseClick(shema, Qt::LeftButton, Qt::NoModifier, press);
        QTRY_COMPARE_WITH_TIMEOUT(requestsInLog(*sim, 8), 1, 30000);
        // Status goes from 1 at rest to 2 for a running test. The current then has to be negative,
        // as the battery is discharging.
        QTRY_COMPARE_WITH_TIMEOUT(int(shema->shownValues().status), 2, 30000);
        QVERIFY(shema->shownValues().current.toDouble() < 0);
        QTest::qWait(5000);
        saveScreenshot(*window, QStringLiteral("main-window-test.png"));
    }

    // The controller goes away in the middle of an answer while the line stays: six
    // attempts of five waits (short ones here), then the report and the stopped menu.
    void vanishingController_givesOtherErrorAfterTheRetries()
    {
        // Replaces the plant from init(), whose full waits would make six attempts of five waits
        // last about thirty seconds.
        startPlant(shortLinkTimings());
        QTemporaryDir lineDir;
        const QString programSide = lineDir.filePath(QStringLiteral("program"));
        const QString controllerSide = lineDir.filePath(QStringLiteral("controller"));
        QProcess socat;
        // socat joins two pseudo-terminals, the program on one and a second simulator on the
        // other. It keeps the program's end open after that simulator has exited.
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + programSide,
                                              QStringLiteral("pty,raw,echo=0,link=") + controllerSide});
        if (!socat.waitForStarted(3000))
            QSKIP("socat is not installed");
        // The links appear some time after socat has started, and both ends need them in order to
        // open the line.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(programSide) && QFile::exists(controllerSide), 30000);
        SimulatorProcess lineSim;
        QVERIFY2(lineSim.start({QStringLiteral("--port"), controllerSide}), qPrintable(lineSim.errorString()));

        // This line is handed straight to the thread; the simulator of the plant itself is left
        // unused.
        thread->slotSetSerialPort(PortInfo(QStringLiteral("program"), QStringLiteral("socat"), programSide, true));
        QSignalSpy display(thread, &ControllersThread::sigDisplay);
        QSignalSpy stopped(thread, &ControllersThread::sigStopCircleTalk);
        plant->startPolling();
        QVERIFY(display.wait(30000));
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Ok);
        // Written to the process without waiting for a reply, since this simulator is meant to
        // exit.
        lineSim.process().write("fault vanish cmd 4\n");
        QVERIFY(lineSim.waitForExit(5000));
        QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), 45000);
        QCOMPARE(answerer.title(), QStringLiteral("Ошибка соединения."));
        QVERIFY(answerer.text().startsWith(QStringLiteral("Другая ошибка.\n")));
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 30000);
        QVERIFY(plant->action("actionStartPoll")->isEnabled());
        QVERIFY(!plant->action("actionStopPoll")->isEnabled());
        // The dialog's label names the timeout, while the box reports the same failure as another
        // error.
        QCOMPARE(statusLabel()->text(), QStringLiteral("Превышено время ожидания ответа."));
        socat.terminate();
        socat.waitForFinished(3000);
    }
};

ZARION_LOCALTIME_TEST_MAIN(TestEndToEnd)

#include "tst_endtoend.moc"
