// Firmware update end to end: the real main window, its "Обновить прошивку..." entry and
// dialog, the communication thread and worker, over a real pseudo-terminal to virma-sim.

#include "helpers/firmwareimage.h"
#include "helpers/modalanswerer.h"
#include "helpers/monitoronsimulator.h"
#include "helpers/screenshot.h"
#include "helpers/shortlinktimings.h"
#include "helpers/simulatorprocess.h"
#include "helpers/updatedialogview.h"

#include "link/controllersthread.h"
#include "link/portinfo.h"
#include "shell/mainwindow.h"
#include "update/dialogupdatecontrol.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// A fixed seed: a failing run sends the same images again.
constexpr quint32 kImageSeed = 2024;

int firmwareRequests(const SimulatorProcess &sim)
{
    return requestsInLog(sim, 7);
}

} // namespace

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private:
    MonitorOnSimulator *plant = nullptr;
    MainWindow *window = nullptr;
    ControllersThread *thread = nullptr;
    DialogUpdateControl *dialog = nullptr;
    SimulatorProcess *sim = nullptr;
    UpdateDialogView view;

    // The simulator with these arguments, the program's main window, and the simulator's
    // port given to the program as the connection dialog gives it.
    void start(const QStringList &simulatorArguments = QStringList(), const LinkTimings &timings = LinkTimings())
    {
        plant = new MonitorOnSimulator;
        plant->setLinkTimings(timings);
        QVERIFY2(plant->start(simulatorArguments), qPrintable(plant->errorString()));
        sim = &plant->simulator();
        window = plant->window();
        thread = plant->thread();
        dialog = window->findChild<DialogUpdateControl *>(QStringLiteral("updateDialog"));
        QVERIFY(dialog);
        view.setDialog(dialog);
        QAction *update = plant->action("actionUpdate");
        QVERIFY(!update->isEnabled());
        plant->giveSimulatorPort();
        QTRY_VERIFY_WITH_TIMEOUT(update->isEnabled(), 60000);
    }

    QString writeImage(const QString &name, const QByteArray &image) const
    {
        return writeImageFile(plant->workFilePath(name), image);
    }

    // Opens "Обновить прошивку..." as the operator does and runs the steps while the dialog
    // is up; the dialog is closed at the end whatever the steps did, so nothing hangs on it.
    void withDialog(const std::function<void()> &steps)
    {
        ModalAnswerer opener;
        bool opened = false;
        opener.answerNext([&](QWidget *modal) {
            const auto closeAtEnd = qScopeGuard([modal] {
                if (modal->isVisible())
                    modal->close();
            });
            opened = modal == dialog;
            if (opened)
                steps();
        });
        plant->action("actionUpdate")->trigger();
        QVERIFY(opened);
        QCOMPARE(opener.title(), QStringLiteral("Обновление контроллера"));
    }

    // Chooses the file and presses "Обновить"; the box that ends the upload is answered
    // "Ок" by the result answerer, which leaves the dialog itself alone.
    void chooseAndUpdate(const QString &path, ModalAnswerer &result)
    {
        view.choose(path);
        result.passOver(dialog);
        result.pressNext(QMessageBox::Ok);
        view.updateButton()->click();
    }

    // No further box comes within this time: the upload's end was reported once only.
    void expectNoSecondBox(int waitMs)
    {
        ModalAnswerer another;
        another.pressNext(QMessageBox::Ok);
        QTest::qWait(waitMs);
        QVERIFY2(!another.answered(), qPrintable(another.title() + QLatin1Char(' ') + another.text()));
    }

private slots:
    void cleanup()
    {
        delete plant;
        plant = nullptr;
        window = nullptr;
        thread = nullptr;
        dialog = nullptr;
        sim = nullptr;
    }

    // 1 MiB at 400 000 bytes a second: about three seconds on the line while the monitor
    // polls, then 1.5 s until the controller answers.
    void oneMebibyteImage_arrivesWhole_andTheDialogFollowsTheUpload()
    {
        start({QStringLiteral("--line-speed"), QStringLiteral("400000"), QStringLiteral("--firmware-delay"),
               QStringLiteral("1500")});
        QSignalSpy started(thread, &ControllersThread::sigStartCircleTalk);
        thread->slotStartCircleTalk();
        QVERIFY(started.wait(5000));

        const QByteArray image = randomFirmwareImage(1024 * 1024, kImageSeed);
        const QString path = writeImage(QStringLiteral("firmware.bin"), image);
        QSignalSpy progress(thread, &ControllersThread::sigUploadProgress);
        QSignalSpy accepted(thread, &ControllersThread::sigUpdateFW);
        QVERIFY(progress.isValid() && accepted.isValid());

        withDialog([&] {
            view.expectState(kUpdateIdle);
            view.choose(path);
            view.expectState(kUpdateFileChosen);
            QCOMPARE(view.pathLabel()->text(), path);

            ModalAnswerer result;
            result.passOver(dialog);
            result.pressNext(QMessageBox::Ok);
            view.updateButton()->click();
            view.expectState(kUpdateWaiting);

            QTRY_VERIFY_WITH_TIMEOUT(view.progressBar()->value() > 150 && view.progressBar()->value() < 850, 30000);
            QVERIFY2(view.statusLabel()->text().startsWith(QStringLiteral("Отправлено ")), qPrintable(view.statusLabel()->text()));
            QVERIFY(view.statusLabel()->text().endsWith(QStringLiteral(" из 1024 КБ")));
            QVERIFY(!view.updateButton()->isEnabled() && !view.cancelButton()->isEnabled());
            saveScreenshot(*dialog, QStringLiteral("firmware-upload-progress.png"));

            QTRY_VERIFY_WITH_TIMEOUT(view.progressBar()->value() == view.progressBar()->maximum() || result.answered(), 30000);
            if (!result.answered()) {
                view.expectState(kUpdateWaiting);
                saveScreenshot(*dialog, QStringLiteral("firmware-upload-waiting.png"));
            }

            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 30000);
            QCOMPARE(result.title(), kUpdateResultTitle);
            QCOMPARE(result.text(), kUpdateGoodText);
            QCOMPARE(result.icon(), QMessageBox::Information);
        });
        QVERIFY(!dialog->isVisible());
        QCOMPARE(accepted.count(), 1);
        QVERIFY2(sim->waitForLog(acceptedImageLogLine(image)), qPrintable(sim->log().right(2000)));
        QCOMPARE(firmwareRequests(*sim), 1);

        // The worker's reports count up to the image's size.
        QVERIFY2(progress.count() >= 5, qPrintable(QString::number(progress.count())));
        QCOMPARE(progress.first().at(0).toLongLong(), qint64(0));
        for (int i = 1; i < progress.count(); ++i)
            QVERIFY(progress.at(i).at(0).toLongLong() >= progress.at(i - 1).at(0).toLongLong());
        QCOMPARE(progress.last(), (QList<QVariant>{qint64(image.size()), qint64(image.size())}));

        // Reopened: ready for a new choice, the last file kept, and the monitor still polling.
        withDialog([&] {
            view.expectState(kUpdateIdle);
            QCOMPARE(view.pathLabel()->text(), path);
            QVERIFY(!view.progressBar()->isVisible());
        });
        QVERIFY(thread->isTalking());
    }

    // An empty file holds no firmware: it is refused before anything goes to the controller.
    void emptyFile_isRefusedAndNothingIsSent()
    {
        start();
        const QString path = writeImage(QStringLiteral("empty.bin"), QByteArray());
        withDialog([&] {
            ModalAnswerer result;
            chooseAndUpdate(path, result);
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 60000);
            QCOMPARE(result.text(), QStringLiteral("Файл пуст: в нём нет прошивки."));
        });
        QVERIFY(!sim->waitForLog(QStringLiteral("cmd 7 "), 2000));
    }

    void vanishedFile_givesTheOpenErrorBox_andNothingIsSent()
    {
        start();
        const QString path = writeImage(QStringLiteral("vanishing.bin"), "image");
        withDialog([&] {
            view.choose(path);
            QVERIFY(QFile::remove(path));
            ModalAnswerer box;
            box.passOver(dialog);
            box.pressNext(QMessageBox::Ok);
            view.updateButton()->click();
            QVERIFY(box.answered());
            QCOMPARE(box.title(), QStringLiteral("Ошибка Открытия файла"));
            QCOMPARE(box.text(), QStringLiteral("No such file or directory"));
            view.expectState(kUpdateFileChosen);
        });
        QTest::qWait(1000);
        QCOMPARE(firmwareRequests(*sim), 0);
    }

    void failedExchange_endsInOneFailureBox_data()
    {
        QTest::addColumn<QString>("fault");          // empty: the controller's line goes away
        QTest::addColumn<int>("attempts");
        QTest::newRow("wrong CRC") << QStringLiteral("fault crc once cmd 7") << 1;
        QTest::newRow("error answer 100") << QStringLiteral("fault error 100 cmd 7") << 1;
        QTest::newRow("unrecognised answer, twice") << QStringLiteral("fault echo on cmd 7") << 2;
        QTest::newRow("port lost") << QString() << 0;
    }

    void failedExchange_endsInOneFailureBox()
    {
        QFETCH(QString, fault);
        QFETCH(int, attempts);
        start();
        // A pulled USB adapter takes its device node with it. A link of our own stands
        // for the node: a stopped simulator's pseudo-terminal number is soon taken by
        // another simulator on a busy machine, which would then answer for it.
        const QString node = plant->workFilePath(QStringLiteral("ttyUSB-virma"));
        if (fault.isEmpty()) {
            QVERIFY(QFile::link(sim->portPath(), node));
            thread->slotSetSerialPort(PortInfo(QStringLiteral("ttyUSB-virma"), PortInfo::simulatorDescription(), node, true));
        }
        // The link check passes first, so that a lost port is met by the upload itself.
        QSignalSpy checked(thread, &ControllersThread::sigConnectCheak);
        thread->slotCheakSerialPort();
        QVERIFY(checked.wait(5000));
        QCOMPARE(int(checked.at(0).at(0).value<StatusSendCommand>()), int(LinkOk));
        if (fault.isEmpty())
            QVERIFY(QFile::remove(node) && sim->stop());
        else
            QVERIFY(sim->commandOk(fault));

        const QString path = writeImage(QStringLiteral("failing.bin"), randomFirmwareImage(64 * 1024, kImageSeed));
        QSignalSpy failed(thread, &ControllersThread::sigFailUpdateFW);
        QSignalSpy accepted(thread, &ControllersThread::sigUpdateFW);
        withDialog([&] {
            ModalAnswerer result;
            chooseAndUpdate(path, result);
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 30000);
            QCOMPARE(result.title(), kUpdateResultTitle);
            QCOMPARE(result.text(), kUpdateFailText);
            QCOMPARE(result.icon(), QMessageBox::Critical);
        });
        // Exactly once: no second box from the dialog or the main window.
        expectNoSecondBox(1500);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(firmwareRequests(*sim), attempts);
    }

    // The link's own road: two attempts, each waiting five times for the header (10 s
    // each at the controller's timings; short ones here, as only the waits' count matters).
    void silentController_failsOnceAfterTwoAttempts()
    {
        const LinkTimings timings = shortLinkTimings();
        start({QStringLiteral("--fault"), QStringLiteral("silence-cmd-7")}, timings);
        const QString path = writeImage(QStringLiteral("unheard.bin"), randomFirmwareImage(4096, kImageSeed));
        QSignalSpy failed(thread, &ControllersThread::sigFailUpdateFW);
        QElapsedTimer clock;
        withDialog([&] {
            ModalAnswerer result;
            clock.start();
            chooseAndUpdate(path, result);
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 200000);
            QCOMPARE(result.text(), kUpdateFailText);
        });
        const qint64 twoAttemptsOfHeaderWaits = 2 * timings.waitsPerPhase * qint64(timings.firmwareHeaderWaitMs);
        QVERIFY2(clock.elapsed() >= twoAttemptsOfHeaderWaits * 95 / 100, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(sim->log().count(QStringLiteral("cmd 7 data 4096 -> no answer (fault: silence)")), 2);
        expectNoSecondBox(1000);
        QCOMPARE(failed.count(), 1);
    }

    void answerWhileTheDialogIsClosed_isShownByTheMainWindow()
    {
        start({QStringLiteral("--firmware-delay"), QStringLiteral("4000")});
        const QString path = writeImage(QStringLiteral("closed.bin"), randomFirmwareImage(8192, kImageSeed));
        withDialog([&] {
            view.choose(path);
            view.updateButton()->click();
            view.expectState(kUpdateWaiting);
        });
        // Closed with the title bar's button while waiting: it reopens still waiting.
        withDialog([&] { view.expectState(kUpdateWaiting); });

        ModalAnswerer box;
        box.pressNext(QMessageBox::Ok);
        // The controller's 4 s of flash writing, and whatever a loaded machine adds to it.
        QTRY_VERIFY_WITH_TIMEOUT(box.answered(), 60000);
        QCOMPARE(box.title(), kUpdateResultTitle);
        QCOMPARE(box.text(), kUpdateGoodText);
        QCOMPARE(box.icon(), QMessageBox::Critical);
        withDialog([&] { view.expectState(kUpdateIdle); });
    }

    // Upload A is given up by the dialog's own time limit while the controller takes its
    // time; A's late acceptance is told in a box of its own, and B then ends on its own answer.
    void timeLimit_failsTheUpload_andItsLateAcceptanceIsToldButNotTakenForTheNext()
    {
        start({QStringLiteral("--firmware-delay"), QStringLiteral("6000")});
        const QString path = writeImage(QStringLiteral("slow.bin"), randomFirmwareImage(8192, kImageSeed));
        QStringList statusAtEachAnswer;
        QSignalSpy accepted(thread, &ControllersThread::sigUpdateFW);
        // Connected after the dialog: sees the dialog as each answer left it.
        connect(thread, &ControllersThread::sigUpdateFW, this, [&] {
            statusAtEachAnswer << (dialog->isVisible() ? view.statusLabel()->text() : QStringLiteral("closed"));
        });

        dialog->setWaitLimitMs(1000);
        withDialog([&] {
            ModalAnswerer result;
            chooseAndUpdate(path, result);
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 60000);
            QCOMPARE(result.text(), kUpdateFailText);
            QCOMPARE(result.icon(), QMessageBox::Critical);
        });
        QCOMPARE(accepted.count(), 0);
        // A's acceptance comes while the dialog is closed: the main window tells it.
        ModalAnswerer late;
        late.pressNext(QMessageBox::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(late.answered(), 30000);
        QCOMPARE(late.text(), kUpdateLateGoodText);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(sim->commandOk(QStringLiteral("firmware delay 0")));

        dialog->setWaitLimitMs(0);
        withDialog([&] {
            ModalAnswerer result;
            chooseAndUpdate(path, result);
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 60000);
            QCOMPARE(result.text(), kUpdateGoodText);
        });
        QCOMPARE(accepted.count(), 2);
        QCOMPARE(statusAtEachAnswer, (QStringList{QStringLiteral("closed"), QStringLiteral("closed")}));
        expectNoSecondBox(1000);
        QCOMPARE(firmwareRequests(*sim), 2);
    }
};

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
