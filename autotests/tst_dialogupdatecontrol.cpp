// The firmware dialog on its own, under the offscreen platform: its look, the file
// choice, reading the file, the states of an upload, the boxes while it is shown or
// hidden, its time limit and the progress of the upload.

#include "helpers/firmwareimage.h"
#include "helpers/modalanswerer.h"
#include "helpers/updatedialogview.h"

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

// Lets the icon travel through a QVariant, which addColumn and QFETCH need. The macro has to stand
// at global scope and ahead of the first use of the type in a data table.
Q_DECLARE_METATYPE(QMessageBox::Icon)

class TestDialogUpdateControl : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and removed with its content when the test object is destroyed. Each
    // test uses file names of its own, so leftovers of one don't reach another.
    QTemporaryDir dir;
    DialogUpdateControl *dialog = nullptr;
    // Bound to one dialog, so init has to assign a new view each time it creates a new dialog.
    UpdateDialogView view;

    // Looked up on each call instead of being kept, so it can't point into a dialog that cleanup
    // has deleted.
    QTimer *waitTimer() const { return dialog->findChild<QTimer *>(QStringLiteral("waitTimer")); }

    QString writeFile(const QString &name, const QByteArray &content) const
    {
        return writeImageFile(dir.filePath(name), content);
    }

    // Hands an image over as the operator does; the spy sees what went to the link.
    void upload(const QString &path, QSignalSpy &handedOver)
    {
        // Compared with the earlier count, so the helper also serves for a second upload on the
        // same spy. The image must be handed over within the click, as no event loop runs in
        // between. A failed QCOMPARE leaves only this helper; the calling test goes on, already
        // marked as failed.
        const int before = handedOver.count();
        view.choose(path);
        view.updateButton()->click();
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
        view = UpdateDialogView(dialog);
    }

    void cleanup()
    {
        delete dialog;
        dialog = nullptr;
    }

    void newDialog_isIdleWithItsTextsAndLayout()
    {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Обновление контроллера"));
        view.expectState(kUpdateIdle);
        QCOMPARE(view.pathLabel()->text(), QStringLiteral("/home"));
        QCOMPARE(view.browseButton()->text(), QStringLiteral("..."));
        QVERIFY(view.browseButton()->isEnabled());
        QCOMPARE(view.updateButton()->text(), QStringLiteral("Обновить"));
        QCOMPARE(view.cancelButton()->text(), QStringLiteral("Отмена"));
        // One upload gets one time limit; a repeating timer would report the failure again and
        // again.
        QVERIFY(waitTimer()->isSingleShot());
        QVERIFY(!waitTimer()->isActive());
        auto *group = dialog->findChild<QGroupBox *>(QStringLiteral("fileGroup"));
        QVERIFY(group && group->title().isEmpty());
        // The group holds what concerns the file. The two action buttons are checked to be outside
        // it, and the geometry comparisons below rely on that: widget positions are relative to
        // the parent.
        QVERIFY(group->isAncestorOf(view.statusLabel()) && group->isAncestorOf(view.pathLabel())
                && group->isAncestorOf(view.browseButton()));
        QVERIFY(!group->isAncestorOf(view.updateButton()) && !group->isAncestorOf(view.cancelButton()));

        dialog->show();
        // The layout has given the widgets their final places only once the window is shown, so
        // the geometry is read after this.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Checked with the dialog shown, because a child of a hidden window reports itself as not
        // visible anyway.
        QVERIFY(!view.progressBar()->isVisible());
        // Top to bottom: the status, then the file's row with the button on its right.
        QVERIFY(view.statusLabel()->geometry().bottom() <= view.pathLabel()->geometry().top());
        QVERIFY(view.pathLabel()->geometry().right() < view.browseButton()->geometry().left());
        // Below the group, to the right: "Отмена" then "Обновить".
        const QRect cancel = view.cancelButton()->geometry();
        const QRect update = view.updateButton()->geometry();
        QVERIFY(cancel.top() > group->geometry().bottom());
        QVERIFY(cancel.right() < update.left());
        // At most about 30 pixels of margin on the right, and the whole pair in the right half, so
        // the buttons are neither stretched nor centred.
        QVERIFY(update.right() > dialog->width() - 30);
        QVERIFY(cancel.left() > dialog->width() / 2);
    }

    void cancelButton_closesTheDialog()
    {
        QSignalSpy rejected(dialog, &QDialog::rejected);
        dialog->show();
        view.cancelButton()->click();
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!dialog->isVisible());
    }

    void choosingAFile_data()
    {
        QTest::addColumn<QStringList>("answers");   // what the file dialog gives, in turn
        // The path that must stand in the label after the last answer.
        QTest::addColumn<QString>("shownPath");
        QTest::addColumn<bool>("updateEnabled");
        // Where the last opening of the file dialog started. With two answers, the second opening
        // must start at the file chosen first.
        QTest::addColumn<QString>("lastOfferedDirectory");

        const QString first = QStringLiteral("/tmp/first.bin");
        const QString second = QStringLiteral("/tmp/second.bin");
        QTest::newRow("a file") << QStringList{first} << first << true << QStringLiteral("/home");
        QTest::newRow("cancelled at once") << QStringList{QString()} << QStringLiteral("/home") << false
                                           << QStringLiteral("/home");
        // Traced: the first opening is offered /home and gives the first file; the second is
        // offered that file and is cancelled, so the label and the enabled button stay as they
        // were.
        QTest::newRow("cancelled after a file") << QStringList{first, QString()} << first << true << first;
        QTest::newRow("a second file") << QStringList{first, second} << second << true << first;
    }

    void choosingAFile()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, shownPath);
        QFETCH(bool, updateEnabled);
        QFETCH(QString, lastOfferedDirectory);
        // Each call replaces what the view recorded of the offer, so only the last one is compared
        // below. Nothing creates these files: choosing one only stores its path, and reading waits
        // for the upload.
        for (const QString &answer : answers)
            view.choose(answer);
        QCOMPARE(view.offeredCaption(), QStringLiteral("Open File"));
        QCOMPARE(view.offeredDirectory(), lastOfferedDirectory);
        QCOMPARE(view.pathLabel()->text(), shownPath);
        view.expectState(updateEnabled ? kUpdateFileChosen : kUpdateIdle);
    }

    // Qt's own file dialog, as the program uses it: its title, where it starts, and that
    // cancelling it changes nothing. (Choosing goes through the test's chooser above: a file
    // accepted in Qt's dialog before its folder has loaded would open a box of its own.)
    void qtFileDialog_startsAtTheLastFile_andCancellingKeepsIt()
    {
        // The file is never created; its path alone decides where the next dialog starts.
        view.choose(dir.filePath(QStringLiteral("last.bin")));
        // Takes away the test's own chooser, so that the browse button opens Qt's dialog.
        dialog->setFileChooser(nullptr);
        ModalAnswerer answerer;
        QString startDirectory;
        QStringList filters;
        // Runs while the click below is still blocked in the modal dialog. It copies the values
        // out, since the dialog may be gone once the click returns, and then closes it, which
        // counts as a cancel.
        answerer.answerNext([&](QWidget *modal) {
            if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                startDirectory = files->directory().absolutePath();
                filters = files->nameFilters();
            }
            modal->close();
        });
        view.browseButton()->click();
        QVERIFY(answerer.answered());
        QCOMPARE(answerer.title(), QStringLiteral("Open File"));
        // The last file's path was given, and the dialog opens in the folder that contains it.
        QCOMPARE(startDirectory, dir.path());
        QCOMPARE(filters, QStringList{QStringLiteral("All Files (*)")});
        QCOMPARE(view.pathLabel()->text(), dir.filePath(QStringLiteral("last.bin")));
        view.expectState(kUpdateFileChosen);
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
                                  << QStringLiteral("Это не обычный файл");
        QTest::newRow("empty") << QStringLiteral("empty.bin") << qint64(0) << false << QStringLiteral("Файл пуст");
        // 4294967297 bytes, two more than 4294967295, the largest number that 32 bits can hold.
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
        // The folder is made for the negative size only; the other rows get a file of exactly the
        // given size, which is closed at the end of the block, before the dialog opens it.
        if (size < 0) {
            QVERIFY(QDir().mkpath(path));
        } else {
            // A sparse file: its size is all the refusal looks at.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        }
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        view.choose(path);
        // Removed between the choice and the click, so the failure must come from opening the file
        // at upload time.
        if (removedAfterChoice)
            QVERIFY(QFile::remove(path));

        ModalAnswerer answerer;
        // Set up before the click, because the box is modal and the click doesn't return until it
        // is answered.
        answerer.pressNext(QMessageBox::Ok);
        view.updateButton()->click();
        QVERIFY(answerer.answered());
        QCOMPARE(answerer.title(), QStringLiteral("Ошибка Открытия файла"));
        QVERIFY2(answerer.text().startsWith(reasonStart), qPrintable(answerer.text()));
        QCOMPARE(handedOver.count(), 0);
        // The choice is kept after the error, so the operator can try again or choose another
        // file.
        view.expectState(kUpdateFileChosen);
        QVERIFY(!waitTimer()->isActive());
        // Removes the files at once, the huge one included. It doesn't remove a folder; that goes
        // with the temporary directory.
        QFile::remove(path);
    }

    void upload_handsTheWholeFileOverAndWaits()
    {
        QByteArray image(3000, '\0');
        // Multiples of 7 cut down to a byte: index 37 gives 259, stored as 3. As 7 is odd, any 256
        // bytes in a row hold every byte value, zeros too, so treating the image as text would cut
        // it short at its very first byte.
        for (int i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 7);
        const QString path = writeFile(QStringLiteral("image.bin"), image);
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        QVERIFY(handedOver.isValid());
        dialog->show();
        upload(path, handedOver);
        QCOMPARE(handedOver.at(0).at(0).toByteArray(), image);
        view.expectState(kUpdateWaiting);
        QVERIFY(view.progressBar()->isVisible());
        QCOMPARE(view.progressBar()->value(), 0);
        QVERIFY(waitTimer()->isActive());
        // The limit depends on the image's size, so the timer must have been given the number for
        // this very image.
        QCOMPARE(waitTimer()->interval(), dialog->waitLimitMs(image.size()));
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
        // An empty image gives 100000 / 9600 = 10 ms of sending plus 50000 ms of waiting, twice:
        // 100020 ms. For 1 MiB it is 1092277 + 50000, twice: 2284554 ms, about 38 minutes. The sum
        // is done in qint64, as the product for 16 MiB no longer fits 32 bits.
        const qint64 lowest = 2 * ((imageBytes + 10) * 10 * 1000 / 9600 + 5 * 10000);
        const qint64 limit = dialog->waitLimitMs(imageBytes);
        QVERIFY2(limit >= lowest, qPrintable(QStringLiteral("%1 < %2").arg(limit).arg(lowest)));
        // Ten minutes of slack at most, so that a dead link is still reported in reasonable time.
        QVERIFY2(limit <= lowest + 10 * 60 * 1000, qPrintable(QStringLiteral("%1").arg(limit)));
        // The dialog must take the link's own figure; a separate formula could drift away from it
        // when the link's timeouts change.
        QCOMPARE(qint64(limit), WorkSerial::firmwareUploadWorstCaseMs(imageBytes));
    }

    void waitLimit_ofTheLargestImageFitsTheTimer()
    {
        // 2000 MiB need about 2184533333 ms for a single attempt, already past the 2147483647 that
        // a QTimer interval, an int, can hold. The limit must stop at that maximum; a wrapped
        // value could turn negative.
        QCOMPARE(dialog->waitLimitMs(qint64(2000) * 1024 * 1024), std::numeric_limits<int>::max());
    }

    void waitLimit_setForATest_replacesTheWorstCase()
    {
        // A positive limit holds for an image of any size, and zero brings the calculated one
        // back. Tests that need a quick timeout, and then none, depend on both.
        dialog->setWaitLimitMs(1500);
        QCOMPARE(dialog->waitLimitMs(1024 * 1024), 1500);
        dialog->setWaitLimitMs(0);
        QCOMPARE(qint64(dialog->waitLimitMs(1024)), WorkSerial::firmwareUploadWorstCaseMs(1024));
    }

    void result_isToldByTheDialogOrByTheMainWindow_data()
    {
        QTest::addColumn<bool>("good");
        // Decides who tells the result: the shown dialog in a box of its own, or else the main
        // window through sigTextToMWindow. Exactly one of them must do so.
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::newRow("accepted, dialog shown") << true << true << kUpdateGoodText << QMessageBox::Information;
        QTest::newRow("accepted, dialog closed") << true << false << kUpdateGoodText << QMessageBox::Information;
        QTest::newRow("failed, dialog shown") << false << true << kUpdateFailText << QMessageBox::Critical;
        QTest::newRow("failed, dialog closed") << false << false << kUpdateFailText << QMessageBox::Critical;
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
        // Closed while the upload is still out; the answer arrives later and finds no visible
        // dialog.
        if (!shown)
            dialog->close();

        ModalAnswerer answerer;
        // Set up in the closed case too, so that an unwanted box would be answered and noticed
        // instead of blocking the test.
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
            // Gives a box opened with a delay the time to appear before its absence is taken as
            // proven.
            QTest::qWait(100);
            QVERIFY(!answerer.answered());
            QCOMPARE(toWindow.count(), 1);
            // The inner parentheses keep the commas of the braced list from splitting the macro's
            // arguments.
            QCOMPARE(toWindow.at(0), (QList<QVariant>{QStringLiteral("Обновление"), text}));
        }
        // After a result: closed, ready for a new choice, the last file kept.
        QVERIFY(!dialog->isVisible());
        view.expectState(kUpdateIdle);
        QCOMPARE(view.pathLabel()->text(), path);
        QVERIFY(!waitTimer()->isActive());
        // Shown again because the hidden dialog would report the progress bar as invisible
        // whatever its state.
        dialog->show();
        QVERIFY(!view.progressBar()->isVisible());
        view.expectState(kUpdateIdle);
    }

    void resultWithNoUploadOut_isIgnored()
    {
        QSignalSpy toWindow(dialog, &DialogUpdateControl::sigTextToMWindow);
        // No answerer is set up here: neither call may open a box, which nothing would close.
        dialog->slotUpdateGood();
        dialog->slotUpdateFail();
        QCOMPARE(toWindow.count(), 0);
        view.expectState(kUpdateIdle);
    }

    void choosingAFileWhileWaiting_doesNotOfferASecondUpload()
    {
        const QString path = writeFile(QStringLiteral("first.bin"), "image");
        const QString next = writeFile(QStringLiteral("next.bin"), "other");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        dialog->show();
        upload(path, handedOver);
        // Browsing stays possible during an upload and changes the label, but the state must
        // remain the waiting one, with no second image handed over.
        view.choose(next);
        QCOMPARE(view.pathLabel()->text(), next);
        view.expectState(kUpdateWaiting);
        QCOMPARE(handedOver.count(), 1);
    }

    void closingWhileWaiting_reopensInTheWaitingState()
    {
        const QString path = writeFile(QStringLiteral("reopen.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        dialog->show();
        upload(path, handedOver);
        // Closing only hides the dialog: the upload goes on, and so does its time limit.
        dialog->close();
        QVERIFY(waitTimer()->isActive());
        dialog->show();
        view.expectState(kUpdateWaiting);
        QVERIFY(view.progressBar()->isVisible());
    }

    // The dialog gives up on upload A; the link still answers A before it sends B: A's
    // acceptance is told in a box of its own and is not taken for B's.
    void timeLimit_failsTheUpload_andItsLateAcceptanceIsToldButNotTakenForTheNext()
    {
        const QString path = writeFile(QStringLiteral("timer.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        QSignalSpy toWindow(dialog, &DialogUpdateControl::sigTextToMWindow);
        // Set before the upload, which starts the timer with the limit valid at that moment.
        dialog->setWaitLimitMs(200);
        dialog->show();
        ModalAnswerer answerer;
        // The box comes from the timer, in the event loop that the waiting macro below runs, so
        // the answer has to be ready before that.
        answerer.pressNext(QMessageBox::Ok);
        upload(path, handedOver);
        QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), 5000);
        QCOMPARE(answerer.text(), kUpdateFailText);
        QCOMPARE(answerer.icon(), QMessageBox::Critical);
        QVERIFY(!dialog->isVisible());

        // Back to the calculated limit, over 100 s even for an empty image, so that upload B can't
        // time out during the test.
        dialog->setWaitLimitMs(0);
        dialog->show();
        upload(path, handedOver);
        ModalAnswerer late;
        late.pressNext(QMessageBox::Ok);
        // Answers carry no mark of their upload, so they are matched in the order of handing over:
        // the first one after the timeout is A's, though B is already out.
        dialog->slotUpdateGood();            // A's answer, too late
        QVERIFY(late.answered());
        QCOMPARE(late.title(), QStringLiteral("Обновление"));
        QCOMPARE(late.text(), kUpdateLateGoodText);
        QCOMPARE(late.icon(), QMessageBox::Information);
        QCOMPARE(toWindow.count(), 0);
        // The late answer must leave B alone: the dialog stays open and goes on waiting.
        QVERIFY(dialog->isVisible());
        view.expectState(kUpdateWaiting);
        ModalAnswerer second;
        second.pressNext(QMessageBox::Ok);
        // With A's answer used up, this one counts for B and ends the wait.
        dialog->slotUpdateFail();            // B's answer
        QVERIFY(second.answered());
        QCOMPARE(second.text(), kUpdateFailText);
        view.expectState(kUpdateIdle);
    }

    // After the time limit has said the update failed, the controller's answer to that
    // upload: an acceptance is told once more (by the dialog or the main window), a
    // failure is not told twice.
    void lateAnswer_afterTheTimeLimit_data()
    {
        QTest::addColumn<bool>("good");
        QTest::addColumn<bool>("shown");
        // A row without a text expects silence: the failure has been told already.
        QTest::addColumn<QString>("text");
        QTest::newRow("acceptance, dialog shown") << true << true << kUpdateLateGoodText;
        QTest::newRow("acceptance, dialog closed") << true << false << kUpdateLateGoodText;
        QTest::newRow("failure, dialog shown") << false << true << QString();
        QTest::newRow("failure, dialog closed") << false << false << QString();
    }

    void lateAnswer_afterTheTimeLimit()
    {
        QFETCH(bool, good);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        const QString path = writeFile(QStringLiteral("late.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        QSignalSpy toWindow(dialog, &DialogUpdateControl::sigTextToMWindow);
        dialog->setWaitLimitMs(100);
        // The dialog was never shown, but its button can still be clicked, and the timeout's
        // failure therefore goes to the main window as the first signal.
        upload(path, handedOver);
        QTRY_COMPARE_WITH_TIMEOUT(toWindow.count(), 1, 5000);   // given up while closed
        QCOMPARE(toWindow.at(0).at(1).toString(), kUpdateFailText);
        // Only later uploads would use this; the limit that has already expired isn't affected.
        dialog->setWaitLimitMs(0);
        if (shown)
            dialog->show();

        ModalAnswerer box;
        // Set up for all four rows, so that a box in a row that expects none is caught by the
        // comparison below.
        box.pressNext(QMessageBox::Ok);
        if (good)
            dialog->slotUpdateGood();
        else
            dialog->slotUpdateFail();
        QTest::qWait(100);
        const bool told = !text.isEmpty();
        QCOMPARE(box.answered(), told && shown);
        // One signal is the failure told at the timeout. The second comes only when a late
        // acceptance arrives with the dialog closed; with the dialog shown it goes into the box
        // instead, and the count stays at 1.
        QCOMPARE(toWindow.count(), (told && !shown) ? 2 : 1);
        if (box.answered()) {
            QCOMPARE(box.text(), text);
            QCOMPARE(box.icon(), QMessageBox::Information);
        }
        if (toWindow.count() == 2)
            QCOMPARE(toWindow.at(1), (QList<QVariant>{QStringLiteral("Обновление"), text}));
        // Only once: a second answer has no upload left to belong to.
        dialog->slotUpdateGood();
        // Time for a delayed reaction before the unchanged count is believed.
        QTest::qWait(100);
        QCOMPARE(toWindow.count(), (told && !shown) ? 2 : 1);
        view.expectState(kUpdateIdle);
    }

    void progress_showsKilobytesSentThenTheWaitForTheController_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("status");
        // The bar counts in thousandths of the image, rounded down.
        QTest::addColumn<int>("bar");
        QTest::newRow("start") << qint64(0) << qint64(1048576) << QStringLiteral("Отправлено 0 из 1024 КБ") << 0;
        QTest::newRow("half") << qint64(524288) << qint64(1048576) << QStringLiteral("Отправлено 512 из 1024 КБ") << 500;
        // Both numbers are rounded down, so one missing byte keeps the display at 1023 KB and 999.
        // The full bar and the other text are left for the moment when everything has been sent.
        QTest::newRow("almost all") << qint64(1048575) << qint64(1048576) << QStringLiteral("Отправлено 1023 из 1024 КБ")
                                    << 999;
        QTest::newRow("all") << qint64(1048576) << qint64(1048576) << QStringLiteral("Ждём ответа контроллера.") << 1000;
        // The sent part is rounded down and the total up: 1000 / 1024 gives 0 and 1500 / 1024
        // gives 2, so a small image never shows a total of 0 KB. The bar gets 1000 * 1000 / 1500 =
        // 666.
        QTest::newRow("part of a small image") << qint64(1000) << qint64(1500) << QStringLiteral("Отправлено 0 из 2 КБ")
                                               << 666;
        // Nothing to send counts as all sent, and the share must not be worked out by dividing by
        // the zero total.
        QTest::newRow("empty image") << qint64(0) << qint64(0) << QStringLiteral("Ждём ответа контроллера.") << 1000;
    }

    void progress_showsKilobytesSentThenTheWaitForTheController()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(QString, status);
        QFETCH(int, bar);
        // Five bytes of content, unrelated to the numbers in the table: the dialog must show what
        // the link reports and not the size of its own file.
        const QString path = writeFile(QStringLiteral("progress.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        dialog->show();
        upload(path, handedOver);
        dialog->slotUploadProgress(sent, total);
        QCOMPARE(view.statusLabel()->text(), status);
        QCOMPARE(view.progressBar()->value(), bar);
        // Even with everything sent, the upload is over only when the controller answers, so both
        // buttons stay disabled.
        QVERIFY(!view.updateButton()->isEnabled() && !view.cancelButton()->isEnabled());
    }

    void progressWithNoUploadOut_isNotShown()
    {
        dialog->show();
        // Bytes reported with no upload out must change neither the state nor the bar.
        dialog->slotUploadProgress(10, 100);
        view.expectState(kUpdateIdle);
        QVERIFY(!view.progressBar()->isVisible());
    }

    // Upload A was given up by the time limit and still waits in the link before B.
    void progressOfAnOlderUpload_isNotShownAsTheNewOnes()
    {
        const QString path = writeFile(QStringLiteral("older.bin"), "image");
        QSignalSpy handedOver(dialog, &DialogUpdateControl::sigUpdateGO);
        // Short for A only; it is reset below before B is handed over.
        dialog->setWaitLimitMs(100);
        QSignalSpy toWindow(dialog, &DialogUpdateControl::sigTextToMWindow);
        upload(path, handedOver);
        QTRY_COMPARE_WITH_TIMEOUT(toWindow.count(), 1, 5000);   // A given up while the dialog was closed
        dialog->setWaitLimitMs(0);
        dialog->show();
        upload(path, handedOver);
        // Progress carries no mark of its upload either. While A's answer is still due, these
        // bytes are taken as A's and B's bar stays at 0.
        dialog->slotUploadProgress(2048, 4096);                // A's bytes
        view.expectState(kUpdateWaiting);
        QCOMPARE(view.progressBar()->value(), 0);
        ModalAnswerer late;
        late.pressNext(QMessageBox::Ok);
        // From here on nothing older than B is left, so the same numbers that were ignored above
        // must now be shown.
        dialog->slotUpdateGood();                              // A's answer
        QVERIFY(late.answered());
        QCOMPARE(late.text(), kUpdateLateGoodText);
        dialog->slotUploadProgress(2048, 4096);                // B's bytes
        // 2048 and 4096 bytes are 2 and 4 KB, and half of the bar's 1000 steps is 500.
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("Отправлено 2 из 4 КБ"));
        QCOMPARE(view.progressBar()->value(), 500);
    }
};

QTEST_MAIN(TestDialogUpdateControl)
#include "tst_dialogupdatecontrol.moc"
