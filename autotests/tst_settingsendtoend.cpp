// The controller's settings end to end: the real main window, settings dialog,
// communication thread and worker against the simulated controller on a real
// pseudo-terminal.

#include "helpers/boxanswerer.h"
#include "helpers/localtimetestmain.h"
#include "helpers/modalanswerer.h"
#include "helpers/monitoronsimulator.h"
#include "helpers/screenshot.h"
#include "helpers/simulatorprocess.h"

#include "documents/settingsdocument.h"
#include "link/controllersthread.h"
#include "monitor/displaydatetime.h"
#include "settings/dialogsettings.h"
#include "settings/qqlineedit.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// Types into a field as the operator does and leaves it with Return.
void retype(QQLineEdit *field, const QString &text)
{
    // The text goes in as key events because setText() would not emit textEdited(). Selecting
    // everything and pressing Backspace empties the field first, otherwise the typed characters
    // would join the old value. The final Return ends the edit as the operator would.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

// Each test drives a fresh pair of main window and simulator, built in init() and deleted in
// cleanup(). Checks inside a helper or a lambda leave only that function when they fail: the test
// is marked as failed, but its remaining lines still run.
class TestSettingsEndToEnd : public QObject
{
    Q_OBJECT

private:
    // Only plant is owned here. The other four pointers are taken from it in init() and must not
    // be used after cleanup() has deleted it.
    MainWindow *window = nullptr;
    ControllersThread *thread = nullptr;
    DialogSettings *settings = nullptr;
    MonitorOnSimulator *plant = nullptr;
    SimulatorProcess *sim = nullptr;

    // The three lookups go by object name and give null when nothing matches, so the names used in
    // the tests must follow those set in the dialog.
    QQLineEdit *field(const char *key) const { return settings->findChild<QQLineEdit *>(QLatin1String(key)); }
    QPushButton *button(const char *name) const { return settings->findChild<QPushButton *>(QLatin1String(name)); }
    QCheckBox *box(const char *name) const { return settings->findChild<QCheckBox *>(QLatin1String(name)); }
    QString liveClock() const { return window->findChild<DisplayDateTime *>()->findChild<QLabel *>()->text(); }

    // "Настройки..." as the operator chooses it: the dialog opens once the controller has
    // answered, the work runs over it, then the dialog is closed with "Закрыть".
    void withSettingsDialog(const std::function<void()> &work)
    {
        bool done = false;
        ModalAnswerer answerer;
        // Armed before the action is triggered, so that it is already waiting when the modal
        // window appears.
        answerer.answerNext([&](QWidget *modal) {
            if (modal == settings)
                work();
            else
                qWarning("another window than the settings dialog opened: %s", qPrintable(modal->windowTitle()));
            // Runs even when a check in the work has failed, since that returns from the work
            // alone; the modal dialog is not left open.
            modal->findChild<QPushButton *>(QStringLiteral("closeButton"))->click();
            done = true;
        });
        plant->action("actionSettings")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QVERIFY(!settings->isVisible());
    }

    // Presses a button over the open dialog and answers the result box it brings.
    void pressAndAnswer(QPushButton *pressed, BoxAnswerer &result)
    {
        // Armed before the click for the same reason as in withSettingsDialog(). The answerer
        // belongs to the caller, who reads the box's title and text from it after the dialog has
        // closed.
        result.pressNext(QMessageBox::Ok);
        pressed->click();
        QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 10000);
    }

private slots:
    void init()
    {
        // A new simulator for each test keeps the request counts exact: the tests compare them
        // with fixed numbers.
        plant = new MonitorOnSimulator;
        QVERIFY2(plant->start(QStringList(), QSize(1400, 900)), qPrintable(plant->errorString()));
        sim = &plant->simulator();
        window = plant->window();
        thread = plant->thread();
        // The dialog exists before it is first opened, so one pointer serves every opening and
        // withSettingsDialog() can recognise the modal window by it.
        settings = window->findChild<DialogSettings *>();
        QVERIFY(settings);
        plant->chooseSimulatorInDialog();
        // Every test starts from this action, and triggering a disabled action does nothing.
        // Checking here avoids a timeout later that would not tell the cause.
        QVERIFY(plant->action("actionSettings")->isEnabled());
    }

    void cleanup()
    {
        delete plant;
        plant = nullptr;
    }

    void changedSettings_areWrittenAndSeenOnReopening()
    {
        BoxAnswerer result;
        withSettingsDialog([&] {
            QCOMPARE(field("virmaSerialNum")->text(), QStringLiteral("20231107"));
            QCOMPARE(field("floatVoltage")->text(), QStringLiteral("54.0"));
            QVERIFY(box("fastChargeBox")->isChecked());
            saveScreenshot(*settings, QStringLiteral("settings-dialog-from-simulator.png"));
            retype(field("virmaSerialNum"), QStringLiteral("424242"));
            // The box was checked, so one click clears it, which also disables the boost voltage
            // field.
            QTest::mouseClick(box("fastChargeBox"), Qt::LeftButton);
            QVERIFY(!field("boostVoltage")->isEnabled());
            pressAndAnswer(button("writeButton"), result);
        });
        QCOMPARE(result.title(), QStringLiteral("Настройки"));
        QCOMPARE(result.text(), QStringLiteral("Настройки успешко записаны."));
        QCOMPARE(result.icon(), QMessageBox::Critical);
        // With the dialog still open, the box belongs to it; once it is closed, the main window is
        // the parent, as writeAcknowledgedAfterClosing_isShownByTheMainWindow() checks.
        QCOMPARE(result.parentWidget(), settings);
        QCOMPARE(requestsInLog(*sim, 3), 1);

        QStringList keptLines = sim->command(QStringLiteral("settings"));
        // The reply ends with a status line, which has to be taken off before the rest can be
        // loaded as a settings document. The emptiness test comes first because takeLast() needs a
        // non-empty list.
        QVERIFY(!keptLines.isEmpty() && keptLines.takeLast() == QLatin1String("ok"));
        const QByteArray keptText = keptLines.join(QLatin1Char('\n')).toUtf8();
        SettingsDocument kept;
        QCOMPARE(int(kept.load(keptText)), int(SettingsDocument::LoadResult::Loaded));
        QCOMPARE(kept.value(SettingsParamId::VirmaSerialNum), QStringLiteral("424242"));
        QCOMPARE(kept.value(SettingsParamId::BatteryParams), QStringLiteral("1:0 4:1 "));
        QVERIFY(keptText.contains("service.hoursRun"));

        // The second opening shows what the controller returns, not what was left in the fields.
        withSettingsDialog([&] {
            QCOMPARE(field("virmaSerialNum")->text(), QStringLiteral("424242"));
            QVERIFY(!box("fastChargeBox")->isChecked());
            QVERIFY(box("upkbBox")->isChecked());
            QVERIFY(!field("boostVoltage")->isEnabled());
            QVERIFY(settings->invalidFieldIds().isEmpty());
        });
        // One read for each opening: two openings, two requests.
        QCOMPARE(requestsInLog(*sim, 2), 2);
    }

    void writtenDateAndSynchronisation_theLiveClockFollows()
    {
        plant->startPolling();
        QTRY_VERIFY_WITH_TIMEOUT(!liveClock().isEmpty(), 5000);

        BoxAnswerer written;
        BoxAnswerer synchronised;
        // Copied while the dialog is open, because the synchronisation that follows replaces the
        // written date on the live clock.
        QString clockAfterWriting;
        withSettingsDialog([&] {
            auto *edit = settings->findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit"));
            edit->setDateTime(QDateTime(QDate(2030, 5, 6), QTime(12, 0, 0)));
            pressAndAnswer(button("writeTimeButton"), written);
            // The minutes are left open after their first digit because the clock runs on: 12:00
            // to 12:09 all match.
            QTRY_VERIFY_WITH_TIMEOUT(liveClock().contains(QStringLiteral("06/05/2030 12:0")), 10000);
            clockAfterWriting = liveClock();
            pressAndAnswer(button("syncButton"), synchronised);
            const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
            QTRY_VERIFY_WITH_TIMEOUT(liveClock().contains(today), 10000);
        });
        QVERIFY(clockAfterWriting.contains(QStringLiteral("06/05/2030")));
        QCOMPARE(written.title(), QStringLiteral("Установка времени"));
        QCOMPARE(written.text(), QStringLiteral("Успешно установлено время."));
        QCOMPARE(synchronised.text(), QStringLiteral("Успешно установлено время."));
        // One request from writing the date and one from synchronising.
        QCOMPARE(requestsInLog(*sim, 13), 2);
        // Moscow is three hours east: twelve quarter hours.
        QVERIFY(sim->command(QStringLiteral("status")).join(QLatin1Char(' ')).contains(QStringLiteral("zone=12")));
    }

    void writeAcknowledgedAfterClosing_isShownByTheMainWindow()
    {
        // The answer may come while the closed dialog's opening is still unwinding.
        BoxAnswerer result;
        result.pressNext(QMessageBox::Ok);
        withSettingsDialog([&] {
            QSignalSpy sent(settings, &DialogSettings::sigSaveSettings);
            button("writeButton")->click();
            // The signal is emitted within the click, so no waiting is needed. The work then
            // returns at once and the dialog is closed without waiting for the box.
            QCOMPARE(sent.count(), 1);
        });
        QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 10000);
        QCOMPARE(result.title(), QStringLiteral("Настройки"));
        QCOMPARE(result.text(), QStringLiteral("Настройки успешко записаны."));
        QCOMPARE(result.parentWidget(), window);
    }

    // The controller takes the settings but its answer is lost: the settings are read
    // again and the box says that everything went in, parameter by parameter.
    void writeWhoseAnswerIsLost_isReadBackAndToldAsWritten()
    {
        // Only the answer to the write is dropped. Opening the dialog uses command 2, which still
        // works, and so does the reading back.
        QVERIFY(sim->commandOk(QStringLiteral("fault drop on cmd 3")));
        BoxAnswerer result;
        withSettingsDialog([&] {
            retype(field("floatVoltage"), QStringLiteral("54.7"));
            result.pressNext(QMessageBox::Ok);
            button("writeButton")->click();
            // The wait is long because the write must first be given up as unanswered and the
            // settings read again before the box appears.
            QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 120000);
        });
        QVERIFY(sim->commandOk(QStringLiteral("fault clear")));
        QCOMPARE(result.title(), QStringLiteral("Настройки"));
        QVERIFY2(result.text().startsWith(QStringLiteral("Ответ на запись не получен, но настройки прочитаны снова: всё записано.\n")),
                 qPrintable(result.text()));
        QVERIFY2(result.text().contains(QStringLiteral(": записано (54.7)")), qPrintable(result.text()));
    }

    void settingsThatCannotBeRead_areReportedByTheMainWindow()
    {
        QVERIFY(sim->commandOk(QStringLiteral("fault error 101 once cmd 2")));
        BoxAnswerer result;
        result.pressNext(QMessageBox::Ok);
        // Triggered directly, not through withSettingsDialog(), which would wait for a dialog that
        // must not open here.
        plant->action("actionSettings")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(result.answered(), 15000);
        QCOMPARE(result.title(), QStringLiteral("Настройки"));
        QCOMPARE(result.text(), QStringLiteral("Не удалось загрузить настройки c контроллера."));
        QCOMPARE(result.icon(), QMessageBox::Critical);
        QVERIFY(!settings->isVisible());
    }

    // The entry pressed twice before the controller answered: the second document must
    // not overwrite what the operator is typing into the first.
    void secondDocumentWhileTheDialogIsOpen_leavesTheEditsAlone()
    {
        withSettingsDialog([&] {
            retype(field("virmaSerialNum"), QStringLiteral("31337"));
            // Stands in for the second press of the entry, which the open modal dialog would
            // block.
            thread->slotSettingsLoad();
            QSignalSpy read(thread, &ControllersThread::sigSettingsLoad);
            // Without waiting for the second document, the comparison below would pass before
            // anything could have overwritten the field.
            QVERIFY(read.wait(10000));
            QCOMPARE(field("virmaSerialNum")->text(), QStringLiteral("31337"));
            QVERIFY(settings->isVisible());
        });
    }
};

// The zone=12 check depends on the local time zone of this process: 3 hours × 4 quarters = 12.
// Under another offset it would fail, so the choice of main function matters.
ZARION_LOCALTIME_TEST_MAIN(TestSettingsEndToEnd)
#include "tst_settingsendtoend.moc"
