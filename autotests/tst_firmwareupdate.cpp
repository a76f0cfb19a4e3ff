// Firmware update end to end: the real main window, its "Обновить прошивку..." entry and
// dialog, the communication thread and worker, over a real pseudo-terminal to virma-sim.

#include "helpers/modalanswerer.h"
#include "helpers/privateruntime.h"
#include "helpers/screenshot.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include "link/controllersthread.h"
#include "link/portinfo.h"
#include "shell/mainwindow.h"
#include "update/dialogupdatecontrol.h"

#include <QAction>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

struct State {
    QString status;
    bool updateEnabled;
    bool cancelEnabled;
};

const State kIdle{QStringLiteral("Выберите файл прошивки."), false, true};
const State kFileChosen{QStringLiteral("Выберите файл прошивки."), true, true};
const State kWaiting{QStringLiteral("Ждём ответа контроллера."), false, false};

const QString kResultTitle = QStringLiteral("Обновление");
const QString kGoodText = QStringLiteral("Обновление контроллера удачно запущено.\n"
                                         "Ждите перезагрузки контроллера, примерно 5-10 минут.");
const QString kFailText = QStringLiteral("Обновление не удачно");

QByteArray randomImage(int size)
{
    QByteArray image(size, Qt::Uninitialized);
    QRandomGenerator generator(2024);
    for (char &byte : image)
        byte = static_cast<char>(generator.bounded(256));
    return image;
}

QString imageLogLine(const QByteArray &image)
{
    return QStringLiteral("firmware image of %1 bytes accepted, sha256 %2")
        .arg(image.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
}

int firmwareRequests(const SimulatorProcess &sim)
{
    return sim.log().count(QRegularExpression(QStringLiteral("cmd 7 data \\d+ ->")));
}

} // namespace

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private:
    PrivateRuntime runtime;
    TemporaryWorkDir workDir;
    MainWindow *window = nullptr;
    ControllersThread *thread = nullptr;
    DialogUpdateControl *dialog = nullptr;
    SimulatorProcess *sim = nullptr;

    template<typename Widget>
    Widget *child(const char *name) const
    {
        return dialog->findChild<Widget *>(QLatin1String(name));
    }
    QLabel *statusLabel() const { return child<QLabel>("statusLabel"); }
    QPushButton *updateButton() const { return child<QPushButton>("updateButton"); }
    QPushButton *cancelButton() const { return child<QPushButton>("cancelButton"); }
    QProgressBar *progressBar() const { return child<QProgressBar>("progressBar"); }

    void expectState(const State &state) const
    {
        QCOMPARE(statusLabel()->text(), state.status);
        QCOMPARE(updateButton()->isEnabled(), state.updateEnabled);
        QCOMPARE(cancelButton()->isEnabled(), state.cancelEnabled);
    }

    // The simulator with these arguments, the program's main window, and the simulator's
    // port given to the program as the connection dialog gives it.
    void start(const QStringList &simulatorArguments = QStringList())
    {
        sim = new SimulatorProcess;
        QVERIFY2(sim->start(simulatorArguments), qPrintable(sim->errorString()));
        window = new MainWindow;
        window->show();
        thread = window->controllersThread();
        dialog = window->findChild<DialogUpdateControl *>(QStringLiteral("updateDialog"));
        QVERIFY(dialog);
        QAction *update = window->findChild<QAction *>(QStringLiteral("actionUpdate"));
        QVERIFY(!update->isEnabled());
        thread->slotSetSerialPort(PortInfo(sim->portPath(), QStringLiteral("virma-sim"), sim->portPath(), true));
        QTRY_VERIFY_WITH_TIMEOUT(update->isEnabled(), 3000);
    }

    QString writeImage(const QString &name, const QByteArray &image) const
    {
        QFile file(workDir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
            return QString();
        return file.fileName();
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
        window->findChild<QAction *>(QStringLiteral("actionUpdate"))->trigger();
        QVERIFY(opened);
        QCOMPARE(opener.title(), QStringLiteral("Обновление контроллера"));
    }

    void choose(const QString &path)
    {
        dialog->setFileChooser([path](QWidget *, const QString &, const QString &) { return path; });
        child<QPushButton>("browseButton")->click();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid() && workDir.isValid());
        qRegisterMetaType<StatusSendCommand>("StatusSendCommand");
    }

    void cleanup()
    {
        if (thread)
            thread->shutdown();
        delete window;
        window = nullptr;
        thread = nullptr;
        dialog = nullptr;
        delete sim;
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

        const QByteArray image = randomImage(1024 * 1024);
        const QString path = writeImage(QStringLiteral("firmware.bin"), image);
        QSignalSpy progress(thread, &ControllersThread::sigUploadProgress);
        QSignalSpy accepted(thread, &ControllersThread::sigUpdateFW);
        QVERIFY(progress.isValid() && accepted.isValid());

        withDialog([&] {
            expectState(kIdle);
            choose(path);
            expectState(kFileChosen);
            QCOMPARE(child<QLabel>("pathLabel")->text(), path);

            ModalAnswerer result;
            result.passOver(dialog);
            result.pressNext(QMessageBox::Ok);
            updateButton()->click();
            expectState(kWaiting);

            QTRY_VERIFY_WITH_TIMEOUT(progressBar()->value() > 150 && progressBar()->value() < 850, 30000);
            QVERIFY2(statusLabel()->text().startsWith(QStringLiteral("Отправлено ")), qPrintable(statusLabel()->text()));
            QVERIFY(statusLabel()->text().endsWith(QStringLiteral(" из 1024 КБ")));
            QVERIFY(!updateButton()->isEnabled() && !cancelButton()->isEnabled());
            saveScreenshot(*dialog, QStringLiteral("firmware-upload-progress.png"));

            QTRY_VERIFY_WITH_TIMEOUT(progressBar()->value() == progressBar()->maximum() || result.answered(), 30000);
            if (!result.answered()) {
                expectState(kWaiting);
                saveScreenshot(*dialog, QStringLiteral("firmware-upload-waiting.png"));
            }

            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 30000);
            QCOMPARE(result.title(), kResultTitle);
            QCOMPARE(result.text(), kGoodText);
            QCOMPARE(result.icon(), QMessageBox::Information);
        });
        QVERIFY(!dialog->isVisible());
        QCOMPARE(accepted.count(), 1);
        QVERIFY2(sim->waitForLog(imageLogLine(image)), qPrintable(sim->log().right(2000)));
        QCOMPARE(firmwareRequests(*sim), 1);

        // The worker's reports count up to the image's size.
        QVERIFY2(progress.count() >= 5, qPrintable(QString::number(progress.count())));
        QCOMPARE(progress.first().at(0).toLongLong(), qint64(0));
        for (int i = 1; i < progress.count(); ++i)
            QVERIFY(progress.at(i).at(0).toLongLong() >= progress.at(i - 1).at(0).toLongLong());
        QCOMPARE(progress.last(), (QList<QVariant>{qint64(image.size()), qint64(image.size())}));

        // Reopened: ready for a new choice, the last file kept, and the monitor still polling.
        withDialog([&] {
            expectState(kIdle);
            QCOMPARE(child<QLabel>("pathLabel")->text(), path);
            QVERIFY(!progressBar()->isVisible());
        });
        QVERIFY(thread->isTalking());
    }

    void emptyFile_isSentWithLengthZero_andAccepted()
    {
        start();
        const QString path = writeImage(QStringLiteral("empty.bin"), QByteArray());
        withDialog([&] {
            choose(path);
            ModalAnswerer result;
            result.passOver(dialog);
            result.pressNext(QMessageBox::Ok);
            updateButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 15000);
            QCOMPARE(result.text(), kGoodText);
        });
        QVERIFY(sim->waitForLog(QStringLiteral("cmd 7 data 0 -> result 0")));
        QVERIFY(sim->waitForLog(imageLogLine(QByteArray())));
    }

    void vanishedFile_givesTheOpenErrorBox_andNothingIsSent()
    {
        start();
        const QString path = writeImage(QStringLiteral("vanishing.bin"), "image");
        withDialog([&] {
            choose(path);
            QVERIFY(QFile::remove(path));
            ModalAnswerer box;
            box.passOver(dialog);
            box.pressNext(QMessageBox::Ok);
            updateButton()->click();
            QVERIFY(box.answered());
            QCOMPARE(box.title(), QStringLiteral("Ошибка Открытия файла"));
            QCOMPARE(box.text(), QStringLiteral("No such file or directory"));
            expectState(kFileChosen);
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
        // The link check passes first, so that a lost port is met by the upload itself.
        QSignalSpy checked(thread, &ControllersThread::sigConnectCheak);
        thread->slotCheakSerialPort();
        QVERIFY(checked.wait(5000));
        QCOMPARE(int(checked.at(0).at(0).value<StatusSendCommand>()), int(LinkOk));
        if (fault.isEmpty())
            QVERIFY(sim->stop());
        else
            QVERIFY(sim->commandOk(fault));

        const QString path = writeImage(QStringLiteral("failing.bin"), randomImage(64 * 1024));
        QSignalSpy failed(thread, &ControllersThread::sigFailUpdateFW);
        QSignalSpy accepted(thread, &ControllersThread::sigUpdateFW);
        withDialog([&] {
            choose(path);
            ModalAnswerer result;
            result.passOver(dialog);
            result.pressNext(QMessageBox::Ok);
            updateButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 30000);
            QCOMPARE(result.title(), kResultTitle);
            QCOMPARE(result.text(), kFailText);
            QCOMPARE(result.icon(), QMessageBox::Critical);
        });
        // Exactly once: no second box from the dialog or the main window.
        ModalAnswerer another;
        another.pressNext(QMessageBox::Ok);
        QTest::qWait(1500);
        QVERIFY2(!another.answered(), qPrintable(another.title() + QLatin1Char(' ') + another.text()));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(firmwareRequests(*sim), attempts);
    }

    // The link's own road: two attempts, each waiting five times 10 s for the header.
    void silentController_failsOnceAfterTwoAttempts()
    {
        start({QStringLiteral("--fault"), QStringLiteral("silence-cmd-7")});
        const QString path = writeImage(QStringLiteral("unheard.bin"), randomImage(4096));
        QSignalSpy failed(thread, &ControllersThread::sigFailUpdateFW);
        QElapsedTimer clock;
        withDialog([&] {
            choose(path);
            ModalAnswerer result;
            result.passOver(dialog);
            result.pressNext(QMessageBox::Ok);
            clock.start();
            updateButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 200000);
            QCOMPARE(result.text(), kFailText);
        });
        QVERIFY2(clock.elapsed() >= 95000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(sim->log().count(QStringLiteral("cmd 7 data 4096 -> no answer (fault: silence)")), 2);
        ModalAnswerer another;
        another.pressNext(QMessageBox::Ok);
        QTest::qWait(1000);
        QVERIFY(!another.answered());
        QCOMPARE(failed.count(), 1);
    }

    void answerWhileTheDialogIsClosed_isShownByTheMainWindow()
    {
        start({QStringLiteral("--firmware-delay"), QStringLiteral("4000")});
        const QString path = writeImage(QStringLiteral("closed.bin"), randomImage(8192));
        withDialog([&] {
            choose(path);
            updateButton()->click();
            expectState(kWaiting);
        });
        // Closed with the title bar's button while waiting: it reopens still waiting.
        withDialog([&] { expectState(kWaiting); });

        ModalAnswerer box;
        box.pressNext(QMessageBox::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(box.answered(), 15000);
        QCOMPARE(box.title(), kResultTitle);
        QCOMPARE(box.text(), kGoodText);
        QCOMPARE(box.icon(), QMessageBox::Critical);
        withDialog([&] { expectState(kIdle); });
    }

    // Upload A is given up by the dialog's own time limit while the controller takes its
    // time; upload B goes right after. A's late answer must be neither shown nor taken
    // for B's.
    void timeLimit_failsTheUpload_andItsLateAnswerIsNotTakenForTheNext()
    {
        start({QStringLiteral("--firmware-delay"), QStringLiteral("3000")});
        const QString path = writeImage(QStringLiteral("slow.bin"), randomImage(8192));
        QStringList statusAtEachAnswer;
        QSignalSpy accepted(thread, &ControllersThread::sigUpdateFW);
        // Connected after the dialog: sees the dialog as each answer left it.
        connect(thread, &ControllersThread::sigUpdateFW, this, [&] {
            statusAtEachAnswer << (dialog->isVisible() ? statusLabel()->text() : QStringLiteral("closed"));
        });

        dialog->setWaitLimitMs(1000);
        withDialog([&] {
            choose(path);
            ModalAnswerer result;
            result.passOver(dialog);
            result.pressNext(QMessageBox::Ok);
            updateButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 10000);
            QCOMPARE(result.text(), kFailText);
            QCOMPARE(result.icon(), QMessageBox::Critical);
        });
        QCOMPARE(accepted.count(), 0);
        QVERIFY(sim->commandOk(QStringLiteral("firmware delay 0")));

        dialog->setWaitLimitMs(0);
        withDialog([&] {
            choose(path);
            ModalAnswerer result;
            result.passOver(dialog);
            result.pressNext(QMessageBox::Ok);
            updateButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 20000);
            QCOMPARE(result.text(), kGoodText);
        });
        QCOMPARE(accepted.count(), 2);
        QCOMPARE(statusAtEachAnswer.first(), QStringLiteral("Ждём ответа контроллера."));
        QCOMPARE(statusAtEachAnswer.last(), QStringLiteral("closed"));
        ModalAnswerer another;
        another.pressNext(QMessageBox::Ok);
        QTest::qWait(1000);
        QVERIFY(!another.answered());
        QCOMPARE(firmwareRequests(*sim), 2);
    }
};

QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
