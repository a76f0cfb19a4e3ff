// The history file through the faults a plant's PC meets: the recorder killed at any
// moment, a folder it may not write, a second process on the same controller, and the
// operator's command run on each entry, whose text must never become a command.

#include "history/eventcommandrunner.h"
#include "history/historydatabase.h"
#include "history/historyoptionset.h"
#include "history/historypaths.h"
#include "history/historyrecorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Serves as user and group for the probe and later as the folder's owner. The two must match for
// the probe to gain access.
const uid_t kNobody = 65534;

// One run of the probe; its standard output read line by line.
class Probe
{
public:
    // setpriv replaces itself with the probe, so the process id, the output and a kill still reach
    // the probe itself. Clearing the supplementary groups keeps root's groups from opening the
    // folder to it. The start is not awaited: a probe that fails to start shows as a timeout in
    // waitFor().
    explicit Probe(const QStringList &args, bool asNobody = false)
    {
        if (asNobody) {
            m_process.setProgram(QStringLiteral("setpriv"));
            m_process.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                               QStringLiteral("--clear-groups"), QStringLiteral(HISTORY_RECORD_PROBE)}
                                   + args);
        } else {
            m_process.setProgram(QStringLiteral(HISTORY_RECORD_PROBE));
            m_process.setArguments(args);
        }
        m_process.start();
    }
    // Ends a probe that a failed check left running. Probes are declared after their folder, so
    // the process is gone before the folder is removed or unmounted.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    QProcess &process() { return m_process; }
    // Reads what has come so far.
    QStringList lines()
    {
        // The buffer is not emptied, so callers see the output since the start, and counts are
        // totals. Decoding the whole of it each time also keeps a Cyrillic letter split between
        // two reads intact.
        m_buffer += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_buffer).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Looks at the lines already received before waiting, so it returns at once for a line that
    // came earlier. It therefore cannot be used to wait for the next line of a kind already seen.
    bool waitFor(const QString &start, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            for (const QString &line : lines()) {
                if (line.startsWith(start))
                    return true;
            }
            m_process.waitForReadyRead(200);
        }
        return false;
    }
    // Returns the highest minute number reported, or 0 when there is none; "written " is 8
    // characters long. A last line cut short in its number reads as a smaller value, which qMax
    // ignores.
    qint64 lastWritten()
    {
        qint64 last = 0;
        for (const QString &line : lines()) {
            if (line.startsWith(QLatin1String("written ")))
                last = qMax(last, line.mid(8).toLongLong());
        }
        return last;
    }
    int count(const QString &start)
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// Where the recorder must be killed, run as another user, outlive a full disk or hold the file
// against a second one, it runs as a separate probe process and is judged by its "started",
// "written" and "message" lines. The other tests drive HistoryRecorder, EventCommandRunner or the
// option parser directly and watch their signals and results.
class TestHistoryFaults : public QObject
{
    Q_OBJECT

private slots:
    void recorderKilledAtRandomMomentsLosesOnlyItsLastMinute();
    void secondProcessOnTheSameControllerReadsAndSaysSoOnce();
    void readOnlyFolderPausesRecordingWhichResumesWhenItCan();
    void fullDiskPausesRecordingWhichResumesWithNothingLost();
    void recorderThatOnlyReadsStillTellsEveryEvent();
    void stopOnAFullDiskKeepsTheRecordsForTheNextStart();
    void eventTextWithShellCharactersRunsNothingElse();
    void onEventCommandIsSplitWithoutAShell();
    void commandThatRunsTooLongIsKilledAndReported();
    void failingCommandIsReportedAndAtMostAFewRunAtOnce();
    void commandWordsAreSplitAsAShellWouldWithoutOne_data();
    void commandWordsAreSplitAsAShellWouldWithoutOne();
    void whatACommandStartedEndsWithIt_data();
    void whatACommandStartedEndsWithIt();
    void floodingCommandIsLoggedByItsFirstLinesOnly();
    void startEntryWaitsForTheControllersNumber_data();
    void startEntryWaitsForTheControllersNumber();
};

void TestHistoryFaults::recorderKilledAtRandomMomentsLosesOnlyItsLastMinute()
{
    QTemporaryDir dir;
    const QString path = HistoryPaths::databasePath(dir.path(), QStringLiteral("K1"));
    qint64 confirmed = 0;
    // The rounds share one folder and serial, so a new probe opens the file its killed predecessor
    // left. Damage from one kill would carry over into the following rounds.
    for (int round = 0; round < 20; ++round) {
        Probe probe({dir.path(), QStringLiteral("K1"), QStringLiteral("1000")});
        QVERIFY(probe.waitFor(QStringLiteral("started")));
        QVERIFY2(probe.waitFor(QStringLiteral("written")), qPrintable(probe.lines().join('\n')));
        // Between 20 and 399 ms, so that the kills fall at different points of the recorder's
        // work.
        QTest::qWait(int(QRandomGenerator::global()->bounded(20, 400)));
        ::kill(pid_t(probe.process().processId()), SIGKILL);
        // The process must be gone before its output is read for the last time, so that a minute
        // reported just before the kill still counts as confirmed.
        QVERIFY(probe.process().waitForFinished(10000));
        confirmed = qMax(confirmed, probe.lastWritten());

        HistoryDatabase db;
        QCOMPARE(db.open(path, false), HistoryDatabase::OpenResult::Opened);
        QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
        // Every minute the recorder called written is there, and no minute is missing
        // between the first and the last: only the unfinished one went with the process.
        QVERIFY2(db.lastMinute() >= confirmed, qPrintable(QStringLiteral("round %1").arg(round)));
        const QVector<MinuteRecord> all = db.minutes(0, db.lastMinute());
        // With the first minute 100 and the last 104 there must be 104 - 100 + 1 = 5 records.
        // Rounds before this one are included, so neither a restart nor a kill may leave a gap or
        // a double.
        QCOMPARE(qint64(all.size()), all.last().minute - all.first().minute + 1);
        // The newest record is the one written closest to the kill; it must still carry its 24
        // block voltages.
        QCOMPARE(all.last().blockVoltages.size(), 24);
    }
}

void TestHistoryFaults::secondProcessOnTheSameControllerReadsAndSaysSoOnce()
{
    QTemporaryDir dir;
    Probe first({dir.path(), QStringLiteral("S2"), QStringLiteral("100000")});
    QVERIFY(first.waitFor(QStringLiteral("written")));
    // This probe gets a fourth argument and is expected to end by itself, while the first, started
    // without it, must still be running afterwards.
    Probe second({dir.path(), QStringLiteral("S2"), QStringLiteral("100000"), QStringLiteral("400")});
    QVERIFY(second.process().waitForFinished(60000));
    QCOMPARE(second.count(QStringLiteral("message ")), 1);
    QVERIFY(second.lines().join('\n').contains(QStringLiteral("только читается")));
    // Being told that the file is only read is not enough: the second process must not report a
    // single minute as written.
    QCOMPARE(second.count(QStringLiteral("written")), 0);
    QVERIFY(first.process().state() == QProcess::Running);
    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(dir.path(), "S2"), false), HistoryDatabase::OpenResult::Opened);
    QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
}

void TestHistoryFaults::readOnlyFolderPausesRecordingWhichResumesWhenItCan()
{
    // Root is needed both to start the probe as another user and to hand the folder over later.
    // Root itself would not be refused by the folder's mode.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv to run the recorder as a user the folder refuses");
    QTemporaryDir top;
    // QTemporaryDir creates its folder for the owner alone. Without this the probe could not pass
    // through it, even after the inner folder becomes its own.
    QVERIFY(::chmod(QFile::encodeName(top.path()).constData(), 0755) == 0);
    const QString folder = top.filePath(QStringLiteral("history"));
    QVERIFY(QDir().mkpath(folder));
    // Others may enter and list the folder but not create files in it, which is the refusal under
    // test. The mode is set explicitly because mkpath() depends on the umask.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    Probe probe({folder, QStringLiteral("R3"), QStringLiteral("300")}, true);
    QVERIFY2(probe.waitFor(QStringLiteral("message ")), qPrintable(probe.lines().join('\n')));
    QTest::qWait(1500);
    // One message however long the folder stays shut, and nothing written meanwhile.
    QCOMPARE(probe.count(QStringLiteral("message ")), 1);
    QCOMPARE(probe.count(QStringLiteral("written")), 0);
    QVERIFY(probe.process().state() == QProcess::Running);
    // Only the owner changes; under mode 0755 that gives the running probe the right to write. It
    // must find this out by itself, without a restart.
    QVERIFY(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) == 0);
    QVERIFY2(probe.waitFor(QStringLiteral("written")), qPrintable(probe.lines().join('\n')));
    QVERIFY(probe.lines().join('\n').contains(QStringLiteral("снова записывается")));
    probe.process().kill();
    probe.process().waitForFinished(10000);
    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(folder, "R3"), false), HistoryDatabase::OpenResult::Opened);
    QVERIFY(db.minuteCount() > 0);
}

void TestHistoryFaults::fullDiskPausesRecordingWhichResumesWithNothingLost()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small file system that fills up");
    QTemporaryDir top;
    const QString folder = top.filePath(QStringLiteral("history"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray where = QFile::encodeName(folder);
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=160k") != 0)
        QSKIP("this machine does not let a test mount a file system");
    // Unmounts on each way out, including a failed check that returns early. It is declared after
    // the temporary folder and before the probe, so the probe ends first, then the mount goes,
    // then the folder. MNT_DETACH lets the unmount succeed even while something still uses it.
    struct Unmount
    {
        QByteArray where;
        ~Unmount() { ::umount2(where.constData(), MNT_DETACH); }
    } unmount{where};
    // The write-ahead log grows by a few pages a minute: the small disk is full within
    // the first tens of minutes.
    Probe probe({folder, QStringLiteral("F1"), QStringLiteral("200")});
    QVERIFY2(probe.waitFor(QStringLiteral("message "), 120000), qPrintable(probe.lines().join('\n')));
    const qint64 writtenBeforeFull = probe.lastWritten();
    // Shows that recording had worked before the message came, so the message is about the disk
    // filling up and not about a failed start.
    QVERIFY2(writtenBeforeFull > 0, qPrintable(probe.lines().join('\n')));
    QTest::qWait(1500);
    // One message however long the disk stays full, and polling goes on meanwhile.
    QVERIFY2(probe.count(QStringLiteral("message ")) == 1, qPrintable(probe.lines().join('\n')));
    QCOMPARE(probe.lastWritten(), writtenBeforeFull);
    QVERIFY(probe.process().state() == QProcess::Running);
    // A remount changes the size limit and keeps the files, so the same probe goes on with the
    // same history file.
    QVERIFY(::mount("tmpfs", where.constData(), "tmpfs", MS_REMOUNT, "size=16m") == 0);
    QTRY_VERIFY_WITH_TIMEOUT(probe.lines().join('\n').contains(QStringLiteral("снова записывается")), 60000);
    // With 100 written before the pause this waits for 104 or later, so the recorder is past the
    // point where it stopped.
    QTRY_VERIFY_WITH_TIMEOUT(probe.lastWritten() > writtenBeforeFull + 3, 60000);
    // Taken before the kill, so the range read below ends at a minute the probe itself reported as
    // written.
    const qint64 lastWritten = probe.lastWritten();
    probe.process().kill();
    probe.process().waitForFinished(10000);
    // The minutes of the pause were kept in memory and written on resuming: none missing.
    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(folder, "F1"), false), HistoryDatabase::OpenResult::Opened);
    QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
    const QVector<MinuteRecord> minutes = db.minutes(0, lastWritten);
    QVERIFY(!minutes.isEmpty());
    QCOMPARE(minutes.size(), int(minutes.last().minute - minutes.first().minute + 1));
}

void TestHistoryFaults::recorderThatOnlyReadsStillTellsEveryEvent()
{
    QTemporaryDir dir;
    Probe holder({dir.path(), QStringLiteral("L4"), QStringLiteral("100000")});
    QVERIFY2(holder.waitFor(QStringLiteral("written")), qPrintable(holder.lines().join('\n')));
    HistoryRecorderOptions options;
    options.folder = dir.path();
    // The test's clock advances by 10 × 5000 = 50000 ms in all, short of this interval, and the
    // reader is expected to stay in ReadingOnly to the end.
    options.retryMs = 100000;
    HistoryRecorder reader(options);
    qint64 now = 1764583200000LL;
    reader.setClock([&now] { return now; });
    QSignalSpy events(&reader, &HistoryRecorder::sigEvent);
    reader.setSerial(QStringLiteral("L4"));
    QCOMPARE(reader.state(), HistoryRecorder::State::ReadingOnly);
    // Drops what setSerial() may have signalled, so the ten events counted below come from the
    // mains changes.
    events.clear();
    // Five mains failures and returns while the other process holds the file.
    LiveState s;
    s.ok = true;
    s.values.voltage = QStringLiteral("52.00");
    s.values.current = QStringLiteral("1.0");
    s.values.mode = 2;
    // The first state is the baseline for comparison; without it the first failure would have
    // nothing to differ from.
    reader.addLiveState(s);
    for (int i = 0; i < 10; ++i) {
        now += 5000;
        // A true value means the mains have failed: i = 0 sets it and yields mains_failed, i = 9
        // clears it and yields mains_restored. The value flips at each of the ten steps, hence ten
        // events.
        s.values.mains = i % 2 == 0;
        reader.addLiveState(s);
    }
    QCOMPARE(events.size(), 10);
    QCOMPARE(events.at(0).at(0).value<HistoryEvent>().kind, QStringLiteral("mains_failed"));
    QCOMPARE(events.at(9).at(0).value<HistoryEvent>().kind, QStringLiteral("mains_restored"));
    QCOMPARE(reader.state(), HistoryRecorder::State::ReadingOnly);
}

void TestHistoryFaults::stopOnAFullDiskKeepsTheRecordsForTheNextStart()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small file system that fills up");
    QTemporaryDir top;
    const QString folder = top.filePath(QStringLiteral("history"));
    const QString state = top.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray where = QFile::encodeName(folder);
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("this machine does not let a test mount a file system");
    struct Unmount
    {
        QByteArray where;
        ~Unmount() { ::umount2(where.constData(), MNT_DETACH); }
    } unmount{where};
    HistoryRecorderOptions options;
    options.folder = folder;
    // Lies outside the small mount, so it has room when the history's disk has none. The test does
    // not create it; the recorder has to.
    options.spillFolder = state;
    options.retryMs = 0;
    const qint64 start = 1764583200000LL;
    qint64 now = start;
    LiveState s;
    s.ok = true;
    s.values.voltage = QStringLiteral("52.00");
    s.values.current = QStringLiteral("1.0");
    s.values.mode = 2;
    {
        // Lives in its own block, so it is destroyed and has let go of the file before the next
        // recorder opens it.
        HistoryRecorder recorder(options);
        recorder.setClock([&now] { return now; });
        QSignalSpy messages(&recorder, &HistoryRecorder::sigMessage);
        recorder.setSerial(QStringLiteral("D5"));
        recorder.addLiveState(s);
        now += 60000;
        recorder.addLiveState(s);
        QCOMPARE(recorder.state(), HistoryRecorder::State::Recording);
        // The disk fills up: two more minutes, a mains failure and return, then the stop.
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        // Fills the disk in 64 KiB blocks until one no longer fits. The flush brings the lack of
        // space to light here, since QFile may otherwise hold data in its buffer.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // Adds minutes 2, 3 and 4 after the start, following 0 and 1 above. The mains are present
        // at i = 0, failed at i = 1 and back at i = 2, which gives one event of each kind.
        for (int i = 0; i < 3; ++i) {
            now += 60000;
            s.values.mains = i == 1;
            recorder.addLiveState(s);
        }
        recorder.finish();
        const QString said = messages.isEmpty() ? QString() : messages.last().at(0).toString();
        // The clock started at 2025-12-01T10:00:00Z, so the five minutes 10:00 to 10:04 share this
        // prefix, whichever of them the message names.
        QVERIFY2(said.contains(QStringLiteral("сохранены в")) && said.contains(QStringLiteral("2025-12-01T10:0")), qPrintable(said));
        QVERIFY(QFileInfo::exists(HistoryPaths::spillPath(state, QStringLiteral("D5"))));
        // Frees the disk before the next recorder starts, so that it can move the saved records
        // into the history file.
        QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
    }
    HistoryRecorder next(options);
    // An hour passes between the two runs. The saved records must keep their own times and not
    // take that of the next start.
    now += 3600000;
    next.setClock([&now] { return now; });
    QSignalSpy messages(&next, &HistoryRecorder::sigMessage);
    next.setSerial(QStringLiteral("D5"));
    QVERIFY2(!messages.isEmpty() && messages.first().at(0).toString().contains(QStringLiteral("Взяты записи")),
             qPrintable(messages.isEmpty() ? QString() : messages.first().at(0).toString()));
    next.finish();
    // The saved copy must be gone once its records are in the history; left behind, it would be
    // there to be taken in again at a later start.
    QVERIFY(!QFileInfo::exists(HistoryPaths::spillPath(state, QStringLiteral("D5"))));
    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(folder, "D5"), false), HistoryDatabase::OpenResult::Opened);
    // The start is minute 1764583200000 / 60000 = 29409720, so minutes 29409720 to 29409724 are
    // asked for and five must come back: two written normally and three from around the full disk.
    QCOMPARE(db.minutes(start / 60000, start / 60000 + 4).size(), 5);
    QStringList kinds;
    for (const HistoryEvent &e : db.events(EventQuery()))
        kinds << e.kind;
    // The query has no filter, so the exact list also shows that neither event was stored twice
    // and that their order was kept.
    QVERIFY2(kinds == (QStringList{"mains_failed", "mains_restored"}), qPrintable(kinds.join(",") + messages.first().at(0).toString()));
}

void TestHistoryFaults::eventTextWithShellCharactersRunsNothingElse()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("text"));
    const QString planted = dir.filePath(QStringLiteral("planted"));
    // The event reaches the script through environment variables. The shell does not parse the
    // result of an expansion in double quotes again, so the text stays plain data.
    EventCommandRunner runner({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                               QStringLiteral("printf '%s|%s|%s|%s' \"$ZARION_EVENT_KIND\" \"$ZARION_EVENT_TEXT\" "
                                              "\"$ZARION_SERIAL\" \"$ZARION_TIME_UTC\" > '%1'").arg(out)});
    runner.setSerial(QStringLiteral("12; rm -rf /"));
    QSignalSpy done(&runner, &EventCommandRunner::sigFinished);
    HistoryEvent event;
    event.kind = QStringLiteral("alarm_raised");
    // arg() replaces every %1, so each shell construct in the text would create the same planted
    // file if it were ever run.
    event.text = QStringLiteral("Авария $(touch %1) `touch %1`; touch %1 && touch %1 | touch %1 > %1 '\" *").arg(planted);
    event.timeUtcMs = 1764583200000LL;
    runner.slotEvent(event);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    // Comparing the whole output shows that the text and the serial arrive unchanged, with nothing
    // stripped or escaped, and that the time is given in UTC.
    QCOMPARE(readFile(out), QStringLiteral("alarm_raised|%1|12; rm -rf /|2025-12-01T10:00:00Z").arg(event.text));
    QVERIFY(!QFile::exists(planted));
}

void TestHistoryFaults::onEventCommandIsSplitWithoutAShell()
{
    QCommandLineParser parser;
    const HistoryOptionSet set;
    parser.addOptions(set.options());
    QVERIFY(parser.parse({QStringLiteral("p"), QStringLiteral("--on-event"),
                          QStringLiteral("/usr/bin/notify-send \"Авария ВИРМА\" $HOME;reboot")}));
    HistoryRecorderOptions options;
    QStringList command;
    QString error;
    QVERIFY(set.read(parser, &options, &command, &error));
    // The quotes group two words into one argument and are removed. "$HOME;reboot" stays literal:
    // no variable is replaced and the semicolon ends nothing.
    QCOMPARE(command, (QStringList{"/usr/bin/notify-send", "Авария ВИРМА", "$HOME;reboot"}));
    // A limit of 0 must be refused, but the test leaves open whether the parser or read() does it.
    QVERIFY(!parser.parse({QStringLiteral("p"), QStringLiteral("--keep-records"), QStringLiteral("0")})
            || !set.read(parser, &options, &command, &error));
}

void TestHistoryFaults::commandThatRunsTooLongIsKilledAndReported()
{
    EventCommandRunner runner({QStringLiteral("sleep"), QStringLiteral("60")});
    runner.setTimeLimit(300);
    QSignalSpy failures(&runner, &EventCommandRunner::sigFailure);
    runner.slotEvent(HistoryEvent());
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 30000);
    QVERIFY(failures.at(0).at(0).toString().contains(QStringLiteral("прервана")));
    // By the time the failure is signalled the killed command no longer counts as running, so its
    // place is free for another.
    QCOMPARE(runner.running(), 0);
}

void TestHistoryFaults::failingCommandIsReportedAndAtMostAFewRunAtOnce()
{
    EventCommandRunner missing({QStringLiteral("/nonexistent/notify")});
    QSignalSpy notStarted(&missing, &EventCommandRunner::sigFailure);
    missing.slotEvent(HistoryEvent());
    QTRY_COMPARE_WITH_TIMEOUT(notStarted.size(), 1, 30000);
    // A program that cannot be started is reported through the same signal as one that fails, but
    // with its own wording.
    QVERIFY(notStarted.at(0).at(0).toString().contains(QStringLiteral("не запущена")));

    EventCommandRunner slow({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("sleep 0.3; exit 3")});
    QSignalSpy failures(&slow, &EventCommandRunner::sigFailure);
    for (int i = 0; i < 7; ++i)
        slow.slotEvent(HistoryEvent());
    // The sleep keeps the first commands alive while they are counted. The events beyond the limit
    // wait and are not dropped: seven failures must still arrive in the end.
    QCOMPARE(slow.running(), EventCommandRunner::kMostRunning);
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 7, 60000);
    QVERIFY(failures.at(0).at(0).toString().contains(QStringLiteral("код 3")));
}

void TestHistoryFaults::commandWordsAreSplitAsAShellWouldWithoutOne_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    // An empty problem means that the line must be accepted; otherwise it is a piece of the
    // expected error, and the words are not compared.
    QTest::addColumn<QString>("problem");
    QTest::newRow("plain words") << "notify  -u  critical" << QStringList{"notify", "-u", "critical"} << "";
    QTest::newRow("double quotes") << "notify \"Авария ВИРМА\"" << QStringList{"notify", "Авария ВИРМА"} << "";
    QTest::newRow("single quotes") << "notify 'Авария ВИРМА' x" << QStringList{"notify", "Авария ВИРМА", "x"} << "";
    // After C++ unescaping the line is sh -c 'echo "$HOME" \n', with a backslash and an n. Inside
    // single quotes both the double quotes and the backslash are ordinary characters.
    QTest::newRow("single quotes keep all") << "sh -c 'echo \"$HOME\" \\n'"
                                            << QStringList{"sh", "-c", "echo \"$HOME\" \\n"} << "";
    // Quotes join what they touch: a, "b c", "d e" and f make the single word "ab cd ef".
    QTest::newRow("quotes within a word") << "a'b c'\"d e\"f" << QStringList{"ab cd ef"} << "";
    // Empty quotes must yield empty arguments; dropping them would shift the ones that follow.
    QTest::newRow("empty quotes are a word") << "notify '' \"\"" << QStringList{"notify", "", ""} << "";
    QTest::newRow("backslash keeps a blank") << "my\\ notify" << QStringList{"my notify"} << "";
    QTest::newRow("escaped quote in double quotes") << "say \"a \\\"b\\\" c\"" << QStringList{"say", "a \"b\" c"} << "";
    QTest::newRow("unclosed single quote") << "notify 'oops" << QStringList{} << "кавычка '";
    QTest::newRow("unclosed double quote") << "notify \"oops" << QStringList{} << "кавычка \"";
    QTest::newRow("lone backslash at the end") << "notify \\" << QStringList{} << "одиночной";
}

void TestHistoryFaults::commandWordsAreSplitAsAShellWouldWithoutOne()
{
    QFETCH(QString, line);
    QFETCH(QString, problem);
    QCommandLineParser parser;
    const HistoryOptionSet set;
    parser.addOptions(set.options());
    QVERIFY(parser.parse({QStringLiteral("p"), QStringLiteral("--on-event"), line}));
    HistoryRecorderOptions options;
    QStringList command;
    QString error;
    QCOMPARE(set.read(parser, &options, &command, &error), problem.isEmpty());
    // On success the words are compared with the row's column. On failure the error must name the
    // option first, so that the operator knows which setting to correct.
    if (problem.isEmpty())
        QTEST(command, "words");
    else
        QVERIFY2(error.startsWith(QStringLiteral("--on-event: ")) && error.contains(problem), qPrintable(error));
}

// Whether a process runs: a killed orphan may wait as a zombie for a reaper that never comes.
static bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself contain blanks or a ")", so the last one is sought. In
    // "123 (sleep) S 1" the state letter stands two characters after it.
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

void TestHistoryFaults::whatACommandStartedEndsWithIt_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("stopAgent");
    // The script leaves a sleeping child behind and writes its process id to $0, the file passed
    // after the script. The child would live for 60 s, so its early end must come from the runner.
    QTest::newRow("past its time limit") << "sleep 60 & echo $! > \"$0\"; sleep 60" << false;
    // This script ends by itself, but not before the .go file appears, so the test can first see
    // the child alive.
    QTest::newRow("at its end") << "sleep 60 & echo $! > \"$0\"; while [ ! -e \"$0.go\" ]; do sleep 0.1; done; exit 0"
                                << false;
    QTest::newRow("at the agent's stop") << "sleep 60 & echo $! > \"$0\"; sleep 60" << true;
}

void TestHistoryFaults::whatACommandStartedEndsWithIt()
{
    QFETCH(QString, script);
    QFETCH(bool, stopAgent);
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("child"));
    auto runner = std::make_unique<EventCommandRunner>(QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, pidFile});
    // When the runner's destruction is under test, the limit is longer than the waits of 30 s and
    // 10 s together, so the time limit cannot be what ends the child.
    runner->setTimeLimit(stopAgent ? 60000 : 2000);
    QSignalSpy ended(runner.get(), &EventCommandRunner::sigFailure);
    QSignalSpy done(runner.get(), &EventCommandRunner::sigFinished);
    runner->slotEvent(HistoryEvent());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(pidFile).trimmed().toLongLong() > 0, 30000);
    const qint64 child = readFile(pidFile).trimmed().toLongLong();
    QVERIFY(processRuns(child));
    QFile go(pidFile + QStringLiteral(".go"));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    // Destroying the runner stands for the agent's stop. Otherwise the command ends by its limit
    // or by itself, and one signal, failure or finish, is awaited.
    if (stopAgent)
        runner.reset();
    else
        QTRY_COMPARE_WITH_TIMEOUT(ended.size() + done.size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(child), 10000);
}

void TestHistoryFaults::floodingCommandIsLoggedByItsFirstLinesOnly()
{
    // Writes 20000000 / 100 = 200000 lines to standard error, far more than a log should take. The
    // command must still run to its end, with its output drained though mostly not kept.
    EventCommandRunner runner({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                               QStringLiteral("head -c 20000000 /dev/zero | tr '\\0' x | fold -w 100 >&2")});
    QSignalSpy done(&runner, &EventCommandRunner::sigFinished);
    QSignalSpy output(&runner, &EventCommandRunner::sigOutput);
    runner.slotEvent(HistoryEvent());
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    // The flood is reported in a single signal: the first lines joined by " | ", under 2000
    // characters, with a closing note that the rest is not shown.
    QCOMPARE(output.size(), 1);
    const QString text = output.at(0).at(0).toString();
    QVERIFY2(text.size() < 2000, qPrintable(text.left(3000)));
    QVERIFY(text.contains(QStringLiteral("xxxxxxxxxx | xxxxxxxxxx")));
    QVERIFY(text.endsWith(QStringLiteral("(остальное не показано)")));
}

void TestHistoryFaults::startEntryWaitsForTheControllersNumber_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("holdMs");
    // The hold of 60 s outlasts the 30 s the test waits, so this row passes only if setSerial()
    // releases the event. The other row gets no number and must run once its 300 ms are over.
    QTest::newRow("number read") << "20231107" << 60000;
    QTest::newRow("number never read") << "" << 300;
}

void TestHistoryFaults::startEntryWaitsForTheControllersNumber()
{
    QFETCH(QString, serial);
    QFETCH(int, holdMs);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("serial"));
    EventCommandRunner runner({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("printf '%s' \"$ZARION_SERIAL\" > \"$0\""), out});
    runner.holdForSerial(holdMs);
    QSignalSpy done(&runner, &EventCommandRunner::sigFinished);
    HistoryEvent started;
    started.kind = QStringLiteral("agent_started");
    runner.slotEvent(started);
    // The event is held and not yet started, so the command's environment can still receive a
    // number that is read later.
    QCOMPARE(runner.running(), 0);
    if (!serial.isEmpty())
        runner.setSerial(serial);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
    // In the row without a number an empty file is expected, and a missing one would read the
    // same. It is the finish signal above that shows the command did run.
    QCOMPARE(readFile(out), serial);
}

QTEST_GUILESS_MAIN(TestHistoryFaults)
#include "tst_historyfaults.moc"
