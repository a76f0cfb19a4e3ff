// The program's side of the history: the recorder's word in the status bar, and a
// desktop notice (the freedesktop notification service, here a service of the test's
// own on a private session bus) for alarms and mains failures while the window is
// not the active one.

#include "history/historyrecorder.h"
#include "history/planthistory.h"
#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// What the desktop's notification service receives.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Titles in order of arrival. The test compares the whole list, so an extra notice or a
    // changed order fails it.
    QStringList summaries;

public slots:
    // D-Bus matches a call by its argument types, so this parameter list has to keep the Notify
    // signature of the notification standard. Only the summary, the fourth argument, is kept.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &,
                const QStringList &, const QVariantMap &, int)
    {
        summaries << summary;
        // The size after the append serves as the notice's id, so ids start at 1 and 0, which the
        // standard rules out as an id, is not returned.
        return uint(summaries.size());
    }
};

// One private bus and one fake service serve all the tests here, so summaries left behind by one
// test would be seen by the next.
class TestHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void alarmsAndMainsFailuresAreNoticedWhileTheWindowIsInactive();
    void unwritableFolderIsSaidInTheStatusBar();
    void noHistoryMeansNoRecorder();

private:
    QProcess bus;
    FakeNotifications fake;
};

void TestHistoryWindow::initTestCase()
{
    // Skipping here, before any test has run, skips the tests of the whole class and not just this
    // step.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is missing");
    // With --nofork the daemon stays the very process QProcess started, so the kill at the end
    // reaches it. --print-address=1 writes the bus address to standard output, where it is read
    // below.
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--print-address=1")});
    QVERIFY(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // The program reaches the bus through the environment, as on a desktop.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // The fake gets a named connection of its own, apart from the shared session connection. Qt
    // opens the shared one once and then reuses it, so the environment variable has to be set
    // before anything first asks for it.
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fake"));
    QVERIFY(service.isConnected());
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // ExportAllSlots makes Notify callable from the bus; the interface name callers use comes from
    // Q_CLASSINFO in the fake.
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake, QDBusConnection::ExportAllSlots));
}

void TestHistoryWindow::cleanupTestCase()
{
    bus.kill();
    // Waiting lets the daemon end before the QProcess member is destroyed, which would otherwise
    // happen while it still runs.
    bus.waitForFinished(5000);
}

void TestHistoryWindow::alarmsAndMainsFailuresAreNoticedWhileTheWindowIsInactive()
{
    // Declared before the window, so it is destroyed after it and the folder outlives the recorder
    // that writes there.
    QTemporaryDir dir;
    MainWindow window;
    StartOptions options = StartOptions::parse({"zarion-monitor", "--history-dir", dir.path()});
    window.startHistory(options);
    QVERIFY(window.history());
    HistoryRecorder *recorder = window.history()->recorder();
    HistoryEvent alarm;
    alarm.kind = QStringLiteral("alarm_raised");
    alarm.text = QStringLiteral("Авария ВИРМА");
    recorder->recordEvent(alarm);
    // A mode change sits between the two events that do notify. It is missing from the expected
    // list, which shows that the kind of event decides and not merely its arrival.
    HistoryEvent mode;
    mode.kind = QStringLiteral("mode_changed");
    mode.text = QStringLiteral("Режим батареи: содержание → разряд");
    recorder->recordEvent(mode);
    HistoryEvent mains;
    mains.kind = QStringLiteral("mains_failed");
    mains.text = QStringLiteral("Авария сети");
    recorder->recordEvent(mains);
    // Notices come over the bus, so the list fills only while the event loop runs; this macro runs
    // it until the list matches or 20 s pass.
    QTRY_COMPARE_WITH_TIMEOUT(fake.summaries, (QStringList{"Авария ВИРМА", "Авария сети"}), 20000);

    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, 20000));
    recorder->recordEvent(mains);
    // That nothing comes cannot be waited for as a condition, so a late notice gets one second to
    // show up before the count is checked to be still 2.
    QTest::qWait(1000);
    QCOMPARE(fake.summaries.size(), 2);
    fake.summaries.clear();
}

void TestHistoryWindow::unwritableFolderIsSaidInTheStatusBar()
{
    QTemporaryDir dir;
    // A file where the folder should be: no one can record there, root included.
    const QString blocked = dir.filePath(QStringLiteral("file"));
    // An ordinary file is created at this path, so the folder "file/history" below it cannot be
    // made.
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    MainWindow window;
    window.startHistory(StartOptions::parse({"zarion-monitor", "--history-dir", blocked + "/history"}));
    window.history()->recorder()->setSerial(QStringLiteral("1"));
    // The label is read straight after setSerial() without running the event loop, so the message
    // has to be in place by the time that call returns.
    auto *label = window.findChild<QLabel *>(QStringLiteral("historyLabel"));
    QVERIFY(label);
    QVERIFY2(label->text().contains(QStringLiteral("история не записывается")), qPrintable(label->text()));
}

void TestHistoryWindow::noHistoryMeansNoRecorder()
{
    MainWindow window;
    window.startHistory(StartOptions::parse({"zarion-monitor", "--no-history"}));
    QVERIFY(!window.history());
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
