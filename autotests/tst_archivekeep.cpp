#include "archive/displaytests.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"
#include "history/archivestore.h"
#include "link/controllersthread.h"
#include "monitor/display.h"
#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// 9600 bit/s and an archive of one short test: a few KB, some seconds on the line, a
// slow line to the program.
const QStringList kShortArchiveAt9600{QStringLiteral("--line-speed"), QStringLiteral("960"),
                                      QStringLiteral("--archive-tests"), QStringLiteral("1"),
                                      QStringLiteral("--archive-points"), QStringLiteral("6")};
constexpr int kReadArchive = 5;
// Long enough for a read at the start of polling to have come (it comes 3 s after).
constexpr int kQuietWatchMs = 8000;

} // namespace

// The desktop program reads the archive once and keeps it: a restart shows the kept
// tests at once and reads the archive again only when it can have changed.
class TestArchiveKeep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }

    void restart_showsTheKeptTestsAtOnce_readsNothing_untilTheOperatorAsks()
    {
        SimulatorProcess sim;
        QVERIFY2(sim.start(kShortArchiveAt9600), qPrintable(sim.errorString()));
        QTemporaryDir history;
        keepFirstRead(sim, history.path());
        const int readsBefore = requestsInLog(sim, kReadArchive);

        auto window = openWindow(sim, history.path());
        DisplayTests *tests = testsOf(*window);
        QCOMPARE(tests->listWidget()->count(), 1);
        QVERIFY2(tests->headerText().contains(QStringLiteral("архив прочитан ")), qPrintable(tests->headerText()));
        QTRY_VERIFY_WITH_TIMEOUT(window->controllersThread()->isTalking(), 10000);
        QTest::qWait(kQuietWatchMs);
        QCOMPARE(requestsInLog(sim, kReadArchive), readsBefore);

        QAction *read = window->findChild<QAction *>(QStringLiteral("actionReadArchive"));
        QVERIFY(read && read->isEnabled());
        QVERIFY2(read->text().startsWith(QStringLiteral("Прочитать архив")), qPrintable(read->text()));
        read->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(sim, kReadArchive) == readsBefore + 1, 20000);
    }

    // The program was away longer than the shortest test kept: one may have run.
    void awayLongerThanTheShortestTest_readsTheArchive()
    {
        SimulatorProcess sim;
        QVERIFY2(sim.start(kShortArchiveAt9600), qPrintable(sim.errorString()));
        QTemporaryDir history;
        const QString serial = keepFirstRead(sim, history.path());
        const ArchiveStore store(history.path());
        const KeptArchive kept = store.load(serial);
        QVERIFY(kept.ok);
        QCOMPARE(store.save(serial, QString(), kept.document, QDateTime::currentDateTimeUtc().addDays(-2)), QString());
        const int readsBefore = requestsInLog(sim, kReadArchive);

        auto window = openWindow(sim, history.path());
        QCOMPARE(testsOf(*window)->listWidget()->count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(requestsInLog(sim, kReadArchive) == readsBefore + 1, 30000);
    }

    // A kept copy that is damaged is never shown; the archive is read instead.
    void damagedKeptCopy_isNotShown()
    {
        SimulatorProcess sim;
        QVERIFY2(sim.start(kShortArchiveAt9600), qPrintable(sim.errorString()));
        QTemporaryDir history;
        const QString serial = keepFirstRead(sim, history.path());
        QFile file(ArchiveStore(history.path()).path(serial));
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(file.size() - 10);
        file.write("x");
        file.close();
        auto window = openWindow(sim, history.path());
        QCOMPARE(testsOf(*window)->listWidget()->count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(testsOf(*window)->listWidget()->count() == 1, 30000);
    }

private:
    std::unique_ptr<MainWindow> openWindow(const SimulatorProcess &sim, const QString &historyDir)
    {
        auto window = std::make_unique<MainWindow>();
        window->applyStartOptions(StartOptions::parse({QStringLiteral("zarion-monitor"), QStringLiteral("--history-dir"),
                                                       historyDir, QStringLiteral("--port"), sim.portPath(),
                                                       QStringLiteral("--poll")}));
        return window;
    }

    static DisplayTests *testsOf(const MainWindow &window)
    {
        return window.findChild<Display *>()->testsPanel();
    }

    // A first run of the program reads the archive and keeps it; returns the serial.
    QString keepFirstRead(const SimulatorProcess &sim, const QString &historyDir)
    {
        auto window = openWindow(sim, historyDir);
        const QDir folder(historyDir);
        const bool kept = QTest::qWaitFor([&] { return !folder.entryList({QStringLiteral("*.archive")}).isEmpty(); }, 40000);
        const QString name = folder.entryList({QStringLiteral("*.archive")}).value(0);
        window.reset();
        if (!kept)
            return QString();
        return name.left(name.size() - 8);
    }

    PrivateRuntime runtime;
    TemporaryWorkDir workDir;
    QTemporaryDir config;
};

QTEST_MAIN(TestArchiveKeep)
#include "tst_archivekeep.moc"
