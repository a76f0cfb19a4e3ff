// The firmware dialog on its own, under the offscreen platform: its look, the file
// choice, reading the file, the states of an upload, the boxes while it is shown or
// hidden, its time limit and the progress of the upload.

#include "helpers/modalanswerer.h"

#include "link/workserial.h"
#include "update/dialogupdatecontrol.h"

#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <limits>

namespace {

// What the operator sees of the dialog's state.
struct State {
    QString status;
    bool updateEnabled;
    bool cancelEnabled;
};

const State kIdle{QStringLiteral("Выберите файл прошивки."), false, true};
const State kFileChosen{QStringLiteral("Выберите файл прошивки."), true, true};
const State kWaiting{QStringLiteral("Ждём ответа контроллера."), false, false};

const QString kGoodText = QStringLiteral("Обновление контроллера удачно запущено.\n"
                                         "Ждите перезагрузки контроллера, примерно 5-10 минут.");
const QString kFailText = QStringLiteral("Обновление не удачно");

} // namespace

Q_DECLARE_METATYPE(QMessageBox::Icon)

class TestDialogUpdateControl : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    DialogUpdateControl *dialog = nullptr;
    QString offeredCaption;
    QString offeredDirectory;

    template<typename Widget>
    Widget *child(const char *name) const
    {
        return dialog->findChild<Widget *>(QLatin1String(name));
    }
    QLabel *statusLabel() const { return child<QLabel>("statusLabel"); }
    QLabel *pathLabel() const { return child<QLabel>("pathLabel"); }
    QPushButton *browseButton() const { return child<QPushButton>("browseButton"); }
    QPushButton *updateButton() const { return child<QPushButton>("updateButton"); }
    QPushButton *cancelButton() const { return child<QPushButton>("cancelButton"); }
    QProgressBar *progressBar() const { return child<QProgressBar>("progressBar"); }
    QTimer *waitTimer() const { return child<QTimer>("waitTimer"); }

    void expectState(const State &state) const
    {
        QCOMPARE(statusLabel()->text(), state.status);
        QCOMPARE(updateButton()->isEnabled(), state.updateEnabled);
        QCOMPARE(cancelButton()->isEnabled(), state.cancelEnabled);
    }

    QString writeFile(const QString &name, const QByteArray &content) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    // The operator picks this file (or cancels, for an empty path) through the dialog's button.
    void choose(const QString &path)
    {
        dialog->setFileChooser([this, path](QWidget *, const QString &caption, const QString &directory) {
            offeredCaption = caption;
            offeredDirectory = directory;
            return path;
        });
        browseButton()->click();
    }

    // Hands an image over as the operator does; the spy sees what went to the link.
    void upload(const QString &path, QSignalSpy &handedOver)
    {
        const int before = handedOver.count();
        choose(path);
        updateButton()->click();
        QCOMPARE(handedOver.count(), before + 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
    }

    void init()
    {
        dialog = new DialogUpdateControl;
        offeredCaption.clear();
        offeredDirectory.clear();
    }

    void cleanup()
    {
        delete dialog;
        dialog = nullptr;
    }

    void newDialog_isIdleWithItsTextsAndLayout()
    {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Обновление контроллера"));
        expectState(kIdle);
        QCOMPARE(pathLabel()->text(), QStringLiteral("/home"));
        QCOMPARE(browseButton()->text(), QStringLiteral("..."));
        QVERIFY(browseButton()->isEnabled());
        QCOMPARE(updateButton()->text(), QStringLiteral("Обновить"));
        QCOMPARE(cancelButton()->text(), QStringLiteral("Отмена"));
        QVERIFY(waitTimer()->isSingleShot());
        QVERIFY(!waitTimer()->isActive());
        auto *group = child<QGroupBox>("fileGroup");
        QVERIFY(group && group->title().isEmpty());
        QVERIFY(group->isAncestorOf(statusLabel()) && group->isAncestorOf(pathLabel())
                && group->isAncestorOf(browseButton()));
        QVERIFY(!group->isAncestorOf(updateButton()) && !group->isAncestorOf(cancelButton()));

        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(!progressBar()->isVisible());
        // Top to bottom: the status, then the file's row with the button on its right.
        QVERIFY(statusLabel()->geometry().bottom() <= pathLabel()->geometry().top());
        QVERIFY(pathLabel()->geometry().right() < browseButton()->geometry().left());
        // Below the group, to the right: "Отмена" then "Обновить".
        const QRect cancel = cancelButton()->geometry();
        const QRect update = updateButton()->geometry();
        QVERIFY(cancel.top() > group->geometry().bottom());
        QVERIFY(cancel.right() < update.left());
        QVERIFY(update.right() > dialog->width() - 30);
        QVERIFY(cancel.left() > dialog->width() / 2);
    }

    void cancelButton_closesTheDialog()
    {
        QSignalSpy rejected(dialog, &QDialog::rejected);
        dialog->show();
        cancelButton()->click();
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!dialog->isVisible());
    }

    void choosingAFile_data()
    {
        QTest::addColumn<QStringList>("answers");   // what the file dialog gives, in turn
        QTest::addColumn<QString>("shownPath");
        QTest::addColumn<bool>("updateEnabled");
        QTest::addColumn<QString>("lastOfferedDirectory");

        const QString first = QStringLiteral("/tmp/first.bin");
        const QString second = QStringLiteral("/tmp/second.bin");
        QTest::newRow("a file") << QStringList{first} << first << true << QStringLiteral("/home");
        QTest::newRow("cancelled at once") << QStringList{QString()} << QStringLiteral("/home") << false
                                           << QStringLiteral("/home");
        QTest::newRow("cancelled after a file") << QStringList{first, QString()} << first << true << first;
        QTest::newRow("a second file") << QStringList{first, second} << second << true << first;
    }

    void choosingAFile()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, shownPath);
        QFETCH(bool, updateEnabled);
        QFETCH(QString, lastOfferedDirectory);
        for (const QString &answer : answers)
            choose(answer);
        QCOMPARE(offeredCaption, QStringLiteral("Open File"));
        QCOMPARE(offeredDirectory, lastOfferedDirectory);
        QCOMPARE(pathLabel()->text(), shownPath);
        expectState(updateEnabled ? kFileChosen : kIdle);
    }

    // Qt's own file dialog, as the program uses it: its title, where it starts, and that
    // cancelling it changes nothing. (Choosing goes through the test's chooser above: a file
    // accepted in Qt's dialog before its folder has loaded would open a box of its own.)
    void qtFileDialog_startsAtTheLastFile_andCancellingKeepsIt()
    {
        choose(dir.filePath(QStringLiteral("last.bin")));
        dialog->setFileChooser(nullptr);
        ModalAnswerer answerer;
        QString startDirectory;
        QStringList filters;
        answerer.answerNext([&](QWidget *modal) {
            if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                startDirectory = files->directory().absolutePath();
                filters = files->nameFilters();
            }
            modal->close();
        });
        browseButton()->click();
        QVERIFY(answerer.answered());
        QCOMPARE(answerer.title(), QStringLiteral("Open File"));
        QCOMPARE(startDirectory, dir.path());
        QCOMPARE(filters, QStringList{QStringLiteral("All Files (*)")});
        QCOMPARE(pathLabel()->text(), dir.filePath(QStringLiteral("last.bin")));
        expectState(kFileChosen);
    }

    void unreadableFile_givesTheOpenErrorBoxAndSendsNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");        // -1: a folder
        QTest::addColumn<bool>("removedAfterChoice");
        QTest::addColumn<QString>("reasonStart");
        QTest::newRow("vanished after the choice") << QStringLiteral("vanished.bin") << qint64(10) << true
                                                   << QStringLiteral("No such file or directory");
        QTest::newRow("a folder") << QStringLiteral("folder") << qint64(-1) << false
                                  << QStringLiteral("file to open is a directory");
        QTest::newRow("beyond the 32-bit length field") << QStringLiteral("huge.bin") << qint64(4294967296LL + 1)
                                                        << false
                                                        << QStringLiteral("Файл слишком велик для отправки контроллеру");
    }

    void unreadableFile_givesTheOpenErrorBoxAndSendsNothing()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, removedAfterChoice);
        QFETCH(QString, reasonStart);
        const QString path = dir.filePath(name);
        if (size < 0) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // A sparse file: its size is all the refusal looks at.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        }
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        choose(path);
        if (removedAfterChoice)
            QVERIFY(QFile::remove(path));

        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Ok);
        updateButton()->click();
        QVERIFY(answerer.answered());
        QCOMPARE(answerer.title(), QStringLiteral("Ошибка Открытия файла"));
        QVERIFY2(answerer.text().startsWith(reasonStart), qPrintable(answerer.text()));
        QCOMPARE(handedOver.count(), 0);
        expectState(kFileChosen);
        QVERIFY(!waitTimer()->isActive());
        QFile::remove(path);
    }

    void upload_handsTheWholeFileOverAndWaits()
    {
        QByteArray image(3000, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 7);
        const QString path = writeFile(QStringLiteral("image.bin"), image);
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        QVERIFY(handedOver.isValid());
        dialog->show();
        upload(path, handedOver);
        QCOMPARE(handedOver.at(0).at(0).toByteArray(), image);
        expectState(kWaiting);
        QVERIFY(progressBar()->isVisible());
        QCOMPARE(progressBar()->value(), 0);
        QVERIFY(waitTimer()->isActive());
        QCOMPARE(waitTimer()->interval(), dialog->waitLimitMs(image.size()));
    }

    void emptyFile_isHandedOverAsAnEmptyImage()
    {
        const QString path = writeFile(QStringLiteral("empty.bin"), QByteArray());
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        upload(path, handedOver);
        QVERIFY(handedOver.at(0).at(0).toByteArray().isEmpty());
        expectState(kWaiting);
    }

    // The link's worst case: two attempts, each sending the image at 9600 bit/s (ten bits a
    // byte) and waiting five times 10 s for the answer's header; the limit may add a few
    // minutes for what goes before, not more.
    void waitLimit_coversTwoAttemptsAtTheLinesSpeed_data()
    {
        QTest::addColumn<qint64>("imageBytes");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("1 MiB") << qint64(1024 * 1024);
        QTest::newRow("16 MiB") << qint64(16 * 1024 * 1024);
    }

    void waitLimit_coversTwoAttemptsAtTheLinesSpeed()
    {
        QFETCH(qint64, imageBytes);
        const qint64 lowest = 2 * ((imageBytes + 10) * 10 * 1000 / 9600 + 5 * 10000);
        const qint64 limit = dialog->waitLimitMs(imageBytes);
        QVERIFY2(limit >= lowest, qPrintable(QStringLiteral("%1 < %2").arg(limit).arg(lowest)));
        QVERIFY2(limit <= lowest + 10 * 60 * 1000, qPrintable(QStringLiteral("%1").arg(limit)));
        QCOMPARE(qint64(limit), WorkSerial::firmwareUploadWorstCaseMs(imageBytes));
    }

    void waitLimit_ofTheLargestImageFitsTheTimer()
    {
        QCOMPARE(dialog->waitLimitMs(qint64(2000) * 1024 * 1024), std::numeric_limits<int>::max());
    }

    void waitLimit_setForATest_replacesTheWorstCase()
    {
        dialog->setWaitLimitMs(1500);
        QCOMPARE(dialog->waitLimitMs(1024 * 1024), 1500);
        dialog->setWaitLimitMs(0);
        QCOMPARE(qint64(dialog->waitLimitMs(1024)), WorkSerial::firmwareUploadWorstCaseMs(1024));
    }

    void result_isToldByTheDialogOrByTheMainWindow_data()
    {
        QTest::addColumn<bool>("good");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::newRow("accepted, dialog shown") << true << true << kGoodText << QMessageBox::Information;
        QTest::newRow("accepted, dialog closed") << true << false << kGoodText << QMessageBox::Information;
        QTest::newRow("failed, dialog shown") << false << true << kFailText << QMessageBox::Critical;
        QTest::newRow("failed, dialog closed") << false << false << kFailText << QMessageBox::Critical;
    }

    void result_isToldByTheDialogOrByTheMainWindow()
    {
        QFETCH(bool, good);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QFETCH(QMessageBox::Icon, icon);
        const QString path = writeFile(QStringLiteral("result.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        QSignalSpy toWindow(dialog, &DialogUpdateControl::sigTextToMWindow);
        QVERIFY(toWindow.isValid());
        dialog->show();
        upload(path, handedOver);
        if (!shown)
            dialog->close();

        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Ok);
        if (good)
            dialog->slotUpdateGood();
        else
            dialog->slotUpdateFail();
        if (shown) {
            QVERIFY(answerer.answered());
            QCOMPARE(answerer.title(), QStringLiteral("Обновление"));
            QCOMPARE(answerer.text(), text);
            QCOMPARE(answerer.icon(), icon);
            QCOMPARE(toWindow.count(), 0);
        } else {
            QTest::qWait(100);
            QVERIFY(!answerer.answered());
            QCOMPARE(toWindow.count(), 1);
            QCOMPARE(toWindow.at(0), (QList<QVariant>{QStringLiteral("Обновление"), text}));
        }
        // After a result: closed, ready for a new choice, the last file kept.
        QVERIFY(!dialog->isVisible());
        expectState(kIdle);
        QCOMPARE(pathLabel()->text(), path);
        QVERIFY(!waitTimer()->isActive());
        dialog->show();
        QVERIFY(!progressBar()->isVisible());
        expectState(kIdle);
    }

    void resultWithNoUploadOut_isIgnored()
    {
        QSignalSpy toWindow(dialog, &DialogUpdateControl::sigTextToMWindow);
        dialog->slotUpdateGood();
        dialog->slotUpdateFail();
        QCOMPARE(toWindow.count(), 0);
        expectState(kIdle);
    }

    void choosingAFileWhileWaiting_doesNotOfferASecondUpload()
    {
        const QString path = writeFile(QStringLiteral("first.bin"), "image");
        const QString next = writeFile(QStringLiteral("next.bin"), "other");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        dialog->show();
        upload(path, handedOver);
        choose(next);
        QCOMPARE(child<QLabel>("pathLabel")->text(), next);
        expectState(kWaiting);
        QCOMPARE(handedOver.count(), 1);
    }

    void closingWhileWaiting_reopensInTheWaitingState()
    {
        const QString path = writeFile(QStringLiteral("reopen.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        dialog->show();
        upload(path, handedOver);
        dialog->close();
        QVERIFY(waitTimer()->isActive());
        dialog->show();
        expectState(kWaiting);
        QVERIFY(progressBar()->isVisible());
    }

    // The dialog gives up on upload A; the link still answers A before it sends B.
    void timeLimit_failsTheUpload_andItsLateAnswerIsNotTakenForTheNext()
    {
        const QString path = writeFile(QStringLiteral("timer.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        QSignalSpy toWindow(dialog, &DialogUpdateControl::sigTextToMWindow);
        dialog->setWaitLimitMs(200);
        dialog->show();
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Ok);
        upload(path, handedOver);
        QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), 5000);
        QCOMPARE(answerer.text(), kFailText);
        QCOMPARE(answerer.icon(), QMessageBox::Critical);
        QVERIFY(!dialog->isVisible());

        dialog->setWaitLimitMs(0);
        dialog->show();
        upload(path, handedOver);
        ModalAnswerer second;
        second.pressNext(QMessageBox::Ok);
        dialog->slotUpdateGood();            // A's answer, too late
        QTest::qWait(100);
        QVERIFY(!second.answered());
        QCOMPARE(toWindow.count(), 0);
        expectState(kWaiting);
        dialog->slotUpdateFail();            // B's answer
        QVERIFY(second.answered());
        QCOMPARE(second.text(), kFailText);
        expectState(kIdle);
    }

    void progress_showsKilobytesSentThenTheWaitForTheController_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("bar");
        QTest::newRow("start") << qint64(0) << qint64(1048576) << QStringLiteral("Отправлено 0 из 1024 КБ") << 0;
        QTest::newRow("half") << qint64(524288) << qint64(1048576) << QStringLiteral("Отправлено 512 из 1024 КБ") << 500;
        QTest::newRow("almost all") << qint64(1048575) << qint64(1048576) << QStringLiteral("Отправлено 1023 из 1024 КБ")
                                    << 999;
        QTest::newRow("all") << qint64(1048576) << qint64(1048576) << QStringLiteral("Ждём ответа контроллера.") << 1000;
        QTest::newRow("part of a small image") << qint64(1000) << qint64(1500) << QStringLiteral("Отправлено 0 из 2 КБ")
                                               << 666;
        QTest::newRow("empty image") << qint64(0) << qint64(0) << QStringLiteral("Ждём ответа контроллера.") << 1000;
    }

    void progress_showsKilobytesSentThenTheWaitForTheController()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(QString, status);
        QFETCH(int, bar);
        const QString path = writeFile(QStringLiteral("progress.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        dialog->show();
        upload(path, handedOver);
        dialog->slotUploadProgress(sent, total);
        QCOMPARE(statusLabel()->text(), status);
        QCOMPARE(progressBar()->value(), bar);
        QVERIFY(!updateButton()->isEnabled() && !cancelButton()->isEnabled());
    }

    void progressWithNoUploadOut_isNotShown()
    {
        dialog->show();
        dialog->slotUploadProgress(10, 100);
        expectState(kIdle);
        QVERIFY(!progressBar()->isVisible());
    }

    // Upload A was given up by the time limit and still waits in the link before B.
    void progressOfAnOlderUpload_isNotShownAsTheNewOnes()
    {
        const QString path = writeFile(QStringLiteral("older.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        dialog->setWaitLimitMs(100);
        QSignalSpy toWindow(dialog, &DialogUpdateControl::sigTextToMWindow);
        upload(path, handedOver);
        QTRY_COMPARE_WITH_TIMEOUT(toWindow.count(), 1, 5000);   // A given up while the dialog was closed
        dialog->setWaitLimitMs(0);
        dialog->show();
        upload(path, handedOver);
        dialog->slotUploadProgress(2048, 4096);                // A's bytes
        expectState(kWaiting);
        QCOMPARE(progressBar()->value(), 0);
        dialog->slotUpdateGood();                              // A's answer
        dialog->slotUploadProgress(2048, 4096);                // B's bytes
        QCOMPARE(statusLabel()->text(), QStringLiteral("Отправлено 2 из 4 КБ"));
        QCOMPARE(progressBar()->value(), 500);
    }
};

QTEST_MAIN(TestDialogUpdateControl)
#include "tst_dialogupdatecontrol.moc"
