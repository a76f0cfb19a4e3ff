/*
 * Runs zarionctl archive as a separate process against a simulated controller and checks what it
 * prints, its exit code and the copy it leaves on disk. A plain read has to come first, because it
 * writes the .archive file that a later --cached call prints. The tests share no state: each one
 * makes its own work folder, history folder and simulator, so a copy kept by one can't satisfy
 * another.
 */
#include "helpers/ctlrun.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"
#include "history/archivestore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// 9600 bit/s and an archive of one short test: about 6 KB, six seconds on the line.
const QStringList kShortArchiveAt9600{QStringLiteral("--line-speed"), QStringLiteral("960"),
                                      QStringLiteral("--archive-tests"), QStringLiteral("1"),
                                      QStringLiteral("--archive-points"), QStringLiteral("12")};

// The history folder is passed explicitly, so kept copies land in the test's temporary folder.
// Extra options such as --cached go last, after the values of the earlier options.
QStringList archiveArguments(const SimulatorProcess &sim, const QString &historyDir, const QStringList &more = {})
{
    return QStringList{QStringLiteral("archive"), QStringLiteral("--port"), sim.portPath(),
                       QStringLiteral("--history-dir"), historyDir} + more;
}

} // namespace

// zarionctl archive keeps what it read on this PC and shows it again without the line.
class TestZarionctlArchive : public QObject
{
    Q_OBJECT

private slots:
    void readArchive_isKept_andCachedShowsItWithoutTheLine()
    {
        // Locals are destroyed in reverse order, so the simulator goes away before the folders
        // declared above it.
        PrivateRuntime runtime;
        TemporaryWorkDir workDir;
        QTemporaryDir history;
        SimulatorProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--archive-tests"), QStringLiteral("2"), QStringLiteral("--archive-points"),
                            QStringLiteral("12")}),
                 qPrintable(sim.errorString()));
        const CtlRun read = CtlRun::run(archiveArguments(sim, history.path()), workDir.path());
        QCOMPARE(read.exitCode, 0);
        QVERIFY2(read.outText().startsWith(QStringLiteral("1. ")), qPrintable(read.outText()));
        QCOMPARE(QDir(history.path()).entryList({QStringLiteral("*.archive")}, QDir::Files).size(), 1);

        // The controller gone: the kept copy, its tests as read, and when it was read.
        QVERIFY(sim.stop());
        // The arguments still name the simulator's port, but it has been stopped by now, so the
        // output can only come from the kept file.
        const CtlRun cached = CtlRun::run(archiveArguments(sim, history.path(), {QStringLiteral("--cached")}), workDir.path());
        QCOMPARE(cached.exitCode, 0);
        const QStringList lines = cached.outText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("Архив контроллера № ")), qPrintable(cached.outText()));
        QVERIFY(lines.value(0).contains(QStringLiteral(", прочитан ")));
        QCOMPARE(lines.mid(1).join(QLatin1Char('\n')), read.outText().trimmed());

        const CtlRun json = CtlRun::run(archiveArguments(sim, history.path(), {QStringLiteral("--cached"), QStringLiteral("--json")}),
                                        workDir.path());
        QCOMPARE(json.exitCode, 0);
        // A missing read_at gives an empty string, which parses to an invalid date, so this checks
        // both presence and format.
        QVERIFY(QDateTime::fromString(json.json().value(QStringLiteral("read_at")).toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(!json.json().value(QStringLiteral("serial")).toString().isEmpty());
    }

    // The simulator is running here on purpose: --cached has to fail rather than fall back to
    // reading the line, and nothing may reach standard output.
    void cachedWithoutAKeptCopy_saysSoAndFails()
    {
        PrivateRuntime runtime;
        TemporaryWorkDir workDir;
        QTemporaryDir history;
        SimulatorProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        const CtlRun cached = CtlRun::run(archiveArguments(sim, history.path(), {QStringLiteral("--cached")}), workDir.path());
        QCOMPARE(cached.exitCode, 1);
        QVERIFY2(cached.err.contains(QStringLiteral("Сохранённого архива нет")), qPrintable(cached.err));
        QVERIFY(cached.out.isEmpty());
    }

    // A damaged kept copy is never printed as the archive.
    void cachedDamagedCopy_isRefused()
    {
        PrivateRuntime runtime;
        TemporaryWorkDir workDir;
        QTemporaryDir history;
        SimulatorProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        // This read creates the file that is damaged below.
        QCOMPARE(CtlRun::run(archiveArguments(sim, history.path()), workDir.path()).exitCode, 0);
        const QString file = QDir(history.path()).filePath(QDir(history.path()).entryList({QStringLiteral("*.archive")}).value(0));
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadWrite));
        // Two bytes are overwritten 20 bytes before the end. The length stays the same, so the
        // damage can be noticed only from the contents.
        kept.seek(kept.size() - 20);
        kept.write("xx");
        kept.close();
        const CtlRun cached = CtlRun::run(archiveArguments(sim, history.path(), {QStringLiteral("--cached")}), workDir.path());
        QCOMPARE(cached.exitCode, 1);
        // A damaged copy gives the same message and exit code as no copy at all.
        QVERIFY2(cached.err.contains(QStringLiteral("Сохранённого архива нет")), qPrintable(cached.err));
    }

    // On a terminal a slow read is shown as it goes; into a pipe or a log, nothing of it.
    void slowRead_showsItsProgressOnATerminalOnly()
    {
        PrivateRuntime runtime;
        TemporaryWorkDir workDir;
        QTemporaryDir history;
        SimulatorProcess sim;
        // The line speed is in bytes per second: 9600 bits at ten bits a byte is 960, and about
        // 6000 bytes then take some six seconds, long enough for progress to appear.
        QVERIFY2(sim.start(kShortArchiveAt9600), qPrintable(sim.errorString()));
        const CtlRun piped = CtlRun::run(archiveArguments(sim, history.path()), workDir.path(), 60000);
        QCOMPARE(piped.exitCode, 0);
        QVERIFY2(!piped.err.contains(QStringLiteral("Чтение архива")), qPrintable(piped.err));

        // script(1) gives the program a terminal and writes what it showed there.
        QProcess terminal;
        terminal.setWorkingDirectory(workDir.path());
        // script hands this string to a shell and the parts are joined unquoted, so the paths must
        // not contain spaces or shell characters.
        const QString command = QStringLiteral(ZARIONCTL_PATH) + QLatin1Char(' ') + archiveArguments(sim, history.path()).join(QLatin1Char(' '));
        terminal.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
        QVERIFY(terminal.waitForFinished(60000));
        // A terminal carries standard output and standard error together, so the progress and the
        // archive text are both looked for in this one stream.
        const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
        // Carriage return plus the erase-to-end-of-line sequence means the progress line is
        // redrawn in place.
        QVERIFY2(shown.contains(QStringLiteral("\r\x1b[KЧтение архива: ")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral(" из ")) && shown.contains(QStringLiteral("КБ")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("осталось ≈ ")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("1. ")));
    }
};

QTEST_GUILESS_MAIN(TestZarionctlArchive)
#include "tst_zarionctlarchive.moc"
