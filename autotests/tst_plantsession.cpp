// The plant session against virma-sim: every document parsed once for all its readers
// (the history, the test-end watch, the monitor panel), each request answered by its own
// reply, and a new serial number on the same port followed by the history file and the
// event command.

#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"
#include "documents/documentparses.h"
#include "documents/settingsdocument.h"
#include "history/historyfeed.h"
#include "history/historypaths.h"
#include "history/historyrecorder.h"
#include "history/localevents.h"
#include "history/planthistory.h"
#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "link/plantreply.h"
#include "link/plantsession.h"
#include "link/portinfo.h"
#include "monitor/display.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Milliseconds, as an upper bound only: a wait ends as soon as its condition holds.
constexpr int kWait = 30000;

// Waits for the reply's end; the reply is the caller's.
bool waitFor(PlantReply *reply)
{
    // Has to come before the spy: a reply that has already ended does not signal again, and the
    // wait would run out its full time and report a failure.
    if (reply->isFinished())
        return true;
    QSignalSpy finished(reply, &PlantReply::sigFinished);
    return finished.wait(kWait);
}

} // namespace

class TestPlantSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eachDocumentIsParsedOnceForAllItsReaders();
    void ownSettingsReadRefusedLeavesThePollsGoingAndIsMadeAgain();
    void repliesEndDoneOrFailedWithTheStatusAndItsText_data();
    void repliesEndDoneOrFailedWithTheStatusAndItsText();
    void newSerialOnTheSamePortIsOneSignalTheHistoryAndEventCommandFollow();

private:
    // Declared in the order they are built, so that even without cleanup() the members are
    // destroyed in reverse: the session before the thread it points to, the thread before the
    // simulator it talks to.
    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<TemporaryWorkDir> work;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<ControllersThread> thread;
    std::unique_ptr<PlantSession> session;
};

// Runs before every test function and every data row, so each starts with a fresh simulator and a
// session that knows no serial number. The private runtime comes first because the simulator is
// started inside it.
void TestPlantSession::init()
{
    runtime = std::make_unique<PrivateRuntime>();
    work = std::make_unique<TemporaryWorkDir>();
    sim = std::make_unique<SimulatorProcess>();
    QVERIFY2(sim->start(), qPrintable(sim->errorString()));
    thread = std::make_unique<ControllersThread>();
    session = std::make_unique<PlantSession>(thread.get());
    thread->start();
    thread->slotSetSerialPort(simulatorPortInfo(*sim));
}

// Takes things down from the user to the used: the session holds a plain pointer to the thread,
// and the thread has to be shut down before it is deleted and before its simulator goes.
void TestPlantSession::cleanup()
{
    session.reset();
    // The thread is still null when init() stopped at a simulator that did not start.
    if (thread)
        thread->shutdown();
    thread.reset();
    sim.reset();
    work.reset();
    runtime.reset();
}

// Counts the documents that arrive and compares them with the growth of the parse counter. With
// the history and the display both listening, a reader that parsed for itself would make the
// counter grow faster than the documents.
void TestPlantSession::eachDocumentIsParsedOnceForAllItsReaders()
{
    QTemporaryDir folder;
    HistoryRecorderOptions options;
    options.folder = folder.path();
    PlantHistory history(session.get(), options, {}, QStringLiteral("program"));
    // Makes the history ask for the settings by itself; the wait for a serial number below depends
    // on it.
    history.feed()->setReadsSerial(true);
    Display display;
    connect(session.get(), &PlantSession::sigLiveState, &display, &Display::slotLiveState);
    connect(session.get(), &PlantSession::sigArchive, &display, &Display::slotArchive);

    int documents = 0;
    // With this object as context the lambda runs in the test's thread, whichever thread emits, so
    // the plain counter needs no lock.
    connect(thread.get(), &ControllersThread::sigDisplay, this, [&] { ++documents; });
    connect(thread.get(), &ControllersThread::sigSettingsLoad, this, [&] { ++documents; });
    connect(session.get(), &PlantSession::sigArchive, this, [&](const TestArchive &, bool unchanged) {
        // An unchanged archive is signalled as well but costs no parse, so it must not be counted.
        if (!unchanged)
            ++documents;
    });
    QSignalSpy states(session.get(), &PlantSession::sigLiveState);
    QSignalSpy archives(session.get(), &PlantSession::sigArchive);
    // Taken before polling starts; only the difference matters, as the counter may already stand
    // above zero.
    const qint64 before = DocumentParses::count();
    thread->slotStartCircleTalk();
    QTRY_VERIFY_WITH_TIMEOUT(states.count() >= 5 && archives.count() >= 2 && !session->serial().isEmpty(), kWait);
    // Polling is stopped and the queued signals are delivered before the comparison; otherwise a
    // document could be parsed and not yet counted.
    thread->slotStopCircleTalk();
    QTRY_VERIFY_WITH_TIMEOUT(!thread->isTalking(), kWait);
    QCoreApplication::processEvents();
    QCOMPARE(DocumentParses::count() - before, qint64(documents));
    QCOMPARE(history.recorder()->serial(), session->serial());
}

// The history's own read of the settings, for the serial number, refused by the
// controller: the live view goes on polling, and the read is made again later.
void TestPlantSession::ownSettingsReadRefusedLeavesThePollsGoingAndIsMadeAgain()
{
    QTemporaryDir folder;
    HistoryRecorderOptions options;
    options.folder = folder.path();
    // Before the history: its stop entry still asks this clock.
    qint64 nowMs = 1764583200000LL;
    PlantHistory history(session.get(), options, {}, QStringLiteral("program"));
    history.recorder()->setClock([&nowMs] { return nowMs; });
    history.feed()->setReadsSerial(true);
    // Without "once" the refusal stands until it is cleared, so each attempt to read the settings
    // fails while the other commands are answered.
    QVERIFY(sim->commandOk(QStringLiteral("fault error 2 cmd 2")));
    QSignalSpy refused(thread.get(), &ControllersThread::sigFailGetSettings);
    QSignalSpy states(session.get(), &PlantSession::sigLiveState);
    QSignalSpy stopped(thread.get(), &ControllersThread::sigStopCircleTalk);
    thread->slotStartCircleTalk();
    QTRY_VERIFY_WITH_TIMEOUT(refused.count() >= 1, kWait);
    // Counted from after the refusal, so that the three further states prove polling went on and
    // are not left over from before it.
    const int seen = states.count();
    QTRY_VERIFY_WITH_TIMEOUT(states.count() >= seen + 3, kWait);
    QCOMPARE(stopped.count(), 0);
    QVERIFY(thread->isTalking());
    QVERIFY(session->serial().isEmpty());
    QVERIFY(sim->commandOk(QStringLiteral("fault clear")));
    // A minute on, the next live state brings the read again, and the number comes.
    nowMs += 61000;
    QTRY_VERIFY_WITH_TIMEOUT(!session->serial().isEmpty(), kWait);
    QCOMPARE(history.recorder()->serial(), session->serial());
    QCOMPARE(stopped.count(), 0);
}

// A row with polling on starts the cycle before its request. A test start needs that: with the
// cycle off it is not sent and its reply fails with a text of its own, while a settings read is
// answered either way.
void TestPlantSession::repliesEndDoneOrFailedWithTheStatusAndItsText_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("settings read") << QString() << int(ReadSettings) << false << int(LinkOk) << QString();
    QTest::newRow("settings refused") << "fault error 101 once cmd 2" << int(ReadSettings) << false
                                      << int(ImportXmlError) << statusText(ImportXmlError);
    QTest::newRow("test start taken") << QString() << int(TestStart) << true << int(LinkOk) << QString();
    QTest::newRow("test start refused") << "fault error 2 once cmd 8" << int(TestStart) << true
                                        << int(SentUnknownCommand) << statusText(SentUnknownCommand);
    QTest::newRow("test start with the cycle off") << QString() << int(TestStart) << false << int(PortNotChecked)
                                                   << QStringLiteral("Опрос не запущен: запрос не отправлен.");
    QTest::newRow("live state poll") << QString() << int(ReadValues) << true << int(LinkOk) << QString();
}

void TestPlantSession::repliesEndDoneOrFailedWithTheStatusAndItsText()
{
    QFETCH(QString, fault);
    QFETCH(int, command);
    QFETCH(bool, polling);
    QFETCH(int, status);
    QFETCH(QString, text);
    if (!fault.isEmpty())
        QVERIFY(sim->commandOk(fault));
    if (polling) {
        // The spy is set up before the start, and the count is looked at before waiting, because
        // the signal may already have come during the call.
        QSignalSpy started(thread.get(), &ControllersThread::sigStartCircleTalk);
        thread->slotStartCircleTalk();
        QVERIFY(started.count() > 0 || started.wait(kWait));
    }
    // The caller owns the reply; held here, it is deleted before cleanup() takes the session away.
    const std::unique_ptr<PlantReply> reply(session->request(quint8(command)));
    QVERIFY(waitFor(reply.get()));
    QCOMPARE(int(reply->status()), status);
    QCOMPARE(reply->isDone(), status == LinkOk);
    QCOMPARE(reply->errorText(), text);
    // Only the reads bring a document, and only when they succeed; a test start is left out of
    // this check.
    if (command == ReadSettings || command == ReadValues)
        QCOMPARE(reply->document().isEmpty(), status != LinkOk);
}

void TestPlantSession::newSerialOnTheSamePortIsOneSignalTheHistoryAndEventCommandFollow()
{
    QTemporaryDir folder;
    const QString told = folder.filePath(QStringLiteral("told"));
    HistoryRecorderOptions options;
    options.folder = folder.path();
    // Appends the serial number the command was given to a file, one per line, so the test can
    // read what the command was told.
    const QStringList command{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("echo \"$ZARION_SERIAL\" >> '%1'").arg(told)};
    PlantHistory history(session.get(), options, command, QStringLiteral("program"));
    QSignalSpy serials(session.get(), &PlantSession::sigSerialChanged);

    std::unique_ptr<PlantReply> read(session->request(ReadSettings));
    QVERIFY(waitFor(read.get()) && read->isDone());
    QCOMPARE(serials.count(), 1);
    const QString first = session->serial();
    QVERIFY(!first.isEmpty());

    SettingsDocument renamed;
    renamed.load(read->document());
    // One more digit makes the number differ from the first, whatever the simulator reports.
    const QString second = first + QStringLiteral("7");
    renamed.setValue(SettingsParamId::VirmaSerialNum, second);
    const std::unique_ptr<PlantReply> written(session->request(WriteSettings, renamed.toBytes()));
    QVERIFY(waitFor(written.get()));
    QVERIFY2(written->isDone(), qPrintable(written->errorText()));
    // The settings are read again so that the session meets the new number in a document from the
    // controller.
    read.reset(session->request(ReadSettings));
    QVERIFY(waitFor(read.get()) && read->isDone());

    // The first signal came with the first read, so the write and the second read together add
    // exactly one; it carries the new number and then the old.
    QCOMPARE(serials.count(), 2);
    QCOMPARE(serials.at(1).at(0).toString(), second);
    QCOMPARE(serials.at(1).at(1).toString(), first);
    QCOMPARE(session->serial(), second);
    // The history goes on in the new number's file.
    QCOMPARE(history.recorder()->serial(), second);
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(HistoryPaths::databasePath(HistoryPaths::folder(folder.path()), second)), kWait);
    // An entry made now is told the new number.
    QFile::remove(told);
    history.recorder()->recordEvent(LocalEvents::commandSent(TestStart, true));
    // The command runs on its own time: until it has written, the file is missing and the list
    // empty, and the caller asks again. Splitting into lines compares whole numbers, not parts of
    // them.
    const auto toldNumbers = [&told] {
        QFile file(told);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    };
    QTRY_VERIFY_WITH_TIMEOUT(toldNumbers().contains(second.toUtf8()), kWait);
}

// A full application is needed because the display is a widget.
QTEST_MAIN(TestPlantSession)
#include "tst_plantsession.moc"
