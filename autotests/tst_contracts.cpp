// What scripts and monitoring systems rely on, against virma-sim and a real broker:
// every JSON document zarionctl prints and every JSON message the agent publishes
// validated against docs/schemas/ with Debian's python3-jsonschema (a document changed
// the way a careless release would change it is rejected); the named variables of
// get and set; the check's line and exit codes.

#include "helpers/agentprocess.h"
#include "helpers/ctlrun.h"
#include "helpers/firmwareimage.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "notify/notifytext.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Milliseconds, for a single wait. Functions with several waits can take a multiple of it.
const int kWait = 60000;

// The result of one validator run. The tests tell three outcomes apart: 0 when the documents
// match, 1 when one is rejected, -1 when the validator gave no verdict.
struct Validation
{
    // Stays -1 when Python does not start, takes too long or crashes, so none of these can pass
    // for a match or for a rejection.
    int exitCode = -1;
    QString output;
};

// The project's schema validator over these files.
Validation validate(const QStringList &files)
{
    QProcess python;
    // Error output is joined to the ordinary output, so a Python traceback also reaches the
    // failure message.
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral(ZARION_SOURCE_DIR "/autotests/scripts/validate_documents.py"),
                             QStringLiteral(ZARION_SOURCE_DIR "/docs/schemas")}
                     + files);
    Validation result;
    // False both when the program could not be started and when two minutes have passed. The
    // result is then returned with its -1 and no output.
    if (!python.waitForFinished(120000))
        return result;
    // The exit code means something only after a normal exit, so a crash is turned into -1.
    result.exitCode = python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
    result.output = QString::fromUtf8(python.readAll());
    return result;
}

// Gets one figure from the simulator's status line, made of name=value words. With "voltage=54.02"
// in the line, the name "voltage" gives "54.02". A missing name gives an empty string.
QString simulatorWord(SimulatorProcess &sim, const QString &name)
{
    const QString line = sim.command(QStringLiteral("status")).value(0);
    // The equals sign is part of the comparison, so a name does not match a longer one that merely
    // begins with it.
    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (word.startsWith(name + QLatin1Char('=')))
            return word.mid(name.size() + 1);
    return QString();
}

// The document's schema name, or an empty string when the bytes are no JSON object or have no such
// key. The empty string matters: it shows up as a kind that no schema file has.
QString kindOf(const QByteArray &document)
{
    return QJsonDocument::fromJson(document).object().value(QStringLiteral("schema")).toString();
}

// A JSON object with one change made by the caller.
QByteArray changed(const QByteArray &document, const std::function<void(QJsonObject &)> &change)
{
    // The change is made on a parsed copy, so the caller's document stays as it was and can be
    // changed again for the next row.
    QJsonObject json = QJsonDocument::fromJson(document).object();
    change(json);
    return QJsonDocument(json).toJson();
}

} // namespace

// Two kinds of simulator are used. m_sim lasts for the whole run and supplies the documents;
// m_fresh is replaced whenever a test needs a plant in its starting state. Some tests that only
// read take over the one left by the test before.
class TestContracts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs these in the order declared. This one fills m_status, which the next reuses;
    // when that runs alone, it reads the status itself.
    void everyDocumentOfARealRunMatchesItsSchema();
    void changedStatusDocumentIsRejected_data();
    void changedStatusDocumentIsRejected();
    void getGivesTheKnownPlant_data();
    void getGivesTheKnownPlant();
    void getListsEveryVariableAndRefusesAnUnknownName();
    void getOfSeveralNames_data();
    void getOfSeveralNames();
    void getJsonCarriesTheValuesTheirUnitsAndTheSchema();
    void getRuntimeFollowsTheMainsAndSaysWhyThereIsNone();
    void backupComesFromTheKeptArchiveWithoutReadingTheLine();
    void backupUsesTheLastMainsFailureOfTheHistory();
    void setGoesThroughTheFormsChecks_data();
    void setGoesThroughTheFormsChecks();
    void checkExitCodeFollowsThePlant_data();
    void checkExitCodeFollowsThePlant();
    void checkOfASilentControllerIsUnknown();
    void checkTakesTheVerdictKeptForTheKeptArchiveWithoutReadingIt();

private:
    // Runs a command against the lasting simulator only. Tests on m_fresh, and commands that take
    // no port, call CtlRun::run directly.
    CtlRun ctl(const QStringList &arguments);
    void keep(const QString &name, const QByteArray &document);
    void collectCommandDocuments();
    void collectAgentDocuments();
    bool freshSimulator(const QStringList &arguments = QStringList());

    PrivateRuntime m_runtime;
    TemporaryWorkDir m_workDir;
    SimulatorProcess m_sim;
    // Null until a test first asks for a fresh simulator, so whoever wants to reuse it must look
    // first.
    std::unique_ptr<SimulatorProcess> m_fresh;
    // Paths of the documents written by keep(), both from the commands and from the agent, to be
    // validated together at the end.
    QStringList m_files;
    // An unaltered status document, the base of the changed ones. Empty until some test has read
    // it.
    QByteArray m_status;
};

void TestContracts::initTestCase()
{
    // Set before the simulator is started, because a child process gets its environment at its
    // start. Local times then do not depend on the machine's own zone.
    qputenv("TZ", "Europe/Moscow");
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_workDir.isValid());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // keep() opens its files in this directory and does not create it.
    QVERIFY(QDir(m_workDir.path()).mkpath(QStringLiteral("documents")));
}

void TestContracts::cleanupTestCase()
{
    m_sim.stop();
    // There is none when only tests on the lasting simulator were run.
    if (m_fresh)
        m_fresh->stop();
}

// A simulator of its own for a test that changes the plant or its settings.
bool TestContracts::freshSimulator(const QStringList &arguments)
{
    // The old simulator is stopped before its object is replaced. Its port path is of no use from
    // then on, so callers must build their --port argument again after this call.
    if (m_fresh)
        m_fresh->stop();
    m_fresh.reset(new SimulatorProcess);
    // Only success or failure is returned. Callers wrap the call in QVERIFY, without which a test
    // would go on against a simulator that is not there.
    return m_fresh->start(arguments);
}

CtlRun TestContracts::ctl(const QStringList &arguments)
{
    return CtlRun::run(arguments + QStringList{QStringLiteral("--port"), m_sim.portPath()}, m_workDir.path(), 120000);
}

// The name becomes the file name, so two documents kept under one name would overwrite each other.
// A failed QVERIFY in here leaves this function only: the test is marked as failed, but its caller
// goes on.
void TestContracts::keep(const QString &name, const QByteArray &document)
{
    const QString path = m_workDir.filePath(QStringLiteral("documents/") + name + QStringLiteral(".json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The last bytes may still be in the file's buffer here. They are written when the file object
    // goes at the end of this function, long before the validator opens the path.
    QCOMPARE(file.write(document), qint64(document.size()));
    m_files.append(path);
}

// Runs the commands one after another on the same plant, in the order listed, and that order
// matters: settings.xml is written by "settings get" before "settings put" reads it, and a battery
// test is started before it is stopped.
void TestContracts::collectCommandDocuments()
{
    const QString settingsFile = m_workDir.filePath(QStringLiteral("settings.xml"));
    const QString image = writeImageFile(m_workDir.filePath(QStringLiteral("image.bin")), randomFirmwareImage(4096, 29));
    QVERIFY(!image.isEmpty());
    // Each entry is the name to keep the document under and the command that prints it. A new
    // command that prints JSON belongs here: without it, its schema would have no document and the
    // comparison of kinds would fail.
    const QVector<QPair<QString, QStringList>> runs = {
        {"status", {"status", "--json"}},
        {"archive", {"archive", "--json"}},
        {"archive-test", {"archive", "--test", "1", "--html", m_workDir.filePath("t.html"), "--json"}},
        {"archive-file", {"archive", "--save", m_workDir.filePath("archive.xml"), "--json"}},
        {"health", {"health", "--json"}},
        {"clock", {"clock", "get", "--json"}},
        {"clock-set", {"clock", "sync", "--json"}},
        {"settings", {"settings", "show", "--json"}},
        {"settings-file-get", {"settings", "get", settingsFile, "--json"}},
        {"settings-file-put", {"settings", "put", settingsFile, "--json"}},
        {"command-start", {"test", "start", "--yes", "--json"}},
        {"command-stop", {"test", "stop", "--yes", "--json"}},
        {"firmware", {"firmware", image, "--json"}},
        {"variables", {"get", "--json"}},
    };
    for (const auto &run : runs) {
        const CtlRun done = ctl(run.second);
        // Stops at the first command that fails and names it, with its error text, so that no
        // half-printed document is validated.
        QVERIFY2(done.exitCode == 0, qPrintable(run.first + QStringLiteral(": ") + done.err));
        keep(run.first, done.out);
    }
    // Read once more after the other commands. It is not added to the files, as a status document
    // is among them already.
    m_status = ctl({QStringLiteral("status"), QStringLiteral("--json")}).out;
}

// What the agent publishes while it runs, and what its history then gives the commands.
void TestContracts::collectAgentDocuments()
{
    // The order is broker, subscriber, agent. A message published before the subscription stands
    // would be lost unless the broker retains it.
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber subscriber(broker.port(), QStringLiteral("zarion/#"));
    // Returns once the subscriber is running, and only then may the agent be started.
    QVERIFY(subscriber.waitStarted());
    // Lies in the test's directory and not with the agent, because the commands below read it
    // after the agent has gone.
    const QString history = m_workDir.filePath(QStringLiteral("history"));
    AgentProcess agent;
    agent.process().setWorkingDirectory(m_workDir.path());
    QVERIFY(agent.start({"--port", m_sim.portPath(), "--mqtt", broker.url(), "--history-dir", history,
                         "--state-interval", "1"}));
    // Each topic ending gets the whole time limit for itself. The agent's log goes into the
    // failure message, since a missing topic says nothing about the cause.
    for (const QString leaf : {"/state", "/alarms", "/health", "/events"})
        QVERIFY2(!subscriber.waitFor(leaf, kWait).isEmpty(), qPrintable(leaf + agent.log()));
    // Topics of battery tests have something after "/tests/", so they are looked for in the whole
    // text and not by their ending.
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.messages().join('\n').contains(QStringLiteral("/tests/")), kWait);
    // A clean stop still, within the test's limit for any event: a loaded machine takes
    // longer than ten seconds over the agent's last history writes and its broker's goodbye.
    const bool stopped = agent.terminate(kWait);
    QVERIFY2(stopped, qPrintable(agent.log()));
    int n = 0;
    for (const QString &line : subscriber.messages()) {
        // Drops the first two fields of the line and keeps the rest with its own spaces. A line "a
        // b {"x": 1}" leaves {"x": 1}, where taking one field would have cut the document at its
        // first blank.
        const QByteArray payload = line.section(QLatin1Char(' '), 2).toUtf8();
        // Messages that are not JSON objects are left out, as there is no schema to hold them
        // against.
        if (payload.startsWith('{'))
            keep(QStringLiteral("mqtt-%1").arg(++n), payload);
    }
    // These commands work from the history alone, so they get no port. They run after the agent
    // has stopped and its last records are written.
    for (const auto &run : QVector<QPair<QString, QStringList>>{
             {"events", {"events", "--history-dir", history, "--json"}},
             {"drift", {"drift", "--history-dir", history, "--json"}},
             {"history", {"history", "--history-dir", history, "--what", "battery_voltage,block_1_voltage", "--step", "1m", "--json"}}}) {
        const CtlRun done = CtlRun::run(run.second, m_workDir.path());
        QVERIFY2(done.exitCode == 0, qPrintable(run.first + QStringLiteral(": ") + done.err));
        keep(run.first, done.out);
    }
}

// The commands come first and the agent second, because both need the line of the same simulator
// and the agent holds it while it runs.
void TestContracts::everyDocumentOfARealRunMatchesItsSchema()
{
    collectCommandDocuments();
    collectAgentDocuments();
    // The webhook's document as the agent builds it (tst_agentnotify posts it for real).
    NotifyPlant plant;
    // A notification is not printed by a command nor sent to the broker here, so it is built from
    // fixed values. All the optional parts used here, a label and a backup time, are filled to
    // meet more of the schema.
    plant.name = QStringLiteral("north-1");
    plant.serial = QStringLiteral("20231107");
    plant.labels = {{QStringLiteral("site"), QStringLiteral("north")}};
    plant.backupSeconds = 5400;
    NotifyMessage flapping;
    flapping.kind = NotifyMessage::Flapping;
    flapping.key = QStringLiteral("link");
    flapping.text = QStringLiteral("Нет связи с контроллером");
    flapping.sinceMs = 1767225600000;
    // Two minutes after the beginning. Fixed times make the document the same on each run.
    flapping.atMs = flapping.sinceMs + 120000;
    flapping.raises = 10;
    keep(QStringLiteral("notification"), QJsonDocument(NotifyText::json(flapping, plant)).toJson());
    // A set, because many files share one kind: the agent sends its state over and over.
    QSet<QString> kinds;
    for (const QString &path : m_files) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A document without its schema key adds an empty string, which no schema file can match,
        // so the comparison below fails.
        kinds.insert(kindOf(file.readAll()));
    }
    // Every published schema is met by a real document, and no document goes without one.
    QSet<QString> published;
    // The kind is made from the file name: status.schema.json gives "status" and so
    // "zarion.status/1". A schema file named otherwise would be searched for under the wrong kind.
    for (const QString &name : QDir(QStringLiteral(ZARION_SOURCE_DIR "/docs/schemas")).entryList({"*.schema.json"}))
        published.insert(QStringLiteral("zarion.%1/1").arg(name.section(QLatin1Char('.'), 0, 0)));
    QCOMPARE(kinds, published);
    // One validator run takes all the files, so its output can name several bad ones at once.
    const Validation result = validate(m_files);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

// Each row is a change that would break a script reading the document. The words in the column
// select the branch in the test below.
void TestContracts::changedStatusDocumentIsRejected_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("key renamed") << "rename";
    QTest::newRow("number given as text") << "text";
    QTest::newRow("key removed") << "remove";
    QTest::newRow("key added without its description") << "add";
    QTest::newRow("another major version") << "major";
    QTest::newRow("no schema key") << "unnamed";
    QTest::newRow("alarm flag as a number") << "flag";
}

void TestContracts::changedStatusDocumentIsRejected()
{
    QFETCH(QString, change);
    // Needed when this function is run by itself, without the test that collects the documents.
    if (m_status.isEmpty())
        m_status = ctl({QStringLiteral("status"), QStringLiteral("--json")}).out;
    QCOMPARE(kindOf(m_status), QStringLiteral("zarion.status/1"));
    // The lambda is called inside changed() and not stored, so holding the row's word by reference
    // is fine.
    const QByteArray document = changed(m_status, [&change](QJsonObject &json) {
        // Taken before a branch removes the key, since the renamed key and the text both need the
        // value.
        const QJsonValue voltage = json.value(QStringLiteral("battery_voltage_v"));
        if (change == QLatin1String("rename")) {
            json.remove(QStringLiteral("battery_voltage_v"));
            json.insert(QStringLiteral("battery_voltage"), voltage);
        } else if (change == QLatin1String("text")) {
            // The figure is the same and only its type differs, so it is the type rule of the
            // schema that has to refuse it.
            json.insert(QStringLiteral("battery_voltage_v"), QString::number(voltage.toDouble()));
        } else if (change == QLatin1String("remove")) {
            json.remove(QStringLiteral("mains_failed"));
        } else if (change == QLatin1String("add")) {
            // Refused only if the schema forbids keys it does not describe, which is how a
            // forgotten description is noticed.
            json.insert(QStringLiteral("battery_power_w"), 1.0);
        } else if (change == QLatin1String("major")) {
            json.insert(QStringLiteral("schema"), QStringLiteral("zarion.status/2"));
        } else if (change == QLatin1String("unnamed")) {
            json.remove(QStringLiteral("schema"));
        } else {
            // Taken by the last branch, so a new word in the rows without a branch of its own
            // would silently test this change instead. The inner object is a copy and has to be
            // put back after the change.
            QJsonObject alarms = json.value(QStringLiteral("alarms")).toObject();
            alarms.insert(QStringLiteral("mains"), 0);
            json.insert(QStringLiteral("alarms"), alarms);
        }
    });
    const QString path = m_workDir.filePath(QStringLiteral("changed-%1.json").arg(change));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(document);
    // Closing writes out the buffer. The validator is another process and would otherwise see an
    // empty or partial file.
    file.close();
    const QString originalPath = m_workDir.filePath(QStringLiteral("unchanged.json"));
    QFile original(originalPath);
    QVERIFY(original.open(QIODevice::WriteOnly));
    original.write(m_status);
    original.close();
    // The unchanged document has to pass first. That way the rejection below can only come from
    // the change, and not from a status that was wrong already.
    QCOMPARE(validate({originalPath}).exitCode, 0);
    const Validation result = validate({path});
    // Exactly 1 is asked for, not just anything but 0, as -1 means that the validator gave no
    // verdict at all.
    QVERIFY2(result.exitCode == 1, qPrintable(result.output));
    // Python also exits with 1 on an uncaught exception. The first word of the output tells a real
    // rejection from a broken script.
    QVERIFY(result.output.startsWith(QStringLiteral("INVALID ")));
}

// A value is compared in one of three ways by its first character: "^" is a regular expression,
// "~" names a figure of the simulator to be close to, and anything else has to be equal.
void TestContracts::getGivesTheKnownPlant_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // The simulator's plant at start: float charge, mains and contactor fine, no test,
    // four blocks, its settings document.
    QTest::newRow("mains.status") << "mains.status" << "ok";
    QTest::newRow("mains.failed") << "mains.failed" << "0";
    QTest::newRow("battery.mode") << "battery.mode" << "2";
    QTest::newRow("battery.mode.text") << "battery.mode.text" << "содержание";
    QTest::newRow("test.status") << "test.status" << "1";
    QTest::newRow("test.duration") << "test.duration" << "0";
    QTest::newRow("contactor.closed") << "contactor.closed" << "1";
    QTest::newRow("alarm.mains") << "alarm.mains" << "0";
    QTest::newRow("block.3.state") << "block.3.state" << "0";
    QTest::newRow("controller.serial") << "controller.serial" << "20231107";
    QTest::newRow("floatVoltage") << "floatVoltage" << "54.0";
    // The blank at the end belongs to the value. It survives because the test takes off the line's
    // final newline only and does not trim.
    QTest::newRow("batteryParams keeps its blank") << "batteryParams" << "1:1 4:1 ";
    QTest::newRow("mode") << "mode" << "100";
    // Measured values: the simulator's own figure, the plant moving a little meanwhile.
    QTest::newRow("battery.voltage") << "battery.voltage" << "~voltage";
    QTest::newRow("battery.current") << "battery.current" << "~current";
    // A plain range for a block of this plant: 13.5 passes, while 54.0 for the whole battery or
    // 0.0 for a missing block does not.
    QTest::newRow("block.3.voltage") << "block.3.voltage" << "^1[2-4]\\.\\d+$";
    QTest::newRow("controller.time.unix") << "controller.time.unix" << "^\\d{10}$";
    // The seeded tests ran at the simulator's 20 A load; on float the backup time is at that current.
    QTest::newRow("battery.runtime") << "battery.runtime" << "^\\d{3,5}$";
    QTest::newRow("battery.charge") << "battery.charge" << "100";
    QTest::newRow("battery.runtime.basis") << "battery.runtime.basis" << "test_current";
    // Accepts 19 or 20 with decimals, as the measured current lies near the 20 A load and not
    // exactly on it.
    QTest::newRow("battery.runtime.load") << "battery.runtime.load" << "^(19|20)(\\.\\d+)?$";
}

void TestContracts::getGivesTheKnownPlant()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    // The rows only read, so one simulator serves them all. It is started by the first row that
    // finds none.
    if (!m_fresh)
        QVERIFY(freshSimulator());
    QStringList arguments{QStringLiteral("get"), name, QStringLiteral("--port"), m_fresh->portPath()};
    // The backup time is taken from the archive read now, not from one kept by an earlier test.
    if (name.startsWith(QStringLiteral("battery.runtime")) || name == QStringLiteral("battery.charge"))
        arguments.append(QStringLiteral("--read-archive"));
    const CtlRun run = CtlRun::run(arguments, m_workDir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.outText().endsWith(QLatin1Char('\n')));
    const QString got = run.outText().chopped(1);
    // The simulator is asked after the command has finished, so the plant may have moved in
    // between. Half a unit is allowed: 54.1 against 53.9 passes, 54.1 against 53.5 does not.
    if (value.startsWith(QLatin1Char('~'))) {
        bool ok = false;
        const double number = got.toDouble(&ok);
        QVERIFY2(ok, qPrintable(got));
        QVERIFY2(qAbs(number - simulatorWord(*m_fresh, value.mid(1)).toDouble()) < 0.5, qPrintable(got));
    } else if (value.startsWith(QLatin1Char('^'))) {
        QVERIFY2(QRegularExpression(value).match(got).hasMatch(), qPrintable(got));
    } else {
        QCOMPARE(got, value);
    }
}

// Checks the form of the full list and a choice of names from its groups. A variable added later
// does not break this test.
void TestContracts::getListsEveryVariableAndRefusesAnUnknownName()
{
    QVERIFY(freshSimulator());
    const CtlRun all = CtlRun::run({QStringLiteral("get"), QStringLiteral("--port"), m_fresh->portPath()}, m_workDir.path());
    QVERIFY2(all.exitCode == 0, qPrintable(all.err));
    const QStringList lines = all.outText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList names;
    for (const QString &line : lines) {
        // A variable without a value ends its line with the colon. Such lines are allowed, so that
        // a name is listed even when the plant has nothing to give for it.
        QVERIFY2(line.contains(QStringLiteral(": ")) || line.endsWith(QLatin1Char(':')), qPrintable(line));
        // Cut at the first colon, so a time of day or another value with colons in it does not
        // spoil the name.
        names.append(line.section(QLatin1Char(':'), 0, 0));
    }
    for (const char *name : {"controller.time", "controller.serial", "battery.voltage", "battery.current",
                             "battery.temperature", "battery.mode", "mains.status", "block.4.voltage", "alarm.mains",
                             "alarm.block", "test.status", "test.duration", "floatVoltage", "virmaName",
                             "battery.runtime", "battery.runtime.low", "battery.runtime.high", "battery.charge"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
    // A name listed twice would leave a script to guess which of the two lines holds.
    QCOMPARE(names.count(QStringLiteral("battery.voltage")), 1);
    const CtlRun unknown = CtlRun::run({QStringLiteral("get"), QStringLiteral("battery.power"), QStringLiteral("--port"),
                                        m_fresh->portPath()}, m_workDir.path());
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY2(unknown.err.startsWith(QStringLiteral("Неизвестная переменная: battery.power.")), qPrintable(unknown.err));
    // The complaint goes to the error output only. A script that takes the output as the value
    // gets nothing instead of a message.
    QVERIFY(unknown.out.isEmpty());
}

void TestContracts::getOfSeveralNames_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // With several names the lines carry them and follow the order asked for, not the order of the
    // full list.
    QTest::newRow("several, in the order given") << QStringList{"battery.mode", "mains.status", "floatVoltage", "alarm.mains"} << 0
                                                 << "battery.mode: 2\nmains.status: ok\nfloatVoltage: 54.0\nalarm.mains: 0\n" << "";
    // With one name the value stands alone, ready for use in a shell script without cutting.
    QTest::newRow("one: the value alone") << QStringList{"mode"} << 0 << "100\n" << "";
    // battery.mode is known and still not printed: one wrong name stops the whole command, so a
    // script does not get half of what it asked for.
    QTest::newRow("an unknown one among them") << QStringList{"battery.mode", "battery.power"} << 2 << ""
                                               << "Неизвестная переменная: battery.power.\nСправка: zarionctl get --help\n";
    // The plant has four blocks, so block.9 is refused like a name that was never known. That can
    // be decided only with the plant's number of blocks at hand.
    QTest::newRow("a block beyond the plant's") << QStringList{"block.1.voltage", "block.9.voltage"} << 2 << ""
                                                << "Неизвестная переменная: block.9.voltage.\nСправка: zarionctl get --help\n";
    QTest::newRow("--all with a name") << QStringList{"--all", "mode"} << 2 << ""
                                       << "--all и имена переменных вместе не указываются.\nСправка: zarionctl get --help\n";
}

void TestContracts::getOfSeveralNames()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    if (!m_fresh)
        QVERIFY(freshSimulator());
    const CtlRun run = CtlRun::run(QStringList{QStringLiteral("get")} + arguments + QStringList{"--port", m_fresh->portPath()},
                                   m_workDir.path());
    // Exit code, output and error text are all compared in full, so an extra line on either
    // channel fails the row as well.
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.outText(), out);
    QCOMPARE(run.err, err);
}

void TestContracts::getJsonCarriesTheValuesTheirUnitsAndTheSchema()
{
    if (!m_fresh)
        QVERIFY(freshSimulator());
    const QStringList port{QStringLiteral("--port"), m_fresh->portPath()};
    const CtlRun some = CtlRun::run(QStringList{"get", "mode", "alarm.mains", "battery.voltage", "--json"} + port, m_workDir.path());
    QVERIFY2(some.exitCode == 0, qPrintable(some.err));
    const QJsonObject document = some.json();
    QCOMPARE(document.value(QStringLiteral("schema")).toString(), QStringLiteral("zarion.variables/1"));
    const QJsonObject values = document.value(QStringLiteral("values")).toObject();
    // A JSON object gives its keys in alphabetical order, so the expected list is sorted and not
    // in the order of the command.
    QCOMPARE(values.keys(), (QStringList{"alarm.mains", "battery.voltage", "mode"}));
    // Types differ by kind of variable: a setting stays the text the controller keeps, an alarm is
    // true or false, a measured value is a number.
    QCOMPARE(values.value(QStringLiteral("mode")).toString(), QStringLiteral("100"));
    // Compared as a JSON value, so the number 0 or the text "false" would not pass for the flag.
    QCOMPARE(values.value(QStringLiteral("alarm.mains")), QJsonValue(false));
    QVERIFY(values.value(QStringLiteral("battery.voltage")).isDouble());
    // Compared as a whole object: the other two variables have no unit and must not appear here
    // even with an empty one.
    QCOMPARE(document.value(QStringLiteral("units")).toObject(), (QJsonObject{{"battery.voltage", "В"}}));
    // --all is every variable, as no name is.
    const CtlRun all = CtlRun::run(QStringList{"get", "--all", "--json"} + port, m_workDir.path());
    const CtlRun none = CtlRun::run(QStringList{"get", "--json"} + port, m_workDir.path());
    QVERIFY2(all.exitCode == 0, qPrintable(all.err));
    // Only the names are compared, because the measured values may move between the two commands.
    QCOMPARE(all.json().value(QStringLiteral("values")).toObject().keys(), none.json().value(QStringLiteral("values")).toObject().keys());
    QVERIFY(all.json().value(QStringLiteral("values")).toObject().contains(QStringLiteral("block.4.voltage")));
}

// In a mains failure the backup time is at the battery's own current; a plant whose
// archive holds no completed test has none, and says why.
void TestContracts::getRuntimeFollowsTheMainsAndSaysWhyThereIsNone()
{
    QVERIFY(freshSimulator());
    // The plant is put on its battery, which the live readings show only after the simulator's
    // next steps, hence the repeated reading below.
    QVERIFY(m_fresh->commandOk(QStringLiteral("mains fail")));
    const QStringList port{QStringLiteral("--port"), m_fresh->portPath(), QStringLiteral("--read-archive")};
    // Repeats the command for up to 30 seconds until the basis has changed from the one on float.
    QTRY_COMPARE_WITH_TIMEOUT(CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.runtime.basis")} + port,
                                          m_workDir.path()).outText(),
                              QStringLiteral("discharge\n"), 30000);
    const CtlRun charge = CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.charge")} + port, m_workDir.path());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+(\\.\\d)?\n$")).match(charge.outText()).hasMatch(), qPrintable(charge.outText()));

    // This replaces the simulator above, so the port list made for that one is no longer valid and
    // a new one follows.
    QVERIFY(freshSimulator({QStringLiteral("--tests"), QStringLiteral("0")}));
    const QStringList empty{QStringLiteral("--port"), m_fresh->portPath(), QStringLiteral("--read-archive")};
    const CtlRun runtime = CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.runtime")} + empty, m_workDir.path());
    // Having no estimate is an answer and not an error: the exit code is 0 and the line is blank,
    // and battery.runtime.reason holds the explanation.
    QVERIFY2(runtime.exitCode == 0, qPrintable(runtime.err));
    QCOMPARE(runtime.outText(), QStringLiteral("\n"));
    const CtlRun reason = CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.runtime.reason")} + empty,
                                      m_workDir.path());
    QCOMPARE(reason.outText(), QStringLiteral("в архиве нет теста, завершённого успешно\n"));
}

// status, get and check take the backup time from the archive kept at its last complete
// read: none kept is no estimate and says how to get one; once kept, a plant whose own
// archive is now empty still gets the kept one's estimate, so the line was not read.
void TestContracts::backupComesFromTheKeptArchiveWithoutReadingTheLine()
{
    // A directory of its own, so that an archive kept by an earlier test for the same serial
    // number is not found here.
    QTemporaryDir historyDir;
    QVERIFY(historyDir.isValid());
    const QStringList history{QStringLiteral("--history-dir"), historyDir.path()};
    QVERIFY(freshSimulator());
    const QStringList port = QStringList{QStringLiteral("--port"), m_fresh->portPath()} + history;
    // Used for both status and check, which must give the same reason in the same words.
    const QString noKept = QStringLiteral("нет сохранённого архива: прочитайте его командой zarionctl archive");

    const CtlRun none = CtlRun::run(QStringList{QStringLiteral("status"), QStringLiteral("--json")} + port, m_workDir.path());
    QVERIFY2(none.exitCode == 0, qPrintable(none.err));
    const QJsonObject noneJson = QJsonDocument::fromJson(none.out).object();
    QCOMPARE(noneJson.value(QStringLiteral("battery_runtime_reason")).toString(), noKept);
    // The key must be present and null. A key left out would be undefined in Qt, for which
    // isNull() is false, so leaving it out fails here.
    QVERIFY(noneJson.value(QStringLiteral("battery_runtime_s")).isNull());
    QVERIFY(noneJson.value(QStringLiteral("battery_runtime_archive_read_at")).isNull());
    const CtlRun checkNone = CtlRun::run(QStringList{QStringLiteral("check"), QStringLiteral("--no-health"),
                                                     QStringLiteral("--runtime-warning"), QStringLiteral("30")} + port,
                                         m_workDir.path());
    // A limit on the backup time was asked for and there is nothing to compare with it, so the
    // answer is unknown. OK would hide that the limit is not being watched.
    QCOMPARE(checkNone.exitCode, 3);
    QVERIFY2(checkNone.outText().contains(noKept), qPrintable(checkNone.outText()));

    // Reads the archive over the line, and what it keeps in the history directory is what the
    // commands below work from.
    const CtlRun read = CtlRun::run(QStringList{QStringLiteral("archive")} + port, m_workDir.path(), 60000);
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));

    // The new simulator reports the same serial number, so the kept archive counts as this
    // plant's. Its own archive is empty, so an estimate can only come from the kept one.
    QVERIFY(freshSimulator({QStringLiteral("--tests"), QStringLiteral("0")}));
    const QStringList empty = QStringList{QStringLiteral("--port"), m_fresh->portPath()} + history;
    const CtlRun kept = CtlRun::run(QStringList{QStringLiteral("status"), QStringLiteral("--json")} + empty, m_workDir.path());
    QVERIFY2(kept.exitCode == 0, qPrintable(kept.err));
    const QJsonObject keptJson = QJsonDocument::fromJson(kept.out).object();
    // Missing, null and text all convert to 0, so this one comparison also excludes them.
    QVERIFY2(keptJson.value(QStringLiteral("battery_runtime_s")).toDouble() > 0, kept.out.constData());
    QCOMPARE(keptJson.value(QStringLiteral("battery_runtime_basis")).toString(), QStringLiteral("test_current"));
    const QDateTime readAt = QDateTime::fromString(keptJson.value(QStringLiteral("battery_runtime_archive_read_at")).toString(), Qt::ISODate);
    // The time of reading must lie within ten minutes of now, on either side. It tells the user
    // how old the basis of the estimate is.
    QVERIFY2(readAt.isValid() && qAbs(readAt.secsTo(QDateTime::currentDateTimeUtc())) < 600, kept.out.constData());
    const CtlRun text = CtlRun::run(QStringList{QStringLiteral("status")} + empty, m_workDir.path());
    QVERIFY2(text.outText().contains(QStringLiteral("Архив для оценки резерва прочитан: ")), qPrintable(text.outText()));
    const CtlRun runtime = CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.runtime")} + empty, m_workDir.path());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{3,5}\n$")).match(runtime.outText()).hasMatch(), qPrintable(runtime.outText()));
    // The same kind of check as above, now with an estimate: the backup time is over ten minutes,
    // so the result is OK and the figure appears among the others.
    const CtlRun checkKept = CtlRun::run(QStringList{QStringLiteral("check"), QStringLiteral("--no-health"),
                                                     QStringLiteral("--runtime-warning"), QStringLiteral("10")} + empty,
                                         m_workDir.path());
    QVERIFY2(checkKept.exitCode == 0 && checkKept.outText().contains(QStringLiteral(" runtime=")), qPrintable(checkKept.outText()));

    // Asked to, the command reads the line, and the empty archive gives no estimate.
    const CtlRun fresh = CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.runtime.reason"),
                                                 QStringLiteral("--read-archive")} + empty, m_workDir.path());
    QCOMPARE(fresh.outText(), QStringLiteral("в архиве нет теста, завершённого успешно\n"));
}

// A history file of the simulator's controller with one mains failure of these minutes
// at this discharge current, its last minute so many minutes before now.
static bool writeFailureHistory(const QString &folder, int minutes, double amperes, qint64 endedMinutesAgo)
{
    HistoryDatabase db;
    // The file's place depends on the serial number, which must be the simulator's, or the
    // commands would not connect this history with the plant.
    if (db.open(HistoryPaths::databasePath(folder, QStringLiteral("20231107")), true) != HistoryDatabase::OpenResult::Opened)
        return false;
    // Minutes are counted from the epoch, seconds divided by 60 without remainder. This is the
    // last minute of the failure.
    const qint64 end = QDateTime::currentSecsSinceEpoch() / 60 - endedMinutesAgo;
    // For 10 minutes ended 60 minutes ago, this writes 21 records: 6 on float, 10 in failure and 5
    // on float again. With 0 minutes ago nothing follows the failure, so it is still running and
    // no record lies in the future.
    for (qint64 minute = end - minutes - 5; minute <= end + qMin<qint64>(endedMinutesAgo, 5); ++minute) {
        MinuteRecord r;
        r.minute = minute;
        r.samples = 6;
        // The lower bound is excluded and the upper one included, which makes exactly the number
        // of failed minutes asked for.
        r.mainsFailed = minute > end - minutes && minute <= end;
        // Currents are in hundredths of an ampere, negative while the battery discharges: 12.3 A
        // is stored as -1230, and 30 is a charge of 0.3 A. The three figures are equal, so the
        // mean load is exact.
        r.currentMin = r.currentMean = r.currentMax = r.mainsFailed ? -qRound(amperes * 100) : 30;
        r.voltageMin = r.voltageMean = r.voltageMax = r.mainsFailed ? 5000 : 5400;
        r.mode = r.mainsFailed ? 3 : 2;
        r.testStatus = 1;
        r.contactor = true;
        r.blockVoltages = {13500, 13500, 13500, 13500};
        // A gap could split the failure in two, so the first record that cannot be written ends
        // the whole function.
        if (!db.insertMinute(r))
            return false;
    }
    // The database object is local and gone once this returns, so the commands open a file that
    // nobody else is using.
    return true;
}

// On float the backup time is at the load of the last mains failure the plant's history
// holds; during a failure the charge is counted from its start in the history.
void TestContracts::backupUsesTheLastMainsFailureOfTheHistory()
{
    QTemporaryDir historyDir;
    QVERIFY(historyDir.isValid());
    // An ended failure of ten minutes at 12.3 A. The load is unlike the 20 A of the seeded tests,
    // so the result shows which of the two was taken.
    QVERIFY(writeFailureHistory(historyDir.path(), 10, 12.3, 60));
    QVERIFY(freshSimulator());
    const QStringList port{QStringLiteral("--port"), m_fresh->portPath(), QStringLiteral("--history-dir"), historyDir.path()};
    // The commands below are run without --read-archive, so they need an archive kept in this
    // directory first.
    QCOMPARE(CtlRun::run(QStringList{QStringLiteral("archive")} + port, m_workDir.path(), 60000).exitCode, 0);
    const CtlRun basis = CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.runtime.basis")} + port, m_workDir.path());
    QCOMPARE(basis.outText(), QStringLiteral("last_mains_failure\n"));
    const CtlRun load = CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.runtime.load")} + port, m_workDir.path());
    // The load comes back exactly as it was stored: -1230 hundredths became 12.3.
    QCOMPARE(load.outText(), QStringLiteral("12.3\n"));
    const CtlRun text = CtlRun::run(QStringList{QStringLiteral("status")} + port, m_workDir.path());
    // The text for people has a decimal comma, where the variable above has a point for scripts.
    QVERIFY2(text.outText().contains(QStringLiteral(" при нагрузке 12,3 А последней аварии сети")), qPrintable(text.outText()));

    // A failure running for an hour at 20 A has taken some 20 A·h: far less charge than
    // the voltage at the failure's start shows.
    QTemporaryDir runningDir;
    QVERIFY(runningDir.isValid());
    // Ends in the present minute, so it is a failure still going on. One hour at 20 A is 20 A·h.
    QVERIFY(writeFailureHistory(runningDir.path(), 60, 20.0, 0));
    QVERIFY(m_fresh->commandOk(QStringLiteral("mains fail")));
    // The history behind this port list knows only the failure that ended an hour ago. The running
    // one is not in it, so the charge has to be judged from the voltage.
    const QStringList &bare = port;
    QTRY_COMPARE_WITH_TIMEOUT(CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.runtime.basis")} + bare,
                                          m_workDir.path()).outText(),
                              QStringLiteral("discharge\n"), 30000);
    // The discharge curve places the voltage once the battery's voltage has left float.
    double byVoltage = 0;
    // A blank answer converts to 0, so the command is repeated until there is a figure. The last
    // one is kept for the comparison at the end.
    QTRY_VERIFY_WITH_TIMEOUT((byVoltage = CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.charge")} + bare,
                                                      m_workDir.path()).outText().trimmed().toDouble()) > 0, 30000);
    // The same simulator in the same discharge, but with the other history. Only the recorded
    // failure can make the two results differ.
    const QStringList running{QStringLiteral("--port"), m_fresh->portPath(), QStringLiteral("--history-dir"), runningDir.path()};
    // An archive is kept per history directory, so the one read above does not serve here.
    QCOMPARE(CtlRun::run(QStringList{QStringLiteral("archive")} + running, m_workDir.path(), 60000).exitCode, 0);
    const CtlRun counted = CtlRun::run(QStringList{QStringLiteral("get"), QStringLiteral("battery.charge")} + running, m_workDir.path());
    bool ok = false;
    const double fromStart = counted.outText().trimmed().toDouble(&ok);
    // The counted charge must be at least 15 points lower: with 90 by voltage, anything from 75 up
    // fails. It must also be above 0, so a blank answer does not pass as a very low charge.
    QVERIFY2(ok && fromStart < byVoltage - 15 && fromStart > 0, qPrintable(counted.outText() + QString::number(byVoltage)));
}

// A row with exit code 0 prints the old and new values and reads the new one back. A refused row
// prints nothing and reads back the value the simulator started with.
void TestContracts::setGoesThroughTheFormsChecks_data()
{
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QString>("valueAfter");
    QTest::newRow("number within its limits") << QStringList{"floatVoltage=54.5"} << 0
                                              << "floatVoltage: 54.0 → 54.5\n" << "floatVoltage" << "54.5";
    // The shorter form is accepted and completed: "55" is written and reported as 55.0.
    QTest::newRow("missing decimal completed as the field does") << QStringList{"floatVoltage=55"} << 0
                                                                << "floatVoltage: 54.0 → 55.0\n" << "floatVoltage" << "55.0";
    QTest::newRow("two at once") << QStringList{"floatVoltage=54.2", "mode=200"} << 0
                                 << "floatVoltage: 54.0 → 54.2\nmode: 100 → 200\n" << "mode" << "200";
    // Written under the name of the setting and read back as controller.name, so the change is
    // seen where the controller reports its own name.
    QTest::newRow("identity with keep-identity no") << QStringList{"virmaName=Ввод 2", "--keep-identity=no"} << 0
                                                    << "virmaName: ВИРМА-В имитатор → Ввод 2\n" << "controller.name" << "Ввод 2";
    QTest::newRow("above its maximum") << QStringList{"floatVoltage=99"} << 2 << "" << "floatVoltage" << "54.0";
    QTest::newRow("below its minimum") << QStringList{"floatVoltage=10.0"} << 2 << "" << "floatVoltage" << "54.0";
    // Refused and not rounded: a user who typed 54.55 would otherwise get a value he did not ask
    // for.
    QTest::newRow("more decimals than the controller keeps") << QStringList{"floatVoltage=54.55"} << 2 << ""
                                                             << "floatVoltage" << "54.0";
    QTest::newRow("not a number") << QStringList{"floatVoltage=abc"} << 2 << "" << "floatVoltage" << "54.0";
    // The good assignment stands first on purpose. Writing one by one would have changed the mode
    // before the bad voltage was met.
    QTest::newRow("one bad value stops the good one") << QStringList{"mode=200", "boostVoltage=99"} << 2 << ""
                                                      << "mode" << "100";
    // 150 lies between the accepted 100 and 200, so a check of limits alone would let it through.
    QTest::newRow("no button writes that") << QStringList{"mode=150"} << 2 << "" << "mode" << "100";
    QTest::newRow("identity kept by default") << QStringList{"virmaName=Ввод 2"} << 2 << "" << "controller.name"
                                              << "ВИРМА-В имитатор";
    // The voltage moves by itself and has no fixed value to compare, so the empty last column
    // skips reading it back.
    QTest::newRow("live values are read only") << QStringList{"battery.voltage=50"} << 2 << "" << "battery.voltage" << "";
    QTest::newRow("no equals sign") << QStringList{"floatVoltage"} << 2 << "" << "floatVoltage" << "54.0";
}

void TestContracts::setGoesThroughTheFormsChecks()
{
    QFETCH(QStringList, assignments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    QFETCH(QString, readBack);
    QFETCH(QString, valueAfter);
    // A new simulator for each row, because the expected old values are those of its first start.
    QVERIFY(freshSimulator());
    const QStringList port{QStringLiteral("--port"), m_fresh->portPath()};
    const CtlRun run = CtlRun::run(QStringList{QStringLiteral("set")} + assignments + port, m_workDir.path());
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));
    QCOMPARE(run.outText(), printed);
    // A refusal must explain itself and happen before the write: the simulator's log shows no such
    // request, which the value read back alone would not prove.
    if (exitCode != 0) {
        QVERIFY(!run.err.isEmpty());
        QCOMPARE(requestsInLog(*m_fresh, 3), 0);
    }
    if (valueAfter.isEmpty())
        return;
    const CtlRun after = CtlRun::run(QStringList{QStringLiteral("get"), readBack} + port, m_workDir.path());
    QCOMPARE(after.outText(), valueAfter + QLatin1Char('\n'));
}

// The column "plant" mixes three things: "simulator:" entries are arguments for starting the
// simulator, "port:" replaces the port the check is given, and the rest are commands to the
// running simulator.
void TestContracts::checkExitCodeFollowsThePlant_data()
{
    QTest::addColumn<QStringList>("plant");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // How the line begins, a regular expression.
    QTest::addColumn<QString>("begins");
    // A plant without tests has no verdict; the simulator's seeded tests end early
    // enough to ask for the battery's replacement.
    // Each fresh simulator has the same serial: its archive is read over the line, not
    // taken from the copy an earlier row's simulator left on this PC.
    QTest::newRow("healthy plant") << QStringList{"simulator:--tests", "simulator:0"} << QStringList{"--read-archive"} << 0
                                   << "ZARION OK - \\d+\\.\\d+ В, сеть норма, нет аварий \\| voltage=";
    // Nothing is changed here. The warning comes from the seeded tests alone, while mains and
    // alarms are fine.
    QTest::newRow("verdict other than norm warns") << QStringList() << QStringList{"--read-archive"} << 1
                                                   << "ZARION WARNING - \\d+\\.\\d+ В, сеть норма, нет аварий, оценка батареи: ";
    // A battery that fades from test to test: its older tests only ask for attention, the
    // newest completed one for its replacement, and that one is the verdict.
    QTest::newRow("newest completed test is the verdict")
        << QStringList{"simulator:--tests", "simulator:8", "simulator:--test-interval", "simulator:90", "simulator:--fade",
                       "simulator:3", "simulator:--load", "simulator:10", "simulator:--end-voltage", "simulator:40.8",
                       "simulator:--test-duration", "simulator:43200"}
        << QStringList{"--read-archive"} << 1 << "ZARION WARNING - \\d+\\.\\d+ В, сеть норма, нет аварий, оценка батареи: Замена \\| voltage=";
    // The same plant as in the row on the verdict, now OK, so --no-health takes the verdict out of
    // the exit code and not only out of the text.
    QTest::newRow("healthy plant without the archive") << QStringList() << QStringList{"--no-health"} << 0
                                                       << "ZARION OK - ";
    QTest::newRow("mains failure") << QStringList{"mains fail"} << QStringList{"--no-health"} << 2
                                   << "ZARION CRITICAL - ";
    QTest::newRow("block alarm is critical") << QStringList{"alarm block on"} << QStringList{"--no-health"} << 2
                                             << "ZARION CRITICAL - ";
    QTest::newRow("battery disconnected is critical") << QStringList{"contactor open"} << QStringList{"--no-health"} << 2
                                                      << "ZARION CRITICAL - ";
    QTest::newRow("battery overheat is critical") << QStringList{"alarm bat_overheat on"} << QStringList{"--no-health"} << 2
                                                  << "ZARION CRITICAL - ";
    QTest::newRow("block monitor alarm warns") << QStringList{"alarm upkbs on"} << QStringList{"--no-health"} << 1
                                               << "ZARION WARNING - ";
    // The flag is set like the alarms above, but charging is ordinary, so it must neither warn nor
    // be counted.
    QTest::newRow("charge is an event, no alarm") << QStringList{"alarm charge on"} << QStringList{"--no-health"} << 0
                                                  << "ZARION OK - ";
    QTest::newRow("voltage below critical-voltage") << QStringList() << QStringList{"--no-health", "--critical-voltage", "60"}
                                                    << 2 << "ZARION CRITICAL - ";
    // The counterpart of the row above: the plant's 54 V lies under 60 and over 46, so only the
    // first limit is crossed.
    QTest::newRow("voltage above critical-voltage") << QStringList() << QStringList{"--no-health", "--critical-voltage", "46"}
                                                    << 0 << "ZARION OK - ";
    QTest::newRow("range 60: warns") << QStringList() << QStringList{"--no-health", "--warning", "60:"} << 1
                                     << "ZARION WARNING - ";
    QTest::newRow("range 50: holds") << QStringList() << QStringList{"--no-health", "--warning", "50:"} << 0
                                     << "ZARION OK - ";
    // The tilde means no lower bound, so the range accepts all up to 50, and some 54 V is above
    // it.
    QTest::newRow("range ~:50 alerts") << QStringList() << QStringList{"--no-health", "--critical", "~:50"} << 2
                                       << "ZARION CRITICAL - ";
    // A single number is the upper end of a range that starts at 0, so 54 V is inside. This
    // differs from --critical-voltage 60, which the same voltage fails.
    QTest::newRow("range 60 holds from 0") << QStringList() << QStringList{"--no-health", "--critical", "60"} << 0
                                           << "ZARION OK - ";
    QTest::newRow("range 50:58 holds") << QStringList() << QStringList{"--no-health", "--warning", "50:58"} << 0
                                       << "ZARION OK - ";
    // The @ turns the range round: it alerts inside 50 to 58, where the same range without it
    // holds.
    QTest::newRow("range @50:58 alerts inside") << QStringList() << QStringList{"--no-health", "--warning", "@50:58"} << 1
                                                << "ZARION WARNING - ";
    // Some 54 V lies inside both inverted ranges, so both would alert and the more severe one must
    // decide.
    QTest::newRow("critical wins over warning") << QStringList() << QStringList{"--no-health", "--warning", "@50:58",
                                                                                "--critical", "@53:56"}
                                                << 2 << "ZARION CRITICAL - ";
    // The seeded tests give a couple of hours at the 20 A load.
    QTest::newRow("runtime under the warning minutes warns") << QStringList() << QStringList{"--no-health", "--read-archive", "--runtime-warning", "6000"}
                                                             << 1 << "ZARION WARNING - .*, резерв \\d+ ч \\d\\d мин меньше 6000 мин \\|";
    // The limits are given in minutes and shown in seconds: 9000 minutes are 540000 s and 6000 are
    // 360000 s. The colon after each means that lower values alert.
    QTest::newRow("runtime under the critical minutes") << QStringList() << QStringList{"--no-health", "--read-archive", "--runtime-warning", "9000",
                                                                                      "--runtime-critical", "6000"}
                                                        << 2 << "ZARION CRITICAL - .*меньше 6000 мин \\|.* runtime=\\d+s;540000:;360000:;0; charge=100%;;;0;100$";
    QTest::newRow("runtime above both limits holds") << QStringList() << QStringList{"--no-health", "--read-archive", "--runtime-warning", "10",
                                                                                   "--runtime-critical", "5"}
                                                     << 0 << "ZARION OK - .* runtime=\\d+s;600:;300:;0;";
    // A limit on the backup time is asked for but the archive has no completed test, so the result
    // is unknown and not OK.
    QTest::newRow("runtime without a completed test is unknown") << QStringList{"simulator:--tests", "simulator:0"}
                                                                 << QStringList{"--read-archive", "--runtime-warning", "30"} << 3
                                                                 << "ZARION UNKNOWN - .*резерв батареи не оценён: в архиве нет теста";
    QTest::newRow("runtime minutes not a number is unknown") << QStringList() << QStringList{"--runtime-critical", "soon"} << 3
                                                             << "ZARION UNKNOWN - ";
    QTest::newRow("range reversed is unknown") << QStringList() << QStringList{"--warning", "58:50"} << 3
                                               << "ZARION UNKNOWN - ";
    QTest::newRow("range not a number is unknown") << QStringList() << QStringList{"--critical", "low"} << 3
                                                   << "ZARION UNKNOWN - ";
    // The other commands end with 2 on wrong usage. For a check that would mean a critical plant,
    // so it has to be 3.
    QTest::newRow("unknown option is unknown") << QStringList() << QStringList{"--verbose"} << 3 << "ZARION UNKNOWN - ";
    QTest::newRow("port that does not exist is unknown") << QStringList{"port:/dev/no-such-line"} << QStringList() << 3
                                                          << "ZARION UNKNOWN - ";
}

void TestContracts::checkExitCodeFollowsThePlant()
{
    QFETCH(QStringList, plant);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, begins);
    // Collected in a first pass, since these arguments count only at the simulator's start, while
    // the commands need it running.
    QStringList simulator;
    for (const QString &command : plant) {
        if (command.startsWith(QStringLiteral("simulator:")))
            simulator.append(command.mid(10));
    }
    QVERIFY(freshSimulator(simulator));
    // Taken after the start, as the path belongs to this simulator. A "port:" entry may still
    // replace it.
    QString port = m_fresh->portPath();
    for (const QString &command : plant) {
        if (command.startsWith(QStringLiteral("simulator:")))
            continue;
        if (command.startsWith(QStringLiteral("port:")))
            port = command.mid(5);
        else
            QVERIFY(m_fresh->commandOk(command));
    }
    // The plant's next step carries the change into the live state.
    if (!plant.isEmpty())
        QTest::qWait(2500);
    const CtlRun run = CtlRun::run(QStringList{QStringLiteral("check"), QStringLiteral("--port"), port} + arguments,
                                   m_workDir.path(), 120000);
    // Both outputs go into the message, because a failed check reports on the ordinary output
    // while a crash would show on the other.
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.outText() + run.err));
    QVERIFY2(QRegularExpression(QLatin1Char('^') + begins).match(run.outText()).hasMatch(), qPrintable(run.outText()));
    // One line and no more, whatever the result: that is what a monitoring system shows.
    QCOMPARE(run.outText().count(QLatin1Char('\n')), 1);
    // The figures come in a fixed order that graphs rely on. Only the voltage's limit fields may
    // hold something here, and an unknown result has no figures.
    if (exitCode != 3) {
        QVERIFY2(run.outText().contains(QRegularExpression(QStringLiteral(
                     " \\| voltage=\\d+(\\.\\d+)?V;[^;]*;[^;]*;; current=-?\\d+(\\.\\d+)?A;;;; "
                     "temperature=-?\\d+(\\.\\d+)?C;;;; capacity=\\d+(\\.\\d+)?Ah;;;; mains_failed=[01];;;; "))),
                 qPrintable(run.outText()));
    }
}

// The one check that waits out the protocol's retries.
void TestContracts::checkOfASilentControllerIsUnknown()
{
    QVERIFY(freshSimulator());
    QVERIFY(m_fresh->commandOk(QStringLiteral("fault silence on")));
    // Given three minutes, more than the other checks, since the retries have to run out before
    // the command can answer.
    const CtlRun run = CtlRun::run({QStringLiteral("check"), QStringLiteral("--port"), m_fresh->portPath()},
                                   m_workDir.path(), 180000);
    QCOMPARE(run.exitCode, 3);
    // Compared in full: with no answer from the controller there is no voltage or mains state that
    // could be shown.
    QCOMPARE(run.outText(), QStringLiteral("ZARION UNKNOWN - Превышено время ожидания ответа.\n"));
}

// The ordinary check judges the battery once per archive kept on this PC: after a read,
// neither the line nor the kept archive is read again while the kept archive is unchanged.
void TestContracts::checkTakesTheVerdictKeptForTheKeptArchiveWithoutReadingIt()
{
    QVERIFY(freshSimulator());
    // The plain check, without --read-archive and without --no-health, so the battery verdict has
    // to come from what is kept.
    const QStringList check{QStringLiteral("check"), QStringLiteral("--port"), m_fresh->portPath()};
    // The one command here that is told to read the archive over the line. It leaves both the
    // archive and its verdict behind.
    const CtlRun first = CtlRun::run(check + QStringList{QStringLiteral("--read-archive")}, m_workDir.path(), 120000);
    QCOMPARE(first.exitCode, 1);
    QVERIFY2(first.outText().contains(QStringLiteral("оценка батареи: ")), qPrintable(first.outText()));
    const QString kept = HistoryPaths::folder(QString());
    const QStringList verdicts = QDir(kept).entryList({QStringLiteral("*.verdict")}, QDir::Files);
    // One kept archive has one verdict file, also after earlier tests, as their simulators had the
    // same serial number.
    QCOMPARE(verdicts.size(), 1);
    // The first round finds the verdict file. It is then removed, so the second must judge the
    // kept archive. Removing it again at the end of that round succeeds only if the second check
    // wrote the file anew.
    for (int round = 0; round < 2; ++round) {
        const CtlRun again = CtlRun::run(check, m_workDir.path(), 120000);
        QCOMPARE(again.exitCode, 1);
        // The same verdict; the voltage moves a little meanwhile.
        QCOMPARE(again.outText().section(QLatin1Char('|'), 0, 0).section(QStringLiteral(" В, "), 1),
                 first.outText().section(QLatin1Char('|'), 0, 0).section(QStringLiteral(" В, "), 1));
        // Without its verdict the kept archive itself is judged, still without the line.
        QVERIFY(QFile::remove(QDir(kept).filePath(verdicts.first())));
    }
    // The simulator logs in the order it serves: once a later read is in its log, an archive read would be too.
    QCOMPARE(CtlRun::run({QStringLiteral("get"), QStringLiteral("mode"), QStringLiteral("--port"), m_fresh->portPath()},
                         m_workDir.path()).exitCode, 0);
    // Four commands were run on this simulator: the first check, the two rounds and the get above.
    // The wait gives the log time to show the last of them.
    QTRY_COMPARE_WITH_TIMEOUT(requestsInLog(*m_fresh, 2), 4, 30000);
    // Still the single one from the first check, so neither round went back to the line for the
    // archive, not even the one without a verdict file.
    QCOMPARE(requestsInLog(*m_fresh, 5), 1);
}

QTEST_GUILESS_MAIN(TestContracts)
#include "tst_contracts.moc"
