/*
 * Drives a ControllersThread by hand and watches its signals with QSignalSpy, with no device
 * involved. Most tests build a Pack with finished(), pass it straight to slotWorkerDoWork() and
 * read the spies at once, so the thread itself need not run; only the shutdown tests start it.
 * Functions ending in _data fill the table for the function of the same name, which then runs once
 * per row. A failed exchange can leave data_error_send.xml on disk, and the tests share one
 * folder, so init() has to clear that name before each row.
 */
#include "helpers/temporaryworkdir.h"
#include "link/commandcode.h"
#include "link/controllersthread.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

// How the communication thread turns finished exchanges into GUI signals and reports.
class TestControllersThread : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run, so whatever one row leaves there is still present for the
    // next until init() removes it.
    TemporaryWorkDir workDir;

    // Stands in for a completed exchange: the outcome and the answer are set directly. sendData is
    // not touched, so a test that needs it sets it on the returned pack.
    static Pack finished(quint8 command, StatusSendCommand status, const QByteArray &answer = QByteArray())
    {
        Pack pack(command);
        pack.status = status;
        pack.answer = answer;
        return pack;
    }

private slots:
    // If this check fails, Qt Test skips the test functions, so no dump is written anywhere else.
    void initTestCase()
    {
        // The dump files land in the current directory.
        QVERIFY(workDir.isValid());
    }

    void init()
    {
        // The name may belong to a directory, made by the unwritable dump test, or to a file, left
        // by a reported failure. rmdir() takes only an empty directory and remove() only a file,
        // so both are tried, and their results are ignored because at least one fails each time.
        QDir dir(workDir.path());
        dir.rmdir(QStringLiteral("data_error_send.xml"));
        dir.remove(QStringLiteral("data_error_send.xml"));
    }

    void goodAnswer_reachesItsReceiver_data()
    {
        // Commands are stored as int and signals as SIGNAL() text, so one test body can serve
        // signals with different signatures.
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<bool>("carriesDocument");
        QTest::newRow("settings") << int(ReadSettings) << QByteArray(SIGNAL(sigSettingsLoad(QByteArray))) << true;
        QTest::newRow("settings written") << int(WriteSettings) << QByteArray(SIGNAL(sigSendSettings())) << false;
        QTest::newRow("live state") << int(ReadValues) << QByteArray(SIGNAL(sigDisplay(QByteArray))) << true;
        QTest::newRow("archive") << int(ReadTests) << QByteArray(SIGNAL(sigTests(QByteArray))) << true;
        QTest::newRow("firmware") << int(UpdateFirmware) << QByteArray(SIGNAL(sigUpdateFW())) << false;
        QTest::newRow("test start") << int(TestStart) << QByteArray(SIGNAL(sigTestStart())) << false;
        QTest::newRow("test stop") << int(TestStop) << QByteArray(SIGNAL(sigTestStop())) << false;
        QTest::newRow("test after charge") << int(TestAfterCharge) << QByteArray(SIGNAL(sigTestAfterCharge())) << false;
        QTest::newRow("equalizing start") << int(EqualizingChargeStart)
                                          << QByteArray(SIGNAL(sigEqualizingChargeStart())) << false;
        QTest::newRow("equalizing stop") << int(EqualizingChargeStop)
                                         << QByteArray(SIGNAL(sigEqualizingChargeStop())) << false;
        QTest::newRow("clock set") << int(SetDateTime) << QByteArray(SIGNAL(sigSetDateTimeGood())) << false;
    }

    void goodAnswer_reachesItsReceiver()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, signal);
        QFETCH(bool, carriesDocument);
        ControllersThread thread;
        QSignalSpy spy(&thread, signal.constData());
        QSignalSpy errors(&thread, &ControllersThread::sigErrorConnect);
        // A signature in the table that matches no signal makes the spy invalid; without this
        // check it would look like a signal that was not emitted.
        QVERIFY(spy.isValid());
        thread.slotWorkerDoWork(finished(quint8(command), LinkOk, "<doc a=\"1\"/>"));
        QCOMPARE(spy.count(), 1);
        // Signals without a document have an empty argument list, so at(0) may be read only for
        // the rows that carry one.
        if (carriesDocument)
            QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("<doc a=\"1\"/>"));
        QCOMPARE(errors.count(), 0);
    }

    void failedExchange_isReportedWithDump_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("wrong CRC on a poll") << int(ReadValues) << int(AnswerCrcError)
                                             << QStringLiteral("Контрольная сумма не верна.");
        QTest::newRow("archive poll timed out") << int(ReadTests) << int(AnswerTimeout)
                                                << QStringLiteral("Другая ошибка.");
        // A timeout and an unrecognised answer share one general text; of these rows only
        // AnswerCrcError has wording of its own.
        QTest::newRow("test start not recognised") << int(TestStart) << int(AnswerNotRecognised)
                                                   << QStringLiteral("Другая ошибка.");
    }

    void failedExchange_isReportedWithDump()
    {
        QFETCH(int, command);
        QFETCH(int, status);
        QFETCH(QString, firstLine);
        ControllersThread thread;
        QSignalSpy errors(&thread, &ControllersThread::sigErrorConnect);
        QSignalSpy display(&thread, &ControllersThread::sigDisplay);
        thread.slotWorkerDoWork(finished(quint8(command), StatusSendCommand(status)));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Ошибка соединения."));
        QCOMPARE(errors.at(0).at(1).toString(),
                 firstLine + QStringLiteral("\nДанные(\"data_error_send.xml\") отправки сохранены на диске в корневом каталоге."));
        // The pack was made without an answer or sendData, so the expected dump is a file that
        // exists but holds no bytes. The open() check matters: readAll() on an unopened file would
        // also give an empty array.
        QFile dump(QStringLiteral("data_error_send.xml"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        QCOMPARE(dump.readAll(), QByteArray());
        QCOMPARE(display.count(), 0);
    }

    // mkdir() fails when the name is already taken, so this test relies on init() having removed
    // an earlier dump.
    void dumpThatCannotBeWritten_isSaidAndReportStillGoes()
    {
        // A directory in the way of the dump file stops it as a read-only folder would.
        QVERIFY(QDir().mkdir(QStringLiteral("data_error_send.xml")));
        ControllersThread thread;
        QSignalSpy errors(&thread, &ControllersThread::sigErrorConnect);
        thread.slotWorkerDoWork(finished(ReadValues, AnswerCrcError));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(1).toString(),
                 QStringLiteral("Контрольная сумма не верна.\nНе удалось сохранить данные с ошибкой на диск."));
    }

    // These commands have failure signals of their own, which replace the general sigErrorConnect
    // and the dump whatever the status.
    void failedOwnExchange_reachesTheRequesterOnce_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("settings read, wrong CRC") << int(ReadSettings) << QByteArray(SIGNAL(sigFailGetSettings()))
                                                  << int(AnswerCrcError);
        QTest::newRow("settings write, retries used up") << int(WriteSettings)
                                                         << QByteArray(SIGNAL(sigFailSendSettings(QByteArray)))
                                                         << int(AnswerTimeout);
        QTest::newRow("firmware, retries used up") << int(UpdateFirmware) << QByteArray(SIGNAL(sigFailUpdateFW()))
                                                   << int(AnswerNotRecognised);
        QTest::newRow("clock, wrong CRC") << int(SetDateTime) << QByteArray(SIGNAL(sigFailSetDateTime()))
                                          << int(AnswerCrcError);
    }

    void failedOwnExchange_reachesTheRequesterOnce()
    {
        QFETCH(int, command);
        QFETCH(QByteArray, signal);
        QFETCH(int, status);
        ControllersThread thread;
        QSignalSpy spy(&thread, signal.constData());
        QSignalSpy errors(&thread, &ControllersThread::sigErrorConnect);
        Pack pack = finished(quint8(command), StatusSendCommand(status));
        pack.sendData = "<settings/>";
        thread.slotWorkerDoWork(pack);
        QCOMPARE(spy.count(), 1);
        // Only the settings write hands back what was being sent: "<settings/>" goes in as
        // sendData and must return unchanged as the signal's argument.
        if (command == WriteSettings)
            QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("<settings/>"));
        QCOMPARE(errors.count(), 0);
        QVERIFY(!QFile::exists(QStringLiteral("data_error_send.xml")));
    }

    void requestsWhileNotTalking_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<bool>("onlyWhileTalking");
        QTest::addColumn<int>("command");
        QTest::newRow("test start") << QByteArray("slotTestStart") << true << int(TestStart);
        QTest::newRow("test stop") << QByteArray("slotTestStop") << true << int(TestStop);
        QTest::newRow("test after charge") << QByteArray("slotTestAfterCharge") << true << int(TestAfterCharge);
        QTest::newRow("equalizing start") << QByteArray("slotEqualizingChargeStart") << true
                                          << int(EqualizingChargeStart);
        QTest::newRow("equalizing stop") << QByteArray("slotEqualizingChargeStop") << true
                                         << int(EqualizingChargeStop);
        QTest::newRow("settings read") << QByteArray("slotSettingsLoad") << false << int(ReadSettings);
    }

    void requestsWhileNotTalking()
    {
        QFETCH(QByteArray, slot);
        QFETCH(bool, onlyWhileTalking);
        QFETCH(int, command);
        ControllersThread thread;
        QSignalSpy added(&thread, &ControllersThread::sigWorkerAddWork);
        // The slot is called by name because the name is table data; invokeMethod() returns false
        // if there is no such slot. The count is read with no event loop in between, so the
        // request must be emitted within the call.
        QVERIFY(QMetaObject::invokeMethod(&thread, slot.constData()));
        QCOMPARE(added.count(), onlyWhileTalking ? 0 : 1);

        thread.slotWorkerStartCircleTalk();
        QVERIFY(thread.isTalking());
        QVERIFY(QMetaObject::invokeMethod(&thread, slot.constData()));
        // last() picks the newest request, since "settings read" has already added one before
        // talking began, while the test and equalizing rows had added none.
        QCOMPARE(int(added.last().at(0).value<Pack>().command), command);
        thread.slotWorkerStopCircleTalk();
        QVERIFY(!thread.isTalking());
    }

    void shutdown_endsTheThreadPromptly()
    {
        ControllersThread thread;
        thread.start();
        QVERIFY(thread.isRunning());
        QElapsedTimer clock;
        // Timing begins once the thread is running, so the 1500 ms limit covers shutdown() alone.
        // The thread must already be finished when that call returns.
        clock.start();
        thread.shutdown();
        QVERIFY(thread.isFinished());
        QVERIFY(clock.elapsed() < 1500);
    }

    // A communication thread held up past the bound of the close (a line that does not
    // let go) is still waited for: its worker is never deleted under it.
    void shutdown_waitsForAThreadHeldUpPastItsBound()
    {
        // Held on the heap so that its destructor can be run at a chosen point below, before
        // holdUp is deleted.
        QScopedPointer<ControllersThread> thread(new ControllersThread);
        thread->start();
        QVERIFY(thread->isRunning());
        std::atomic<bool> heldUp{false};
        std::atomic<bool> released{false};
        // Has no parent, as moveToThread() refuses an object with one. Once moved, the lambda is
        // queued and runs in the other thread's event loop, which the sleep then blocks for 4500
        // ms.
        auto *holdUp = new QObject;
        holdUp->moveToThread(thread.data());
        QMetaObject::invokeMethod(holdUp, [&heldUp, &released] {
            heldUp = true;
            QThread::msleep(4500);
            released = true;
        });
        // Waits until the lambda has begun. Otherwise shutdown() could end the event loop before
        // the lambda ran, and released would stay false.
        QTRY_VERIFY_WITH_TIMEOUT(heldUp, 5000);
        thread->shutdown();
        // Set only after the sleep, so true here proves that shutdown() outlasted the whole
        // hold-up. The lambda is then also done with the two local flags it captured by reference.
        QVERIFY(released);
        QVERIFY(thread->isFinished());
        thread.reset();
        // Deleted from this thread only after the thread it was moved to has finished, so no event
        // can be running on it.
        delete holdUp;
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestControllersThread)
#include "tst_controllersthread.moc"
