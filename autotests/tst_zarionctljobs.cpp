// zarionctl's jobs against virma-sim on a pseudo-terminal: the archive's reports are
// the program's bytes, settings go round unchanged and under the form's rules, the
// clock and the plant commands reach the simulator, and a firmware image arrives whole.

#include "helpers/controllerline.h"
#include "helpers/ctlrun.h"
#include "helpers/domtree.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include "documents/archivereader.h"
#include "documents/testreport.h"
#include "documents/testtexts.h"
#include "link/commandcode.h"
#include "link/frame.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// A file that can't be opened gives the same empty array as an empty file. Callers catch this
// through the check that follows, for instance a failed parse or a missing prefix.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates what was there, and a short write counts as failure. The QFile
// closes on return, so a program started afterwards can open the finished file.
bool writeAll(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The settings file with one signal's value changed.
QByteArray withValue(const QByteArray &settings, const QString &key, const QString &value)
{
    QDomDocument document;
    // Settings that do not parse give an empty array. A key that matches no signal is not
    // reported: the document then comes back with its values as they were.
    if (!document.setContent(settings))
        return QByteArray();
    const QDomNodeList signalList = document.elementsByTagName(QStringLiteral("signal"));
    for (int i = 0; i < signalList.size(); ++i) {
        QDomElement signal = signalList.at(i).toElement();
        if (signal.attribute(QStringLiteral("key")) == key)
            signal.setAttribute(QStringLiteral("value"), value);
    }
    // The whole document is written out afresh with an indent of 4, so spacing and attribute order
    // may differ from the bytes that came in. Only the content can be relied on.
    return document.toByteArray(4);
}

// Asks the simulator itself for its state, so a test can compare zarionctl's account with a second
// source. The first reply line is split at spaces and searched for name=value: with "zone=12" in
// it, the name "zone" gives "12". Because the equals sign is part of the match, "test" does not
// pick up "tests=". A missing line or word gives a null string, which toInt() turns into 0.
QString simulatorWord(SimulatorProcess &sim, const QString &name)
{
    const QString line = sim.command(QStringLiteral("status")).value(0);
    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (word.startsWith(name + QLatin1Char('=')))
            return word.mid(name.size() + 1);
    return QString();
}

} // namespace

// Runs the zarionctl program once or more per test and judges it by exit code, output streams,
// written files and the simulator's own log and status. The simulator is replaced for every test
// function and data row, so log counts start from nothing and settings from their starting values.
// The work directory is shared by the whole run, so tests keep to file names of their own, and a
// test that needs a file to be absent must use a name that no other test writes.
class TestZarionCtlJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test finds init and cleanup by name and calls them around each test function, and around
    // each row where there is a _data function. Renaming either would turn it into an ordinary
    // test.
    void init();
    void cleanup();

    void archiveListsTheSimulatorsTests();
    void archiveReportsAreTheProgramsBytes();
    void archiveTestChosenByStartTime();
    void archiveTestThatIsNotThereExitsTwo();
    void settingsGoRoundUnchanged();
    void settingsOutsideTheirLimitsAreNotWritten();
    void setRefusesAControllerDocumentAlreadyOutsideItsLimits();
    void setWritesEachBatteryParamWhereItBelongs();
    // Qt Test pairs a slot ending in _data with the slot of the same name without the ending, and
    // runs that one once per row. The two names must be changed together.
    void writeWhoseAnswerIsLostIsReadBack_data();
    void writeWhoseAnswerIsLostIsReadBack();
    void settingsPutWhoseAnswerIsLostIsReadBackAsWritten();
    void setRefusalNamesTheRuleAndTheAllowedValues_data();
    void setRefusalNamesTheRuleAndTheAllowedValues();
    void setOfTheValuesAlreadyHeldWritesNothing_data();
    void setOfTheValuesAlreadyHeldWritesNothing();
    void setDryRunChecksAndWritesNothing();
    void settingsKeepTheControllersIdentity();
    void settingsFromAnUnreadableFileExitTwo();
    void settingsShowListsTheTwentyParameters();
    void clockSetReachesTheController();
    void clockSyncTakesTheComputersTimeAndZone();
    void clockGetEqualsTheSimulator();
    void plantCommandWithoutYesOnlySaysWhatItWouldDo();
    void testStartReachesThePlant();
    void refusedTestStartExitsThree();
    void equalizeStartAcknowledged();
    void healthFromTheControllerEqualsHealthFromItsArchive();
    void healthNeedsOneSource_data();
    void healthNeedsOneSource();
    void firmwareArrivesWhole();
    void firmwareFromAnUnreadableFileExitsTwo();

private:
    // Reads m_sim, so it may be called only between init and cleanup. It is a function and not a
    // stored list because each simulator is a new object with its own port path.
    QStringList port() const { return {QStringLiteral("--port"), m_sim->portPath()}; }
    // Does not add the port by itself: tests append port() where the controller is needed and
    // leave it out where the program must work from a file or refuse its arguments.
    CtlRun ctl(const QStringList &arguments) { return CtlRun::run(arguments, m_workDir.path()); }

    PrivateRuntime m_runtime;
    TemporaryWorkDir m_workDir;
    // Created in init and deleted in cleanup; null outside a running test.
    SimulatorProcess *m_sim = nullptr;
};

// When a check here fails, Qt Test runs none of the tests, so the later ones can take the runtime
// and the work directory as valid.
void TestZarionCtlJobs::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_workDir.isValid());
}

void TestZarionCtlJobs::init()
{
    // The pointer is stored before start() is checked, so a simulator that fails to start is still
    // held by the member.
    m_sim = new SimulatorProcess(this);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
}

void TestZarionCtlJobs::cleanup()
{
    // Qt Test also calls cleanup after a test that failed half-way, so the simulator is stopped
    // here and not at the end of each test.
    if (m_sim)
        m_sim->stop();
    delete m_sim;
    // Cleared so that no later code can reach the deleted simulator through the member.
    m_sim = nullptr;
}

void TestZarionCtlJobs::archiveListsTheSimulatorsTests()
{
    const CtlRun run = ctl(QStringList{QStringLiteral("archive"), QStringLiteral("--json")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonArray tests = run.json().value(QStringLiteral("tests")).toArray();
    // The expected number comes from the simulator's status line, so the test does not depend on
    // how many tests its archive holds.
    QCOMPARE(tests.size(), simulatorWord(*m_sim, QStringLiteral("tests")).toInt());
    // A missing "tests" list and a missing status word would both count as 0 and pass the
    // comparison above. This check rules that out, and also makes at(0) below meaningful.
    QVERIFY(!tests.isEmpty());
    QCOMPARE(tests.at(0).toObject().value(QStringLiteral("number")).toInt(), 1);
    QVERIFY(tests.at(0).toObject().value(QStringLiteral("points")).toInt() > 0);

    const CtlRun people = ctl(QStringList{QStringLiteral("archive")} + port());
    QCOMPARE(people.exitCode, 0);
    // The plain form prints one line per test, each ended by a newline, so the newlines must equal
    // the JSON count.
    QCOMPARE(people.outText().count(QLatin1Char('\n')), tests.size());
    QVERIFY(people.outText().startsWith(QStringLiteral("1. ")));
}

void TestZarionCtlJobs::archiveReportsAreTheProgramsBytes()
{
    const QString html = m_workDir.filePath(QStringLiteral("second.html"));
    const QString csv = m_workDir.filePath(QStringLiteral("second.csv"));
    const QString saved = m_workDir.filePath(QStringLiteral("archive.xml"));
    // One run writes both reports and the saved archive, so the expected reports can be rebuilt
    // from the very archive that the run saved.
    const CtlRun run = ctl(QStringList{QStringLiteral("archive"), QStringLiteral("--test"), QStringLiteral("2"),
                                       QStringLiteral("--html"), html, QStringLiteral("--csv"), csv,
                                       QStringLiteral("--save"), saved} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const TestArchive archive = readTestArchive(readAll(saved));
    // readAll gives an empty array when the file was not written, so the archive has to be checked
    // before its tests are used.
    QVERIFY(archive.ok);
    // The next lines take index 1, which needs at least two tests.
    QVERIFY(archive.tests.size() >= 2);
    // Test number 2 on the command line is index 1 here. The HTML builder returns text that has to
    // be encoded as UTF-8 before comparing, while the CSV builder's result is compared as it is.
    QCOMPARE(readAll(html), buildTestReportHtml(archive.tests.at(1)).toUtf8());
    QCOMPARE(readAll(csv), buildTestCsv(archive.tests.at(1)));
}

void TestZarionCtlJobs::archiveTestChosenByStartTime()
{
    const CtlRun list = ctl(QStringList{QStringLiteral("archive"), QStringLiteral("--json")} + port());
    QCOMPARE(list.exitCode, 0);
    const QJsonObject second = list.json().value(QStringLiteral("tests")).toArray().at(1).toObject();
    // Gives a date in this process's local time. The text passed to --at below carries no zone, so
    // the test is found only if the program reads it in the same zone.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(second.value(QStringLiteral("start_unix")).toVariant().toLongLong());
    const CtlRun run = ctl(QStringList{QStringLiteral("archive"), QStringLiteral("--at"),
                                       start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("--json")}
                           + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The start time came from index 1 of the list, and the list numbers its tests from 1, so the
    // answer must be number 2.
    QCOMPARE(run.json().value(QStringLiteral("number")).toInt(), 2);
    // No output names were given to this run, so it picks them and reports them in its JSON. They
    // are looked up in the work directory that ctl() hands to the run.
    QVERIFY(QFile::exists(m_workDir.filePath(run.json().value(QStringLiteral("html_file")).toString())));
    QVERIFY(QFile::exists(m_workDir.filePath(run.json().value(QStringLiteral("csv_file")).toString())));
}

void TestZarionCtlJobs::archiveTestThatIsNotThereExitsTwo()
{
    // Relies on the simulator's archive having no test numbered 99.
    const CtlRun run = ctl(QStringList{QStringLiteral("archive"), QStringLiteral("--test"), QStringLiteral("99")} + port());
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QStringLiteral("В архиве нет теста с номером 99.\n"));
}

void TestZarionCtlJobs::settingsGoRoundUnchanged()
{
    const QString first = m_workDir.filePath(QStringLiteral("first.xml"));
    const QString second = m_workDir.filePath(QStringLiteral("second.xml"));
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("get"), first} + port()).exitCode, 0);
    const CtlRun put = ctl(QStringList{QStringLiteral("settings"), QStringLiteral("put"), first} + port());
    QVERIFY2(put.exitCode == 0, qPrintable(put.err));
    QCOMPARE(put.outText(), QStringLiteral("Настройки успешко записаны.\n"));
    // The simulator's log is waited for, since it reaches the test by another way than the
    // program's exit and may come later.
    QVERIFY(m_sim->waitForLog(QStringLiteral("settings written")));
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("get"), second} + port()).exitCode, 0);
    // Qt writes a DOM's attributes in no fixed order: the same document, not the same bytes.
    QDomDocument before;
    QDomDocument after;
    // An empty result from readAll fails to parse, so a file that was not written is caught here
    // and not taken for an empty document.
    QVERIFY(before.setContent(readAll(first)));
    QVERIFY(after.setContent(readAll(second)));
    // domDifference describes the first mismatch it reports as text; an empty string means the two
    // documents agree.
    QCOMPARE(domDifference(before, after), QString());
    // Two documents without any signals would also be equal, so the comparison counts only if
    // there is something in them.
    QVERIFY(!before.elementsByTagName(QStringLiteral("signal")).isEmpty());
}

void TestZarionCtlJobs::settingsOutsideTheirLimitsAreNotWritten()
{
    const QString file = m_workDir.filePath(QStringLiteral("limits.xml"));
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("get"), file} + port()).exitCode, 0);
    // The old content is read while the arguments are evaluated, before writeAll opens the same
    // file and truncates it. The value 80.5 lies above the maximum of 70.2 that the refusal below
    // quotes.
    QVERIFY(writeAll(file, withValue(readAll(file), QStringLiteral("floatVoltage"), QStringLiteral("80.5"))));
    const CtlRun run = ctl(QStringList{QStringLiteral("settings"), QStringLiteral("put"), file} + port());
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QStringLiteral("Настройки не записаны. Параметр «Напряжение содержания, В»: значение 80.5 "
                                     "вне пределов. Минимум: 43.2, максимум: 70.2.\n"));
    QVERIFY(!m_sim->log().contains(QStringLiteral("settings written")));
}

// A value the controller holds beyond its own limits (written there by another tool)
// would go back with the document: «Записать» refuses that document, and so does set.
void TestZarionCtlJobs::setRefusesAControllerDocumentAlreadyOutsideItsLimits()
{
    const QString file = m_workDir.filePath(QStringLiteral("beyond.xml"));
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("get"), file} + port()).exitCode, 0);
    // 80.0 is above the maximum of 70.2, so zarionctl itself would refuse to write it.
    const QByteArray beyond = withValue(readAll(file), QStringLiteral("floatVoltage"), QStringLiteral("80.0"));
    {
        // The block ends the life of this line before zarionctl is started on the same port.
        ControllerLine line;
        QVERIFY(line.open(m_sim->portPath()));
        // The frame is built and sent directly, past zarionctl's own limit check. The document
        // goes out with a zero byte after it.
        const QByteArray answer = line.exchange(Frame::request(Pack(WriteSettings, beyond + QByteArray(1, '\0'))));
        QVERIFY(ControllerLine::answerComplete(answer));
    }
    // Confirms that the write was taken and fixes the starting count at 1, against which the last
    // check of this test is made.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->log().count(QStringLiteral("settings written")), 1, 30000);
    // Reading a value beyond the limits is not refused: get prints it as the controller holds it.
    const CtlRun check = ctl(QStringList{QStringLiteral("get"), QStringLiteral("floatVoltage")} + port());
    QCOMPARE(check.outText(), QStringLiteral("80.0\n"));

    // mode=200 is itself an allowed value, so the refusal must come from floatVoltage, which the
    // command does not mention. The check therefore covers the document to be sent and not just
    // the assignments.
    const CtlRun run = ctl(QStringList{QStringLiteral("set"), QStringLiteral("mode=200")} + port());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(QStringLiteral("Настройки не записаны. Параметр «Напряжение содержания, В»")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // Still the one write made directly above, so set has added none.
    QCOMPARE(m_sim->log().count(QStringLiteral("settings written")), 1);
}

// The two flags of the battery's parameters are told apart by their item: each one set
// reads back in its own place.
void TestZarionCtlJobs::setWritesEachBatteryParamWhereItBelongs()
{
    // Each pair is item:flag, here item 1 on and item 4 off.
    const CtlRun run = ctl(QStringList{QStringLiteral("set"), QStringLiteral("batteryParams=1:1 4:0")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const CtlRun after = ctl(QStringList{QStringLiteral("get"), QStringLiteral("batteryParams")} + port());
    // The printed value has a space after each pair, the last included, so the text read back is
    // not identical to the text that was set.
    QCOMPARE(after.outText(), QStringLiteral("1:1 4:0 \n"));
    // The opposite flags are set next. The first pair alone could pass if the controller already
    // held it; after both, each flag has been seen to change in its own place.
    const CtlRun other = ctl(QStringList{QStringLiteral("set"), QStringLiteral("batteryParams=1:0 4:1")} + port());
    QVERIFY2(other.exitCode == 0, qPrintable(other.err));
    const CtlRun otherAfter = ctl(QStringList{QStringLiteral("get"), QStringLiteral("batteryParams")} + port());
    QCOMPARE(otherAfter.outText(), QStringLiteral("1:0 4:1 \n"));
}

// The controller takes the settings but its answer is lost (the simulator drops it
// half-way): the settings are read again and the change reported as written, exit 0;
// a refused write reads back as not written and keeps its failure's code.
void TestZarionCtlJobs::writeWhoseAnswerIsLostIsReadBack_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("held");
    // Command 3 is the settings write. The value went in before the answer was dropped, so the run
    // counts as a success with exit code 0.
    QTest::newRow("answer lost, value taken") << "fault drop on cmd 3" << 0 << "floatVoltage: записано (54.7)" << "54.7";
    // Here the controller answers with an error and keeps 54.0. Each row has a new simulator, so
    // the 54.7 of the row above is not carried over.
    QTest::newRow("write refused") << "fault error 101 cmd 3" << 3 << "floatVoltage: не записано (осталось 54.0)"
                                   << "54.0";
}

void TestZarionCtlJobs::writeWhoseAnswerIsLostIsReadBack()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    // Fixes the starting value before the fault is set, so that a later 54.0 means "unchanged" and
    // 54.7 means "written".
    const CtlRun first = ctl(QStringList{QStringLiteral("get"), QStringLiteral("floatVoltage")} + port());
    QCOMPARE(first.outText(), QStringLiteral("54.0\n"));
    QVERIFY(m_sim->commandOk(fault));
    const CtlRun run = ctl(QStringList{QStringLiteral("set"), QStringLiteral("floatVoltage=54.7")} + port());
    // Cleared as soon as the run is over, so the check that follows talks to an undisturbed
    // controller.
    QVERIFY(m_sim->commandOk(QStringLiteral("fault clear")));
    // The line is looked for in both streams together, so the test does not fix which of them
    // carries it.
    QVERIFY2((run.out + run.err).contains(line), qPrintable(run.out + run.err));
    // QTEST compares with the column of that name in the current row, which is why exitCode is not
    // fetched first.
    QTEST(run.exitCode, "exitCode");
    const CtlRun check = ctl(QStringList{QStringLiteral("get"), QStringLiteral("floatVoltage")} + port());
    QFETCH(QString, held);
    QCOMPARE(check.outText(), held + QLatin1Char('\n'));
}

// The same for a whole document: its change went in though the answer was lost, and the
// read-back says so instead of a failure.
void TestZarionCtlJobs::settingsPutWhoseAnswerIsLostIsReadBackAsWritten()
{
    const QString file = m_workDir.filePath(QStringLiteral("lost.xml"));
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("get"), file} + port()).exitCode, 0);
    QVERIFY(writeAll(file, withValue(readAll(file), QStringLiteral("floatVoltage"), QStringLiteral("54.7"))));
    QVERIFY(m_sim->commandOk(QStringLiteral("fault drop on cmd 3")));
    const CtlRun run = ctl(QStringList{QStringLiteral("settings"), QStringLiteral("put"), file} + port());
    QVERIFY(m_sim->commandOk(QStringLiteral("fault clear")));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2((run.out + run.err).contains(QStringLiteral("записано")), qPrintable(run.out + run.err));
    // "не записано" contains "записано", so the check above would pass for a refused write as
    // well. Only the two together show that the change was reported as written.
    QVERIFY2(!(run.out + run.err).contains(QStringLiteral("не записано")), qPrintable(run.out + run.err));
    const CtlRun check = ctl(QStringList{QStringLiteral("get"), QStringLiteral("floatVoltage")} + port());
    QCOMPARE(check.outText(), QStringLiteral("54.7\n"));
}

void TestZarionCtlJobs::setRefusalNamesTheRuleAndTheAllowedValues_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<QString>("refusal");
    // The rows for floatVoltage share this beginning and the ending below; what differs between
    // them is the middle, which names the broken rule.
    const QString floatVoltage = QStringLiteral("Настройки не записаны. Параметр «Напряжение содержания, В»: значение ");
    const QString floatAllowed = QStringLiteral(" Допустимо: от 43.2 до 70.2, шаг 0.1.\n");
    QTest::newRow("range") << QStringLiteral("floatVoltage=80.5") << floatVoltage + QStringLiteral("«80.5» вне пределов.") + floatAllowed;
    // 54.55 is inside 43.2 to 70.2 but falls between the steps 54.5 and 54.6, so only the step
    // rule can refuse it.
    QTest::newRow("step") << QStringLiteral("floatVoltage=54.55") << floatVoltage + QStringLiteral("«54.55» не кратно шагу.") + floatAllowed;
    // A decimal comma is not accepted as a decimal point: the value is refused as not being a
    // number.
    QTest::newRow("characters") << QStringLiteral("floatVoltage=54,5") << floatVoltage + QStringLiteral("«54,5» не число.") + floatAllowed;
    // 24.5 is inside 11 to 30, so the row reaches the whole-number rule and not the range rule.
    QTest::newRow("whole number") << QStringLiteral("batteryGroup2VCount=24.5")
                                  << QStringLiteral("Настройки не записаны. Параметр «Колличество 2В элементов»: значение «24.5» "
                                                    "не целое. Допустимо: от 11 до 30, целое число.\n");
    // 33 characters are one more than the limit of 32, the smallest text that breaks the rule. The
    // message repeats the text and gives its length.
    QTest::newRow("length") << QStringLiteral("controller.name=") + QString(33, QLatin1Char('x'))
                            << QStringLiteral("Настройки не записаны. Параметр «Название ВИРМА-В»: текст «%1» длиннее 32 знаков (в нём 33).\n")
                                   .arg(QString(33, QLatin1Char('x')));
    // 150 lies between the two allowed values, which shows that mode is checked against a list and
    // not a range.
    QTest::newRow("choice") << QStringLiteral("mode=150")
                            << QStringLiteral("Настройки не записаны. Параметр «Режим»: допустимы значения 100, 200.\n");
}

void TestZarionCtlJobs::setRefusalNamesTheRuleAndTheAllowedValues()
{
    QFETCH(QString, assignment);
    QFETCH(QString, refusal);
    const CtlRun run = ctl(QStringList{QStringLiteral("set"), assignment, QStringLiteral("--keep-identity=no")} + port());
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, refusal);
    QVERIFY(run.out.isEmpty());
    // This later read is there for the log: when it has arrived, anything the refused set had sent
    // would stand before it.
    QVERIFY(ctl(QStringList{QStringLiteral("get"), QStringLiteral("floatVoltage")} + port()).exitCode == 0);
    // Two reads of the settings are expected, one by set before it refuses and one by the get
    // above.
    QTRY_COMPARE_WITH_TIMEOUT(requestsInLog(*m_sim, 2), 2, 30000);
    QCOMPARE(requestsInLog(*m_sim, 3), 0);
}

void TestZarionCtlJobs::setOfTheValuesAlreadyHeldWritesNothing_data()
{
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QString>("printed");
    // The simulator starts with floatVoltage at 54.0 and mode at 100; the rows depend on these
    // values.
    QTest::newRow("the same text") << QStringList{QStringLiteral("floatVoltage=54.0")}
                                   << QStringLiteral("floatVoltage: 54.0 (без изменений)\n");
    // "54" is brought to the parameter's one decimal before it is compared, so it equals the held
    // 54.0 and is printed in that form.
    QTest::newRow("the same number, decimals completed") << QStringList{QStringLiteral("floatVoltage=54")}
                                                         << QStringLiteral("floatVoltage: 54.0 (без изменений)\n");
    // Unchanged values get a line each, in the order of the assignments.
    QTest::newRow("two of them") << QStringList{QStringLiteral("floatVoltage=54.0"), QStringLiteral("mode=100")}
                                 << QStringLiteral("floatVoltage: 54.0 (без изменений)\nmode: 100 (без изменений)\n");
}

// A value the controller already holds is not sent again: no settings command on the line.
void TestZarionCtlJobs::setOfTheValuesAlreadyHeldWritesNothing()
{
    QFETCH(QStringList, assignments);
    QFETCH(QString, printed);
    const CtlRun run = ctl(QStringList{QStringLiteral("set")} + assignments + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.outText(), printed + QStringLiteral("Настройки не изменились: ничего не записано.\n"));
    // The simulator logs in the order it serves: once a later read is in its log, a write
    // would be too.
    QCOMPARE(ctl(QStringList{QStringLiteral("get"), QStringLiteral("floatVoltage")} + port()).outText(), QStringLiteral("54.0\n"));
    // One read by set, one by the get above.
    QTRY_COMPARE_WITH_TIMEOUT(requestsInLog(*m_sim, 2), 2, 30000);
    QCOMPARE(requestsInLog(*m_sim, 3), 0);
    QVERIFY(!m_sim->log().contains(QStringLiteral("settings written")));
}

void TestZarionCtlJobs::setDryRunChecksAndWritesNothing()
{
    // One value that would change and one already held, so both forms of the printed line appear
    // in a single run.
    const CtlRun run = ctl(QStringList{QStringLiteral("set"), QStringLiteral("floatVoltage=54.5"), QStringLiteral("mode=100"),
                                       QStringLiteral("--dry-run")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.outText(), QStringLiteral("floatVoltage: 54.0 → 54.5\nmode: 100 (без изменений)\n"
                                           "Проверка без записи (--dry-run): ничего не записано.\n"));
    // 90 is above the maximum of 70.2: a dry run applies the same limits and fails with the same
    // exit code as a real refusal.
    const CtlRun refused = ctl(QStringList{QStringLiteral("set"), QStringLiteral("floatVoltage=90"), QStringLiteral("--dry-run")} + port());
    QCOMPARE(refused.exitCode, 2);
    QCOMPARE(ctl(QStringList{QStringLiteral("get"), QStringLiteral("floatVoltage")} + port()).outText(), QStringLiteral("54.0\n"));
    // Three reads: the dry run, the refused dry run and the get. The refused run had therefore
    // read the settings too before it stopped.
    QTRY_COMPARE_WITH_TIMEOUT(requestsInLog(*m_sim, 2), 3, 30000);
    QCOMPARE(requestsInLog(*m_sim, 3), 0);
    // Without --dry-run the change goes, once.
    const CtlRun real = ctl(QStringList{QStringLiteral("set"), QStringLiteral("floatVoltage=54.5")} + port());
    QVERIFY2(real.exitCode == 0, qPrintable(real.err));
    QCOMPARE(real.outText(), QStringLiteral("floatVoltage: 54.0 → 54.5\n"));
    // The count was 0 just before, so this one write belongs to the run without --dry-run.
    QTRY_COMPARE_WITH_TIMEOUT(requestsInLog(*m_sim, 3), 1, 30000);
}

void TestZarionCtlJobs::settingsKeepTheControllersIdentity()
{
    const QString file = m_workDir.filePath(QStringLiteral("other.xml"));
    const QString after = m_workDir.filePath(QStringLiteral("after.xml"));
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("get"), file} + port()).exitCode, 0);
    QVERIFY(writeAll(file, withValue(readAll(file), QStringLiteral("virmaName"), QStringLiteral("Другая станция"))));

    // The foreign name does not make the command fail: it exits with 0, and the read-back shows
    // that the name was left out.
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("put"), file} + port()).exitCode, 0);
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("get"), after} + port()).exitCode, 0);
    QVERIFY(!QString::fromUtf8(readAll(after)).contains(QStringLiteral("Другая станция")));

    // The same file goes again, now with the identity rule switched off. The file did not change,
    // so the different outcome comes from the option.
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("put"), file,
                             QStringLiteral("--keep-identity=no")} + port()).exitCode, 0);
    // Overwrites the file from the first read-back, so the check below sees the state after the
    // second write.
    QCOMPARE(ctl(QStringList{QStringLiteral("settings"), QStringLiteral("get"), after} + port()).exitCode, 0);
    QVERIFY(QString::fromUtf8(readAll(after)).contains(QStringLiteral("Другая станция")));
}

void TestZarionCtlJobs::settingsFromAnUnreadableFileExitTwo()
{
    const QString missing = m_workDir.filePath(QStringLiteral("missing.xml"));
    const CtlRun run = ctl(QStringList{QStringLiteral("settings"), QStringLiteral("put"), missing} + port());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(QStringLiteral("Не удалось открыть файл %1:\n").arg(missing)), qPrintable(run.err));
    const QString notXml = m_workDir.filePath(QStringLiteral("notxml.xml"));
    // Neither element is closed, so the file opens but does not parse. This separates the second
    // message from the one for a missing file.
    QVERIFY(writeAll(notXml, "<settings><unclosed>"));
    const CtlRun spoiled = ctl(QStringList{QStringLiteral("settings"), QStringLiteral("put"), notXml} + port());
    QCOMPARE(spoiled.exitCode, 2);
    QVERIFY2(spoiled.err.startsWith(QStringLiteral("Ошибка разбора файла настроек %1.").arg(notXml)), qPrintable(spoiled.err));
    // Both runs were given a working port, yet no settings write was sent by either.
    QCOMPARE(requestsInLog(*m_sim, 3), 0);
}

void TestZarionCtlJobs::settingsShowListsTheTwentyParameters()
{
    const CtlRun run = ctl(QStringList{QStringLiteral("settings"), QStringLiteral("show"), QStringLiteral("--json")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonArray parameters = run.json().value(QStringLiteral("parameters")).toArray();
    QCOMPARE(parameters.size(), 20);
    // The position is part of what is tested: floatVoltage has to be the sixth parameter, at index
    // 5.
    const QJsonObject floatVoltage = parameters.at(5).toObject();
    QCOMPARE(floatVoltage.value(QStringLiteral("key")).toString(), QStringLiteral("floatVoltage"));
    // Numbers for scripts, as every other document gives them.
    QVERIFY(floatVoltage.value(QStringLiteral("minimum")).isDouble());
    // QCOMPARE compares doubles with a small relative tolerance, so decimal fractions such as 43.2
    // do not have to match to the last bit.
    QCOMPARE(floatVoltage.value(QStringLiteral("minimum")).toDouble(), 43.2);
    QCOMPARE(floatVoltage.value(QStringLiteral("maximum")).toDouble(), 70.2);
    QVERIFY(floatVoltage.value(QStringLiteral("value")).isDouble());
    QCOMPARE(floatVoltage.value(QStringLiteral("unit")).toString(), QStringLiteral("В"));
    const CtlRun people = ctl(QStringList{QStringLiteral("settings"), QStringLiteral("show")} + port());
    QVERIFY(people.outText().contains(QStringLiteral("Напряжение содержания, В: ")));
    // One line per parameter, as many as the JSON form lists.
    QCOMPARE(people.outText().count(QLatin1Char('\n')), 20);
}

void TestZarionCtlJobs::clockSetReachesTheController()
{
    const CtlRun run = ctl(QStringList{QStringLiteral("clock"), QStringLiteral("set"), QStringLiteral("2024-01-01 03:00:00"),
                                       QStringLiteral("--zone"), QStringLiteral("+03:00")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // 03:00 in the zone +03:00 is midnight UTC, so this line shows that the offset was subtracted
    // once. The zone's own number is checked through the status line below.
    QVERIFY(m_sim->waitForLog(QStringLiteral("clock set to 2024-01-01T00:00:00Z UTC, zone")));
    QCOMPARE(simulatorWord(*m_sim, QStringLiteral("zone")), QStringLiteral("12"));
    const CtlRun india = ctl(QStringList{QStringLiteral("clock"), QStringLiteral("set"), QStringLiteral("2024-01-01 05:30:00"),
                                         QStringLiteral("--zone"), QStringLiteral("+05:30")} + port());
    QCOMPARE(india.exitCode, 0);
    // The zone is held in quarter hours: 5 h 30 min is 330 minutes, and 330 / 15 = 22. A zone kept
    // in whole hours could not express this.
    QCOMPARE(simulatorWord(*m_sim, QStringLiteral("zone")), QStringLiteral("22"));
    // Without --zone the time is ambiguous, and set refuses it rather than assume the computer's
    // zone.
    const CtlRun noZone = ctl(QStringList{QStringLiteral("clock"), QStringLiteral("set"), QStringLiteral("2024-01-01 05:30:00")} + port());
    QCOMPARE(noZone.exitCode, 2);
    // +03:20 is 200 minutes, which is not a multiple of 15, so the controller's quarter hours
    // can't hold it.
    const CtlRun badZone = ctl(QStringList{QStringLiteral("clock"), QStringLiteral("set"), QStringLiteral("2024-01-01 05:30:00"),
                                           QStringLiteral("--zone"), QStringLiteral("+03:20")} + port());
    QCOMPARE(badZone.exitCode, 2);
}

void TestZarionCtlJobs::clockSyncTakesTheComputersTimeAndZone()
{
    QVERIFY(m_sim->commandOk(QStringLiteral("status")));
    const CtlRun run = ctl(QStringList{QStringLiteral("clock"), QStringLiteral("sync")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // CTest runs the suite in Moscow time: UTC+3, twelve quarter hours.
    QCOMPARE(simulatorWord(*m_sim, QStringLiteral("zone")), QStringLiteral("12"));
    // The ISO form has no space inside, so the clock survives the splitting at spaces in
    // simulatorWord.
    const QDateTime clock = QDateTime::fromString(simulatorWord(*m_sim, QStringLiteral("clock")), Qt::ISODate);
    // Some time passes between the sync and this reading, so the clocks may differ by less than 30
    // seconds in either direction.
    QVERIFY(qAbs(clock.secsTo(QDateTime::currentDateTimeUtc())) < 30);
}

void TestZarionCtlJobs::clockGetEqualsTheSimulator()
{
    // A date well away from the sync test's present time: an answer taken from the computer's
    // clock would not match it.
    QCOMPARE(ctl(QStringList{QStringLiteral("clock"), QStringLiteral("set"), QStringLiteral("2030-06-01 12:00:00"),
                             QStringLiteral("--zone"), QStringLiteral("+00:00")} + port()).exitCode, 0);
    const CtlRun run = ctl(QStringList{QStringLiteral("clock"), QStringLiteral("get"), QStringLiteral("--json")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Read after the program has finished, so the simulator's clock may be slightly ahead of the
    // reported time; the 10 seconds below allow for that.
    const QDateTime clock = QDateTime::fromString(simulatorWord(*m_sim, QStringLiteral("clock")), Qt::ISODate);
    const double reported = run.json().value(QStringLiteral("controller_time_unix")).toDouble();
    QVERIFY(qAbs(reported - double(clock.toSecsSinceEpoch())) <= 10);
    // The clock runs on from the time that was set, so the report can't be earlier than it. The
    // bound does not depend on the simulator's status line.
    QVERIFY(reported >= double(QDateTime(QDate(2030, 6, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch()));
}

void TestZarionCtlJobs::plantCommandWithoutYesOnlySaysWhatItWouldDo()
{
    const CtlRun run = ctl(QStringList{QStringLiteral("test"), QStringLiteral("start")} + port());
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QStringLiteral("Будет запущен контрольный разряд батареи (тест).\n"
                                     "Чтобы отправить команду, добавьте --yes.\n"));
    QCOMPARE(requestsInLog(*m_sim, 1), 0);
    const CtlRun equalize = ctl(QStringList{QStringLiteral("equalize"), QStringLiteral("stop")} + port());
    QCOMPARE(equalize.exitCode, 2);
    QVERIFY(equalize.err.startsWith(QStringLiteral("Выравнивающий заряд батареи будет остановлен.\n")));
    // --yes confirms a known action only; an unknown one is still refused with exit code 2.
    const CtlRun unknown = ctl(QStringList{QStringLiteral("test"), QStringLiteral("begin"), QStringLiteral("--yes")} + port());
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY(unknown.err.startsWith(QStringLiteral("Неизвестное действие: begin.\n")));
}

void TestZarionCtlJobs::testStartReachesThePlant()
{
    // Confirms the starting state, so that "running" below is the effect of the command.
    QCOMPARE(simulatorWord(*m_sim, QStringLiteral("status")), QStringLiteral("not-started"));
    const CtlRun run = ctl(QStringList{QStringLiteral("test"), QStringLiteral("start"), QStringLiteral("--yes")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.outText(), QStringLiteral("Контрольный разряд запущен.\n"));
    QCOMPARE(simulatorWord(*m_sim, QStringLiteral("status")), QStringLiteral("running"));
    // The second half stops the discharge again and reads the answer in its JSON form, which
    // carries the code of the command sent.
    const CtlRun stop = ctl(QStringList{QStringLiteral("test"), QStringLiteral("stop"), QStringLiteral("--yes"),
                                        QStringLiteral("--json")} + port());
    QCOMPARE(stop.exitCode, 0);
    QCOMPARE(stop.json().value(QStringLiteral("command_code")).toInt(), 9);
    // "stopped" differs from the initial "not-started", so a discharge that was broken off can be
    // told from one that never ran.
    QCOMPARE(simulatorWord(*m_sim, QStringLiteral("status")), QStringLiteral("stopped"));
}

void TestZarionCtlJobs::refusedTestStartExitsThree()
{
    // Makes the simulator answer command 8, the start of the test, with error 3.
    QVERIFY(m_sim->commandOk(QStringLiteral("fault error 3 cmd 8")));
    const CtlRun run = ctl(QStringList{QStringLiteral("test"), QStringLiteral("start"), QStringLiteral("--yes")} + port());
    // The 3 is the exit code for a refusal by the controller and not the error number passed on:
    // in writeWhoseAnswerIsLostIsReadBack error 101 ends in exit code 3 too. Refusals by the
    // program itself give 2.
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.err, QStringLiteral("Отправлен неизвестный параметр команды.\n"));
    QCOMPARE(simulatorWord(*m_sim, QStringLiteral("status")), QStringLiteral("not-started"));
}

void TestZarionCtlJobs::equalizeStartAcknowledged()
{
    const CtlRun run = ctl(QStringList{QStringLiteral("equalize"), QStringLiteral("start"), QStringLiteral("--yes")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.outText(), QStringLiteral("Выравнивающий заряд запущен.\n"));
    // The plain output is the program's word; this log line shows that the simulator received the
    // command and answered with result 0.
    QVERIFY(m_sim->waitForLog(QStringLiteral("cmd 11 data 0 -> result 0")));
}

void TestZarionCtlJobs::healthFromTheControllerEqualsHealthFromItsArchive()
{
    const QString saved = m_workDir.filePath(QStringLiteral("health-archive.xml"));
    // The archive is saved from the same simulator that the live run reads next, so both
    // calculations start from the same tests.
    QCOMPARE(ctl(QStringList{QStringLiteral("archive"), QStringLiteral("--save"), saved} + port()).exitCode, 0);
    const CtlRun live = ctl(QStringList{QStringLiteral("health"), QStringLiteral("--json")} + port());
    QVERIFY2(live.exitCode == 0, qPrintable(live.err));
    const QJsonArray tests = live.json().value(QStringLiteral("tests")).toArray();
    QCOMPARE(tests.size(), simulatorWord(*m_sim, QStringLiteral("tests")).toInt());
    // The rated capacity comes from the controller's settings: the simulator's 100 A·h.
    for (const QJsonValue &test : tests)
        QCOMPARE(test.toObject().value(QStringLiteral("rated_capacity_ah")).toDouble(), 100.0);
    // The loop above passes without checking anything if the list is empty. A first test with a
    // numeric capacity rules that out.
    QVERIFY(tests.at(0).toObject().value(QStringLiteral("capacity_percent")).isDouble());
    QVERIFY(!tests.at(0).toObject().value(QStringLiteral("verdict_text")).toString().isEmpty());

    const QString csv = m_workDir.filePath(QStringLiteral("health.csv"));
    // No port is given: everything comes from the saved file. The file run is told the rated
    // capacity of 100 that the live run takes from the controller's settings; otherwise the
    // percentages would have no common base.
    const CtlRun fromFile = ctl({QStringLiteral("health"), QStringLiteral("--archive"), saved, QStringLiteral("--rated"),
                                 QStringLiteral("100"), QStringLiteral("--json"), QStringLiteral("--csv"), csv});
    QVERIFY2(fromFile.exitCode == 0, qPrintable(fromFile.err));
    // The weak-block threshold may differ (the settings hold one, the file does not);
    // the capacities, verdicts and the trend may not.
    const QJsonArray fileTests = fromFile.json().value(QStringLiteral("tests")).toArray();
    // Checked before the loop, which pairs the tests by index and runs to the length of the live
    // list.
    QCOMPARE(fileTests.size(), tests.size());
    for (int i = 0; i < tests.size(); ++i)
        for (const QString &key : {QStringLiteral("start"), QStringLiteral("delivered_ah"), QStringLiteral("capacity_25c_ah"),
                                   QStringLiteral("capacity_percent"), QStringLiteral("verdict")})
            QCOMPARE(fileTests.at(i).toObject().value(key), tests.at(i).toObject().value(key));
    QCOMPARE(fromFile.json().value(QStringLiteral("trend")), live.json().value(QStringLiteral("trend")));
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding of the Cyrillic text.
    QVERIFY(readAll(csv).startsWith("\xEF\xBB\xBF"));

    const CtlRun people = ctl({QStringLiteral("health"), QStringLiteral("--archive"), saved, QStringLiteral("--rated"),
                               QStringLiteral("100")});
    QCOMPARE(people.exitCode, 0);
    QVERIFY2(people.outText().startsWith(QStringLiteral("1. ")), qPrintable(people.outText()));
}

void TestZarionCtlJobs::healthNeedsOneSource_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("neither") << QStringList{"health"} << "Укажите --port ПОРТ или --archive ФАЙЛ.\n";
    // "x" and "y" stand for no real port or file. The expected error is about the options
    // themselves, so the conflict has to be found before either is opened.
    QTest::newRow("both") << QStringList{"health", "--port", "x", "--archive", "y"}
                          << "Параметры --port и --archive исключают друг друга.\n";
    // The number is checked ahead of the archive: the message is about --rated and not about the
    // file "y".
    QTest::newRow("rated not a number") << QStringList{"health", "--archive", "y", "--rated", "много"}
                                        << "Номинальная ёмкость не разобрана: много.\n";
}

void TestZarionCtlJobs::healthNeedsOneSource()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // No port() is added, since the rows hold the complete command line.
    const CtlRun run = ctl(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
    // This part does not depend on the row and is repeated with each of them: with a single valid
    // source, a file that can't be opened still gives exit code 2.
    const CtlRun missing = ctl({QStringLiteral("health"), QStringLiteral("--archive"),
                                m_workDir.filePath(QStringLiteral("no-archive.xml"))});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(missing.err.startsWith(QStringLiteral("Не удалось открыть файл ")));
}

void TestZarionCtlJobs::firmwareArrivesWhole()
{
    // 48 * 1024 = 49152 bytes, a whole number of kilobytes, which gives the round "48 из 48" in
    // the progress text. The array starts uninitialised and is filled by the loop.
    QByteArray image(48 * 1024, Qt::Uninitialized);
    // Random bytes cover the whole range from 0 to 255, so a byte value that is changed or dropped
    // on the way would show up in the hash.
    for (char &byte : image)
        byte = static_cast<char>(QRandomGenerator::global()->generate() & 0xFF);
    const QString file = m_workDir.filePath(QStringLiteral("image.bin"));
    QVERIFY(writeAll(file, image));
    const CtlRun run = ctl(QStringList{QStringLiteral("firmware"), file, QStringLiteral("--json")} + port());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    // The simulator reports the size and hash of what it received. Agreement with the hash
    // computed here shows that the image arrived complete and in order.
    QVERIFY(m_sim->waitForLog(QStringLiteral("firmware image of %1 bytes accepted, sha256 %2").arg(image.size()).arg(sha)));
    // The program's own report has to name the same hash, so a script can rely on it without
    // asking the controller.
    QCOMPARE(run.json().value(QStringLiteral("sha256")).toString(), sha);
    // Not a terminal: plain lines, the last one the whole image.
    QVERIFY2(run.err.contains(QStringLiteral("Отправлено 48 из 48 КБ (100%)\n")), qPrintable(run.err));
    QVERIFY(run.err.contains(QStringLiteral("Ждём ответа контроллера.\n")));
    // A carriage return would be used to redraw one progress line on a terminal; in captured
    // output it must not appear.
    QVERIFY(!run.err.contains(QLatin1Char('\r')));
}

void TestZarionCtlJobs::firmwareFromAnUnreadableFileExitsTwo()
{
    const QString missing = m_workDir.filePath(QStringLiteral("no-image.bin"));
    const CtlRun run = ctl(QStringList{QStringLiteral("firmware"), missing} + port());
    QCOMPARE(run.exitCode, 2);
    // The system's reason follows the file name and varies, so only the beginning of the message
    // is compared.
    QVERIFY2(run.err.startsWith(QStringLiteral("Ошибка Открытия файла\n%1: ").arg(missing)), qPrintable(run.err));
    QCOMPARE(requestsInLog(*m_sim, 7), 0);
}

// Uses an application object without a GUI, so the suite runs without a display. The moc include
// has to stay after it, because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestZarionCtlJobs)
#include "tst_zarionctljobs.moc"
