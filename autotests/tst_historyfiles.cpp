// The history's files as outside input: a FIFO, a device or a folder named like a
// history file, or given to import, is refused at once with a word why; a reader never
// waits on one.

#include "helpers/ctlrun.h"

#include "history/historydatabase.h"
#include "history/historypaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plants a FIFO, a folder or a link to a device where a history file or an import table is
// expected, then checks that opening it fails with the matching reason. One test opens the path
// directly through HistoryDatabase; the other two run the command-line tool and look at its exit
// code and error text. Tests work in their own temporary folder, so nothing carries over between
// rows. A reader that did wait on a planted FIFO would hang the test, since nobody writes to it.
const QString kSerial = QStringLiteral("77");

// Puts a thing of the kind asked at path: "fifo", "folder" or "device" (/dev/zero).
bool makeThing(const QString &kind, const QString &path)
{
    // The POSIX calls below take bytes, so the name is first put into the encoding Qt uses for
    // file names.
    const QByteArray where = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(where.constData(), 0644) == 0;
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(path);
    // A kind that is neither "fifo" nor "folder" ends here. A link needs no root rights, as making
    // a device node would, and opening it reaches /dev/zero, whose zeros never end.
    return ::symlink("/dev/zero", where.constData()) == 0;
}

}  // namespace

class TestHistoryFiles : public QObject
{
    Q_OBJECT

private slots:
    void thingNamedLikeAHistoryFileIsRefusedAtOnce_data();
    void thingNamedLikeAHistoryFileIsRefusedAtOnce();
    void commandsOnAFifoHistoryFileEndWithTheReason_data();
    void commandsOnAFifoHistoryFileEndWithTheReason();
    void importRefusesDevicesFifosAndFolders_data();
    void importRefusesDevicesFifosAndFolders();
};

void TestHistoryFiles::thingNamedLikeAHistoryFileIsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("why");
    QTest::newRow("fifo, read") << "fifo" << "" << false << "канал (FIFO)";
    QTest::newRow("fifo, write") << "fifo" << "" << true << "канал (FIFO)";
    QTest::newRow("folder") << "folder" << "" << false << "папка";
    QTest::newRow("device") << "device" << "" << false << "устройство";
    // Here the database itself is sound and only the file beside it, with "-wal" added to its
    // name, is a FIFO.
    QTest::newRow("fifo as its log") << "fifo" << "-wal" << false << "канал (FIFO)";
}

void TestHistoryFiles::thingNamedLikeAHistoryFileIsRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, suffix);
    QFETCH(bool, writable);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), kSerial);
    // A row with a suffix needs a real database first. The block ends the life of db before the
    // FIFO is made, because mkfifo fails if a file of that name still exists.
    if (!suffix.isEmpty()) {
        HistoryDatabase db;
        QCOMPARE(db.open(path, true), HistoryDatabase::OpenResult::Opened);
    }
    QVERIFY(makeThing(kind, path + suffix));
    HistoryDatabase db;
    QCOMPARE(db.open(path, writable), HistoryDatabase::OpenResult::Failed);
    QVERIFY2(db.lastError().contains(why), qPrintable(db.lastError()));
}

void TestHistoryFiles::commandsOnAFifoHistoryFileEndWithTheReason_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("events") << QStringList{"events"};
    QTest::newRow("history") << QStringList{"history", "--what", "battery_voltage", "--step", "60s"};
    QTest::newRow("export") << QStringList{"history", "export", "out.csv"};
}

void TestHistoryFiles::commandsOnAFifoHistoryFileEndWithTheReason()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QVERIFY(makeThing(QStringLiteral("fifo"), HistoryPaths::databasePath(dir.path(), kSerial)));
    const CtlRun run = CtlRun::run(arguments + QStringList{"--history-dir", dir.path(), "--serial", kSerial}, dir.path());
    // Both zero and a negative code fail this check; the error text is printed to show what
    // happened.
    QVERIFY2(run.exitCode > 0, qPrintable(QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.err)));
    QVERIFY2(run.err.contains(QStringLiteral("канал (FIFO)")), qPrintable(run.err));
}

void TestHistoryFiles::importRefusesDevicesFifosAndFolders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("/dev/zero") << "device" << "устройство";
    QTest::newRow("fifo") << "fifo" << "канал (FIFO)";
    QTest::newRow("folder") << "folder" << "папка";
}

void TestHistoryFiles::importRefusesDevicesFifosAndFolders()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("records.csv"));
    QVERIFY(makeThing(kind, table));
    const CtlRun run = CtlRun::run({"history", "import", table, "--history-dir", dir.filePath("h"), "--serial", kSerial});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    // The folder "h" is not made by the test, so a database found there would mean that the
    // refused import had already begun to write.
    QVERIFY(!QFileInfo::exists(HistoryPaths::databasePath(dir.filePath("h"), kSerial)));
}

QTEST_GUILESS_MAIN(TestHistoryFiles)
#include "tst_historyfiles.moc"
