// The operator's local files as zarionctl reads and writes them: a device, a named pipe
// or a file beyond the limit is refused at once with exit code 2 instead of being read
// until memory runs out or waited on for ever; an empty firmware file is refused; and a
// file being replaced stays whole when the writer is stopped half way.

#include "helpers/ctlrun.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include "documents/localfile.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// A file that cannot be opened and an empty one both give an empty array, so a caller that
// compares two results must first make sure there is content.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing creates the file or cuts it to nothing. An empty array gives 0 == 0 and so
// leaves an empty file, as emptyFirmwareFileIsRefused needs. The file is closed on return, before
// a started program reads it.
bool writeAll(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// QtTest runs initTestCase before the other slots and their data functions, and skips them if it
// fails. They can therefore count on the saved archive and on the pipe in the shared work folder.
class TestLocalFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unreadableInputExitsTwoAtOnce_data();
    void unreadableInputExitsTwoAtOnce();
    void emptyFirmwareFileIsRefused();
    void settingsFileBeyondTheLimitIsRefused();
    void interruptedWriteLeavesTheEarlierFileWhole();
    void writeReplacesTheFileAndKeepsNoTemporaryFile();

private:
    PrivateRuntime m_runtime;
    TemporaryWorkDir m_workDir;
    // Path of the archive that initTestCase saves from the simulator; the interrupted write test
    // uses it as input.
    QString m_archive;
    QString m_fifo;
};

void TestLocalFiles::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_workDir.isValid());
    // The simulator is needed just long enough to save one real archive. It is stopped afterwards,
    // and the later tests work from the file.
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    m_archive = m_workDir.filePath(QStringLiteral("archive.xml"));
    const CtlRun saved = CtlRun::run({QStringLiteral("archive"), QStringLiteral("--save"), m_archive,
                                      QStringLiteral("--port"), sim.portPath()});
    QVERIFY2(saved.exitCode == 0, qPrintable(saved.err));
    sim.stop();
    m_fifo = m_workDir.filePath(QStringLiteral("pipe"));
    // No process writes to this pipe, so a plain open for reading would block. That is the trap
    // the pipe rows set.
    QCOMPARE(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0);
}

void TestLocalFiles::unreadableInputExitsTwoAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    // Must be the same name that initTestCase gives to mkfifo; otherwise the rows would test a
    // missing file instead of a pipe.
    const QString fifo = m_workDir.filePath(QStringLiteral("pipe"));
    QTest::newRow("settings from /dev/zero") << QStringList{"settings", "show", "--file", "/dev/zero"} << "/dev/zero";
    QTest::newRow("settings from a pipe") << QStringList{"settings", "show", "--file", fifo} << fifo;
    QTest::newRow("archive from /dev/zero") << QStringList{"health", "--archive", "/dev/zero", "--rated", "100"} << "/dev/zero";
    QTest::newRow("archive from a pipe") << QStringList{"health", "--archive", fifo, "--rated", "100"} << fifo;
    // A folder is refused with the same message as a device or a pipe, since it is not a regular
    // file either.
    QTest::newRow("archive from a folder") << QStringList{"health", "--archive", "/tmp", "--rated", "100"} << "/tmp";
    // The port given is no controller. The expected error still concerns the firmware file, so
    // that file has to be judged before the port can fail the command.
    QTest::newRow("firmware from /dev/zero") << QStringList{"firmware", "/dev/zero", "--port", "/dev/null"} << "/dev/zero";
    QTest::newRow("firmware from a pipe") << QStringList{"firmware", fifo, "--port", "/dev/null"} << fifo;
}

void TestLocalFiles::unreadableInputExitsTwoAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    // Reading /dev/zero to its end would take all memory; opening a pipe would wait for ever.
    const CtlRun run = CtlRun::run(arguments, m_workDir.path(), 20000);
    // Checked before the exit code, which means nothing for a program that did not end by itself.
    QVERIFY2(run.finished, "zarionctl did not end: it is reading or waiting on the file");
    QCOMPARE(run.exitCode, 2);
    // The error has to name the file as it was given on the command line and state the reason.
    QVERIFY2(run.err.contains(file), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Это не обычный файл")), qPrintable(run.err));
}

void TestLocalFiles::emptyFirmwareFileIsRefused()
{
    const QString empty = m_workDir.filePath(QStringLiteral("empty.bin"));
    QVERIFY(writeAll(empty, QByteArray()));
    const CtlRun run = CtlRun::run({QStringLiteral("firmware"), empty, QStringLiteral("--port"), QStringLiteral("/dev/null")},
                                   m_workDir.path());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("Файл пуст")), qPrintable(run.err));
}

void TestLocalFiles::settingsFileBeyondTheLimitIsRefused()
{
    const QString large = m_workDir.filePath(QStringLiteral("large.xml"));
    QFile file(large);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Sets the length without writing that much data, one byte over the limit. The message checked
    // below must quote this exact size.
    QVERIFY(file.resize(LocalFile::kLargestSettings + 1));
    file.close();
    const CtlRun run = CtlRun::run({QStringLiteral("settings"), QStringLiteral("show"), QStringLiteral("--file"), large},
                                   m_workDir.path());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("Файл слишком велик: %1 байт").arg(LocalFile::kLargestSettings + 1)),
             qPrintable(run.err));
}

void TestLocalFiles::interruptedWriteLeavesTheEarlierFileWhole()
{
    const QString csv = m_workDir.filePath(QStringLiteral("health.csv"));
    const QStringList health{QStringLiteral("health"), QStringLiteral("--archive"), m_archive, QStringLiteral("--csv"), csv,
                             QStringLiteral("--rated")};
    const CtlRun first = CtlRun::run(health + QStringList{QStringLiteral("100")}, m_workDir.path());
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    const QByteArray earlier = readAll(csv);
    // The report must be well over the 100 bytes allowed below; a shorter one could be written
    // whole and nothing would be interrupted. It also rules out comparing two empty results.
    QVERIFY(earlier.size() > 200);

    // The system stops the writer after 100 bytes (SIGXFSZ), as a full disk or a crash would.
    QProcess limited;
    limited.setWorkingDirectory(m_workDir.path());
    // prlimit sets the file size limit and then runs zarionctl in its place, which inherits it. If
    // prlimit cannot be started, waitForFinished returns false and the test fails.
    limited.start(QStringLiteral("prlimit"), QStringList{QStringLiteral("--fsize=100"), QStringLiteral(ZARIONCTL_PATH)}
                                                 + health + QStringList{QStringLiteral("50")});
    QVERIFY(limited.waitForFinished(30000));
    // Either outcome counts as stopped: killed by the signal, or a failed write reported through a
    // non-zero exit code.
    QVERIFY(limited.exitStatus() != QProcess::NormalExit || limited.exitCode() != 0);
    QCOMPARE(readAll(csv), earlier);
}

void TestLocalFiles::writeReplacesTheFileAndKeepsNoTemporaryFile()
{
    // A folder of its own, so that the listing below shows nothing but what the write left behind.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.html"));
    QVERIFY(writeAll(path, "earlier"));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // LocalFile::write returns the error text, so an empty string means success.
    QCOMPARE(LocalFile::write(path, "later"), QString());
    QCOMPARE(readAll(path), QByteArray("later"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.html")});
    // Replacing the file must keep its access rights: the group could read it and others could
    // not, and of these two bits only the group's may be set afterwards.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup), QFile::ReadGroup);
    const QString missingFolder = dir.filePath(QStringLiteral("no-such-folder/report.html"));
    QVERIFY(!LocalFile::write(missingFolder, "x").isEmpty());
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLocalFiles)
#include "tst_localfiles.moc"
