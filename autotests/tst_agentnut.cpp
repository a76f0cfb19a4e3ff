// The agent's Network UPS Tools server read by NUT's own clients (upsc, upsmon from
// Debian's nut-client) while the agent polls a simulator.

#include "agent/agentconfig.h"
#include "agent/agentoptions.h"
#include "agent/nut/nutlineparser.h"
#include "agent/nut/nutsession.h"
#include "agent/nut/nutusers.h"
#include "helpers/agentprocess.h"
#include "helpers/ctlrun.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <csignal>

namespace {

// Upper limit in milliseconds for the QTRY waits. They return as soon as their condition holds, so
// a generous limit costs time only when a test is about to fail.
const int kWait = 60000;
// The name startAgent gives with --nut-name. SessionBench and the raw protocol lines in the TLS
// test spell the same name out, so a change here has to be made there too.
const QString kUps = QStringLiteral("plant");

// What one run of upsc left behind. After a run that did not end in time the exit code stays -1
// and everything else stays empty, which no caller can take for an answer.
struct UpscRun
{
    int exitCode = -1;
    QString out;
    QString err;
    // Filled only from lines of the form "name: value". A listing with -l, or a query for one
    // variable, prints bare values, so those callers read out instead.
    QMap<QString, QString> variables;
};

// Blocks until upsc ends, for at most 20 seconds, then kills it and returns the untouched
// defaults. Callers inside a QTRY macro simply ask again, so one slow run does not fail a test.
UpscRun upsc(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("upsc"), arguments);
    UpscRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Splits at the first colon followed by a space, so a later one stays within the value.
        // For "ups.status: OL" the colon is at 10: left(10) gives "ups.status" and mid(12) gives
        // "OL". A line without a separator (-1) or without a name (0) is skipped.
        const int colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            run.variables.insert(line.left(colon), line.mid(colon + 2));
    }
    return run;
}

// The port has to be spelled out because the tests let the system choose one instead of using
// NUT's usual port.
UpscRun readUps(quint16 port)
{
    return upsc({kUps + QStringLiteral("@127.0.0.1:%1").arg(port)});
}

// Empty whenever upsc yields no ups.status, be it a refused connection, an unknown ups or stale
// data. The tests therefore use a status that is not empty as the sign that a poll has been
// served.
QString status(quint16 port)
{
    return readUps(port).variables.value(QStringLiteral("ups.status"));
}

// Leaves the file readable and writable by its owner alone. The users files need this, since the
// agent refuses one that others may read, as usersFileOthersMayReadIsRefused shows.
bool writeClosedFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
           && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The agent's resident memory in kilobytes, from /proc.
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line looks like "VmRSS:   12345 kB": dropping the six characters of the label and
    // trimming leaves "12345 kB", whose first word is the number.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Counts the entries of the process's fd folder in /proc, one for each open descriptor. It is 0
// when the process is gone.
int openFiles(qint64 pid)
{
    // The entries are symbolic links, and those of sockets point to no existing path. QDir lists
    // such broken links only with the System filter, without which the connections would go
    // uncounted.
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}

// Reads lines until one of them starts so; the lines read, or empty on timeout.
QByteArray readUntil(QTcpSocket *socket, const QByteArray &start, int timeoutMs = 20000)
{
    // Collects each line up to and including the matching one. Lines behind the match stay in the
    // socket for the next call, so two answers that arrive together can be checked one after the
    // other.
    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Only whole lines are taken. Half a line stays buffered until its end arrives, so a
        // prefix is never compared with a fragment.
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine();
            text += line;
            if (line.startsWith(start))
                return text;
        }
        // Without a running event loop this call is what moves the socket's data. It is kept short
        // so that the outer loop looks at its clock again even when nothing arrives.
        socket->waitForReadyRead(200);
    }
    return QByteArray();
}

// A session of the server's own class against one plant, without a socket.
struct SessionBench
{
    // The session holds pointers to plants and users, and its callback writes to sent. All three
    // are declared before it, so that they are destroyed after it.
    NutPlants plants;
    NutUsers users;
    // The commands the session let through, in order. The tests count them to tell a refusal that
    // also held the command back from one that only said so.
    QList<PlantCommand> sent;
    std::unique_ptr<NutSession> session;

    // A users file that cannot be parsed gives only a warning here; the test then fails, if it
    // does, on the answers to its requests.
    explicit SessionBench(const QByteArray &usersFile)
    {
        QString error;
        if (!NutUsers::parse(usersFile, QStringLiteral("u"), &users, &error))
            qWarning("%s", qPrintable(error));
        // One plant with a current reading and its link up. The rows of
        // rightsComeOnlyFromTheUsersFile rely on it being reported as "OL" and on its name being
        // "plant".
        PlantSnapshot snapshot;
        snapshot.name = QStringLiteral("plant");
        snapshot.quality = PlantSnapshot::Quality::Current;
        snapshot.linkUp = true;
        LiveState state;
        state.ok = true;
        state.values.mode = 2;
        snapshot.state = state;
        plants.publish("plant", snapshot);
        session = std::make_unique<NutSession>(&plants, &users, NutSession::Peer{"127.0.0.1", true, false},
                                               [this](const QByteArray &, PlantCommand command) {
                                                   // Stands in for the way to the controller: it
                                                   // records the command and reports success, so a
                                                   // granted INSTCMD is answered with "OK" although no
                                                   // device exists.
                                                   sent << command;
                                                   return true;
                                               });
    }
    // Splits the line into words and hands them to the session, which keeps its state between
    // calls: USERNAME, PASSWORD and LOGIN have to be asked in turn on the same bench. Trimming
    // drops the final line end, while line ends inside a longer answer remain.
    QByteArray ask(const QByteArray &line)
    {
        QList<QByteArray> words;
        NutLineParser::split(line, &words);
        return session->answer(words).text.trimmed();
    }
};

}  // namespace

// Each slot builds its own simulator, agent or session, so that no state of a server passes from
// one test to the next. Qt Test pairs a slot with the one of the same name ending in _data and
// runs it once for each row.
class TestAgentNut : public QObject
{
    Q_OBJECT

private slots:
    void upscListsTheVariablesWithTheValuesOfStatusJson();
    void statusGoesOnBatteryOnAMainsFailureAndBack();
    void upslogLogsTheStatusAtEachInterval();
    void stoppedControllerIsDataStaleAndRecoversByItself();
    void upsmonShutsDownOnBatteryLowAndNotBefore();
    void upscmdStartsATestOnlyForAUserGivenTheCommand();
    void oneControllerIsNamedAfterItsSerial();
    void fleetServesEachControllerUnderItsSection();
    void hostileClientsLeaveOthersServedInBoundedMemory();
    void startTlsCarriesTheSessionUnderTheCertificate();
    void optionsAreReadAndCheckedTogether_data();
    void optionsAreReadAndCheckedTogether();
    void fleetSectionTakesTheServerButNotAName();
    void usersFileIsReadAsUpsdReadsIt_data();
    void usersFileIsReadAsUpsdReadsIt();
    void rightsComeOnlyFromTheUsersFile_data();
    void rightsComeOnlyFromTheUsersFile();
    void usersFileOthersMayReadIsRefused();

private:
    bool startAgent(AgentProcess *agent, const SimulatorProcess &sim, const QStringList &extra = QStringList());
    // Working folder of the agents that poll a simulator and of the status command they are
    // compared with. It lasts as long as the test object, so it is shared between tests.
    QTemporaryDir m_work;
};

// Port 0 lets the system pick a free port, so that parallel runs do not collide; the caller learns
// it from nutPort(). Extra options go behind the fixed ones. Tests that need another name, or a
// configuration file, start the AgentProcess themselves.
bool TestAgentNut::startAgent(AgentProcess *agent, const SimulatorProcess &sim, const QStringList &extra)
{
    agent->process().setWorkingDirectory(m_work.path());
    return agent->start(QStringList{"--port", sim.portPath(), "--nut", "127.0.0.1:0", "--nut-name", kUps} + extra);
}

// Values that do not move are equal; those the simulator's noise moves between the two
// readings (voltages, currents, temperatures and the backup time that follows them) are within it.
void TestAgentNut::upscListsTheVariablesWithTheValuesOfStatusJson()
{
    // Declared first and so destroyed last, after the simulator and the agent that run in it. The
    // other tests keep the same order.
    PrivateRuntime runtime;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    QVERIFY(startAgent(&agent, sim));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    // The plant is listed once its first poll is in, which a loaded machine may take a while over.
    QTRY_COMPARE_WITH_TIMEOUT(upsc({"-l", QStringLiteral("127.0.0.1:%1").arg(port)}).out.trimmed(), kUps, kWait);
    // Assigned inside the wait below, so it keeps exactly the reading that satisfied the
    // condition, and the comparisons do not need a second one.
    UpscRun nut;
    QTRY_VERIFY_WITH_TIMEOUT((nut = readUps(port)).variables.contains("battery.runtime"), kWait);
    // The status command talks to the same port as the agent, so the agent has to end first. The
    // two readings are therefore taken one after the other, and moving values need a tolerance.
    QVERIFY(agent.terminate());
    const CtlRun ctl = CtlRun::run({"status", "--json", "--port", sim.portPath()}, m_work.path());
    QCOMPARE(ctl.exitCode, 0);
    const QJsonObject json = ctl.json();
    const QMap<QString, QString> &v = nut.variables;

    QCOMPARE(v.value("device.serial"), QStringLiteral("20231107"));
    QCOMPARE(v.value("device.type"), QStringLiteral("ups"));
    QCOMPARE(v.value("ups.status"), QStringLiteral("OL"));
    QCOMPARE(v.value("battery.charger.status"), QStringLiteral("floating"));
    // Compared as numbers, because one side is protocol text and the other a JSON number.
    QCOMPARE(v.value("battery.mode").toInt(), json.value("battery_mode").toInt());
    QCOMPARE(v.value("test.status").toInt(), json.value("test_status").toInt());
    QCOMPARE(v.value("mains.failed"), QStringLiteral("0"));
    QCOMPARE(v.value("battery.charge").toDouble(), json.value("battery_charge_percent").toDouble());
    // The backup time follows the battery's temperature, which the noise moves too.
    const QList<QPair<QString, QString>> runtimes{{"battery.runtime", "battery_runtime_s"},
                                                  {"battery.runtime.band.low", "battery_runtime_low_s"},
                                                  {"battery.runtime.band.high", "battery_runtime_high_s"}};
    // Allows one percent: 7200 s expected accepts 7128 to 7272. The check for more than 0 matters
    // because a value missing on both sides reads as 0 and would otherwise count as equal.
    for (const auto &pair : runtimes) {
        const double expected = json.value(pair.second).toDouble();
        QVERIFY2(expected > 0 && qAbs(v.value(pair.first).toDouble() - expected) <= 0.01 * expected, qPrintable(pair.first));
    }
    QCOMPARE(v.value("battery.runtime.basis"), json.value("battery_runtime_basis").toString());
    QCOMPARE(v.value("battery.runtime.low"), QStringLiteral("300"));
    QVERIFY(qAbs(v.value("battery.voltage").toDouble() - json.value("battery_voltage_v").toDouble()) < 0.2);
    QVERIFY(qAbs(v.value("battery.current").toDouble() - json.value("battery_current_a").toDouble()) < 1.0);
    QVERIFY(qAbs(v.value("battery.temperature").toDouble() - json.value("battery_temperature_c").toDouble()) < 1.0);
    const QJsonArray blocks = json.value("blocks").toArray();
    // Without this, an empty list would skip the loop below and leave the block variables
    // unchecked.
    QVERIFY(!blocks.isEmpty());
    QCOMPARE(v.value("battery.packs").toInt(), blocks.size());
    for (int i = 0; i < blocks.size(); ++i) {
        // The variables count blocks from 1 and the JSON array from 0, so blocks[0] is compared
        // with battery.block.1.
        const QString block = QStringLiteral("battery.block.%1.").arg(i + 1);
        const QJsonObject b = blocks.at(i).toObject();
        QCOMPARE(v.value(block + "state").toInt(), b.value("state").toInt());
        QVERIFY(qAbs(v.value(block + "voltage").toDouble() - b.value("voltage_v").toDouble()) < 0.1);
        QVERIFY(qAbs(v.value(block + "temperature").toDouble() - b.value("temperature_c").toDouble()) < 1.0);
    }
    // Goes through the alarms of the JSON side. An alarm upsc does not list gives an empty string,
    // which equals neither "1" nor "0" and so fails.
    const QJsonObject alarms = json.value("alarms").toObject();
    for (auto it = alarms.begin(); it != alarms.end(); ++it)
        QCOMPARE(v.value("alarm." + it.key()), it.value().toBool() ? QStringLiteral("1") : QStringLiteral("0"));
    // NUT's clients read ASCII only: nothing they would mangle is served.
    for (auto it = v.begin(); it != v.end(); ++it) {
        for (const QChar c : it.value())
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() < 0x7f, qPrintable(it.key()));
    }
}

void TestAgentNut::statusGoesOnBatteryOnAMainsFailureAndBack()
{
    PrivateRuntime runtime;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    QVERIFY(startAgent(&agent, sim));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    // Only the first word has to be OL, since further flags may follow it. An empty status splits
    // into one empty word, so the wait simply goes on.
    QTRY_COMPARE_WITH_TIMEOUT(status(port).split(' ').value(0), QStringLiteral("OL"), kWait);
    QVERIFY(sim.commandOk("mains fail"));
    // The status is a list of words separated by spaces. It is split so that a flag matches as a
    // whole word and not as part of another one.
    QTRY_VERIFY_WITH_TIMEOUT(status(port).split(' ').contains("OB"), kWait);
    // On mains and on battery exclude each other, and a client acts on either word, so the old one
    // has to be gone and not merely joined by the new one.
    QVERIFY(!status(port).split(' ').contains("OL"));
    QCOMPARE(readUps(port).variables.value("mains.failed"), QStringLiteral("1"));
    QVERIFY(sim.commandOk("mains ok"));
    QTRY_VERIFY_WITH_TIMEOUT(status(port).split(' ').contains("OL"), kWait);
    QVERIFY(!status(port).split(' ').contains("OB"));
}

void TestAgentNut::upslogLogsTheStatusAtEachInterval()
{
    PrivateRuntime runtime;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    QVERIFY(startAgent(&agent, sim));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    // Waits for the first served poll, so that upslog starts with values to log.
    QTRY_VERIFY_WITH_TIMEOUT(!status(port).isEmpty(), kWait);
    QTemporaryDir pidFolder;
    QProcess upslog;
    // Logs to standard output once a second. The process id file goes into a temporary folder,
    // away from that of any upslog the system runs.
    upslog.start("upslog", {"-s", kUps + QStringLiteral("@127.0.0.1:%1").arg(port), "-l", "-", "-i", "1", "-p",
                            pidFolder.filePath("upslog"), "-f", "%VAR device.serial% [%VAR ups.status%] %VAR battery.packs%"});
    QVERIFY(upslog.waitForStarted());
    QString out;
    // Each try appends what is new, as reading consumes it. The format yields serial, status in
    // brackets and number of packs, hence "20231107 [OL] 4"; seeing it twice shows that the values
    // are logged again at the next interval.
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(upslog.readAllStandardOutput())).count("20231107 [OL] 4\n") >= 2,
                             kWait);
    upslog.terminate();
    if (!upslog.waitForFinished(10000))
        upslog.kill();
}

// A controller that stops answering is stale for NUT's clients, never its old values;
// they come back without anyone's help when it answers again.
void TestAgentNut::stoppedControllerIsDataStaleAndRecoversByItself()
{
    PrivateRuntime runtime;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    // The agent's pause before it polls again stays a second instead of doubling to a
    // minute while the controller is away, so that its return is seen within the wait on
    // a loaded machine too.
    QVERIFY(startAgent(&agent, sim, {"--retry-pause", "1"}));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    QTRY_VERIFY_WITH_TIMEOUT(!status(port).isEmpty(), kWait);
    // SIGSTOP freezes the simulator without closing its port, so the agent meets silence and not a
    // port that has gone.
    QCOMPARE(::kill(pid_t(sim.pid()), SIGSTOP), 0);
    UpscRun stale;
    // The run that reported the stale data is kept, so that its exit code and its lack of
    // variables are checked on that same answer.
    QTRY_VERIFY_WITH_TIMEOUT((stale = readUps(port)).err.contains("Data stale"), kWait);
    QVERIFY(stale.exitCode != 0);
    QVERIFY(stale.variables.isEmpty());
    // The list of ups still names it.
    QCOMPARE(upsc({"-l", QStringLiteral("127.0.0.1:%1").arg(port)}).out.trimmed(), kUps);
    // The simulator goes on where it was frozen. The agent is not restarted or told anything, so
    // new values can come only from its own retries.
    QCOMPARE(::kill(pid_t(sim.pid()), SIGCONT), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!status(port).isEmpty(), kWait);
    QCOMPARE(readUps(port).exitCode, 0);
}

// The backup time of the simulator's battery (some two hours) is under a low limit of
// a day: "OL LB" on mains, which upsmon watches without shutting down, then "OB LB"
// once the mains fail, on which it runs its shutdown command.
void TestAgentNut::upsmonShutsDownOnBatteryLowAndNotBefore()
{
    PrivateRuntime runtime;
    QTemporaryDir config;
    const QString users = config.filePath("upsd.users");
    // The role "primary" is what lets this user set the forced shutdown flag later on. Name and
    // password have to match the MONITOR line below.
    QVERIFY(writeClosedFile(users, "[monitor]\n  password = \"s3cret-pass\"\n  upsmon primary\n"));
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    // 86400 seconds is also the highest limit the option takes, as the row "negative low runtime"
    // shows by its message.
    QVERIFY(startAgent(&agent, sim, {"--nut-users", users, "--nut-low-runtime", "86400"}));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    QTRY_COMPARE_WITH_TIMEOUT(status(port), QStringLiteral("OL LB"), kWait);

    // The shutdown command only touches this file, so its existence tells that upsmon would have
    // shut the machine down.
    const QString shutdownFlag = config.filePath("shutdown-ran");
    const QByteArray monitor = QStringLiteral("MONITOR %1@127.0.0.1:%2 1 monitor s3cret-pass primary\n")
                                   .arg(kUps).arg(port).toUtf8();
    // One supply is required and this ups counts as one, so its loss alone is critical. Polling
    // each second, a HOSTSYNC of 1 and no final delay keep the way to the shutdown command short.
    // The power down flag stays in the temporary folder.
    QVERIFY(writeClosedFile(config.filePath("upsmon.conf"),
                            "RUN_AS_USER root\n" + monitor + "MINSUPPLIES 1\nSHUTDOWNCMD \"/bin/touch " + shutdownFlag.toUtf8()
                                + "\"\nPOLLFREQ 1\nPOLLFREQALERT 1\nHOSTSYNC 1\nDEADTIME 30\nFINALDELAY 0\n"
                                  "POWERDOWNFLAG " + config.filePath("killpower").toUtf8() + "\n"));
    QProcess upsmon;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes upsmon read its upsmon.conf from the temporary folder and not from the system's own
    // configuration.
    environment.insert("NUT_CONFPATH", config.path());
    environment.insert("NUT_STATEPATH", config.path());
    upsmon.setProcessEnvironment(environment);
    // upsmon's messages are searched as one text, so both of its output channels go into the same
    // log.
    upsmon.setProcessChannelMode(QProcess::MergedChannels);
    QString log;
    // upsmon keeps its process id in the system's /run/nut, whatever its configuration:
    // another test's upsmon running there makes it wait its turn.
    QElapsedTimer turn;
    turn.start();
    // Its own words tell which: it saves its process id and runs, or ends; a loaded
    // machine may take longer than any fixed wait over either.
    for (;;) {
        // Each attempt is judged by its own output alone, without what an earlier upsmon said.
        log.clear();
        // -p keeps upsmon from splitting into a privileged parent and a child, so terminate()
        // reaches the process that monitors. -DD keeps it in the foreground and makes it print the
        // parse_status lines counted below.
        upsmon.start("/lib/nut/upsmon", {"-p", "-DD"});
        QVERIFY(upsmon.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromUtf8(upsmon.readAll())).contains("Saving PID")
                                     || upsmon.state() == QProcess::NotRunning,
                                 kWait);
        if (log.contains("Saving PID"))
            break;
        // Picks up what was written between the last read and the end of the process, since the
        // reason for ending may be in it.
        log += QString::fromUtf8(upsmon.readAll());
        // Only another running upsmon is a reason to try again, and only until kWait has passed
        // since the first attempt. Any other end fails the test with upsmon's own words.
        QVERIFY2(log.contains("already running") && turn.elapsed() < kWait, qPrintable(log));
        QTest::qWait(1000);
    }
    // Reading consumes the output, so each call appends to log and returns all of it. The wait is
    // short enough for a polling macro to call it repeatedly.
    auto readLog = [&] {
        upsmon.waitForReadyRead(200);
        log += QString::fromUtf8(upsmon.readAll());
        return log;
    };
    // Three polls of "OL LB" seen by upsmon, and no shutdown.
    QTRY_VERIFY2_WITH_TIMEOUT(readLog().count("parse_status: [OL LB]") >= 3, qPrintable(log), kWait);
    QVERIFY2(!QFile::exists(shutdownFlag), qPrintable(log));

    // The battery is already reported low, so the loss of the mains is the one change that can
    // bring about the shutdown.
    QVERIFY(sim.commandOk("mains fail"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shutdownFlag), kWait);
    QVERIFY2(!readLog().contains("failed"), qPrintable(log));
    // upsmon set the forced shutdown flag before it shut down, as a primary does.
    const QStringList words = status(port).split(' ');
    // Asked through upsc, a different client from the one that set the flag: the server has to
    // show FSD to the others as well, beside the real state.
    QVERIFY2(words.contains("OB") && words.contains("LB") && words.contains("FSD"), qPrintable(words.join(' ')));
    upsmon.terminate();
    if (!upsmon.waitForFinished(10000))
        upsmon.kill();
    // The password never reaches the agent's log.
    QVERIFY(!agent.log().contains("s3cret"));
}

// One user holds a command but no upsmon role, the other a role but no command. Each refused call
// below therefore has a single cause: no right, a wrong password, or a command other than the one
// granted.
void TestAgentNut::upscmdStartsATestOnlyForAUserGivenTheCommand()
{
    PrivateRuntime runtime;
    QTemporaryDir config;
    const QString users = config.filePath("upsd.users");
    QVERIFY(writeClosedFile(users, "[operator]\n password = op1\n instcmds = test.battery.start\n"
                                   "[viewer]\n password = view1\n upsmon secondary\n"));
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    QVERIFY(startAgent(&agent, sim, {"--nut-users", users}));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    QTRY_VERIFY_WITH_TIMEOUT(!status(port).isEmpty(), kWait);
    const QString ups = kUps + QStringLiteral("@127.0.0.1:%1").arg(port);
    // Returns everything upscmd printed. The channels are merged because the word looked for may
    // come as an error or as normal output.
    auto upscmd = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("upscmd", arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAll());
    };
    // The list of commands is open to a client without a user; only running one needs a right.
    QVERIFY(upscmd({"-l", ups}).contains("test.battery.start"));
    QVERIFY(upscmd({"-u", "viewer", "-p", "view1", ups, "test.battery.start"}).contains("ACCESS-DENIED"));
    QVERIFY(upscmd({"-u", "operator", "-p", "wrong", ups, "test.battery.start"}).contains("ACCESS-DENIED"));
    QVERIFY(upscmd({"-u", "operator", "-p", "op1", ups, "test.battery.stop"}).contains("ACCESS-DENIED"));
    // The refused calls must have left no test running, or the TEST awaited below would prove
    // nothing about the granted one.
    QVERIFY(!status(port).split(' ').contains("TEST"));
    const QString started = upscmd({"-u", "operator", "-p", "op1", ups, "test.battery.start"});
    QVERIFY2(started.contains("OK"), qPrintable(started));
    QTRY_VERIFY_WITH_TIMEOUT(status(port).split(' ').contains("TEST"), kWait);
    // The log has to name the command that was run, but not the password that came with it.
    QVERIFY(agent.log().contains("test.battery.start"));
    QVERIFY(!agent.log().contains("op1"));
}

// Starts the agent directly because startAgent always passes a name, and here the name has to come
// from the controller.
void TestAgentNut::oneControllerIsNamedAfterItsSerial()
{
    PrivateRuntime runtime;
    SimulatorProcess sim;
    QVERIFY2(sim.start({"--serial", "4711"}), qPrintable(sim.errorString()));
    AgentProcess agent;
    agent.process().setWorkingDirectory(m_work.path());
    QVERIFY(agent.start({"--port", sim.portPath(), "--nut", "127.0.0.1:0"}));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    // The serial has to be read from the controller before the ups can be listed under it, hence
    // the wait. The next query then uses it as the name of the ups.
    QTRY_COMPARE_WITH_TIMEOUT(upsc({"-l", QStringLiteral("127.0.0.1:%1").arg(port)}).out.trimmed(), QStringLiteral("4711"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(upsc({QStringLiteral("4711@127.0.0.1:%1").arg(port), "device.serial"}).out.trimmed(),
                              QStringLiteral("4711"), kWait);
}

// One server for a fleet: each controller a ups by its section's name, with its own values.
void TestAgentNut::fleetServesEachControllerUnderItsSection()
{
    PrivateRuntime runtime;
    SimulatorProcess sim;
    QVERIFY2(sim.startPlants(2, {"--listen", "127.0.0.1:0"}), qPrintable(sim.errorString()));
    QTemporaryDir config;
    QFile file(config.filePath("fleet.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[agent]\nnut = 127.0.0.1:0\n");
    const QStringList sections{"north", "south"};
    // Section i gets the port of plant i. The loop at the end compares serials by the same index,
    // so two plants served under each other's names would fail.
    for (int i = 0; i < 2; ++i)
        file.write(QStringLiteral("[controller %1]\nport = %2\n").arg(sections.at(i), sim.plantPorts().at(i)).toUtf8());
    // Closing writes out what is still buffered; the agent must find the whole file when it
    // starts.
    file.close();
    AgentProcess agent;
    agent.process().setWorkingDirectory(m_work.path());
    QVERIFY(agent.start({"--config", file.fileName()}));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    QTRY_COMPARE_WITH_TIMEOUT(upsc({"-l", QStringLiteral("127.0.0.1:%1").arg(port)}).out.split('\n', Qt::SkipEmptyParts),
                              sections, kWait);
    for (int i = 0; i < 2; ++i) {
        const QString ups = sections.at(i) + QStringLiteral("@127.0.0.1:%1").arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(upsc({ups, "device.serial"}).out.trimmed(), sim.plantSerials().at(i), kWait);
    }
}

// Lines without end, a flood of unknown commands, 1000 connections and a client that
// asks and never reads: upsc is still answered, and the agent's memory stays bounded.
void TestAgentNut::hostileClientsLeaveOthersServedInBoundedMemory()
{
    PrivateRuntime runtime;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    QVERIFY(startAgent(&agent, sim));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    QTRY_VERIFY_WITH_TIMEOUT(!status(port).isEmpty(), kWait);
    // The baseline is taken after the first answered status, so that what the agent allocates
    // while starting is not counted as growth.
    const qint64 before = residentKb(agent.process().processId());
    const int filesBefore = openFiles(agent.process().processId());
    QVERIFY(before > 0 && filesBefore > 0);

    QTcpSocket longLine;
    longLine.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(longLine.waitForConnected());
    // 4 MiB without a line end. The server has to give it up rather than store it, and answer it
    // once.
    const QByteArray endless(4 * 1024 * 1024, 'A');
    longLine.write(endless);
    longLine.write("\nVER\n");
    // The comparison is exact, so a second error for the rest of the same line would show. VER,
    // sent on the same connection, is then answered as usual: the session outlives the overlong
    // line.
    QCOMPARE(readUntil(&longLine, "ERR"), QByteArray("ERR TOO-LONG\n"));
    QVERIFY(readUntil(&longLine, "Network UPS Tools").startsWith("Network UPS Tools"));

    QTcpSocket unknown;
    unknown.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(unknown.waitForConnected());
    QByteArray flood;
    for (int i = 0; i < 2000; ++i)
        flood += "FROBNICATE " + QByteArray::number(i) + "\n";
    // NETVER ends the flood with an answer that can be recognised. Once "1.3" arrives all earlier
    // answers are in, and the count of 2000 shows that none was lost or merged.
    unknown.write(flood + "NETVER\n");
    const QByteArray answers = readUntil(&unknown, "1.3");
    QCOMPARE(answers.count("ERR UNKNOWN-COMMAND\n"), 2000);

    // Asks for the list again and again and reads nothing.
    QTcpSocket slowReader;
    // With a limit set, Qt stops reading from the system after 512 bytes. Otherwise the event loop
    // inside the waits below would keep emptying the socket, and no answers would pile up on the
    // agent's side.
    slowReader.setReadBufferSize(512);
    slowReader.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(slowReader.waitForConnected());
    QByteArray asks;
    // 20000 requests of 15 bytes, some 300 kB, each asking for the whole list of variables: the
    // answers far outgrow the questions.
    for (int i = 0; i < 20000; ++i)
        asks += "LIST VAR " + kUps.toLatin1() + "\n";
    slowReader.write(asks);

    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    // connectToHost only begins a connection. The attempts go on while the wait below runs the
    // event loop, and the vector keeps the sockets open until the test ends.
    for (int i = 0; i < 1000; ++i) {
        crowd.push_back(std::make_unique<QTcpSocket>());
        crowd.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // The server keeps at most its hundred connections open: the silent rest are closed
    // as newcomers come (those the system's queue turned away never reach it).
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(crowd.begin(), crowd.end(), [](const auto &s) {
                                 // A socket leaves this state as soon as connectToHost is called,
                                 // so being in it again means that its connection was closed or
                                 // refused. Half of the thousand is enough, as it does not depend
                                 // on how many the system turned away.
                                 return s->state() == QAbstractSocket::UnconnectedState;
                             }) >= 500, kWait);
    // Counts descriptors in the agent itself, since the clients' view alone would not show
    // connections it had failed to release.
    QVERIFY2(openFiles(agent.process().processId()) <= filesBefore + 100,
             qPrintable(QStringLiteral("%1 -> %2").arg(filesBefore).arg(openFiles(agent.process().processId()))));

    // No retries here: each upsc has to be served at its first attempt while the crowd and the
    // slow reader are still connected.
    for (int i = 0; i < 3; ++i) {
        const UpscRun run = readUps(port);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.variables.contains("ups.status"));
    }
    const qint64 after = residentKb(agent.process().processId());
    // The limit is 65536 kB, or 64 MiB, of growth. If a list took 4 kB, queueing all 20000 answers
    // for the slow reader would take about 80000 kB and exceed it.
    QVERIFY2(after - before < 64 * 1024, qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
    QVERIFY(agent.process().state() == QProcess::Running);
}

// STARTTLS turns the connection into TLS under the agent's certificate; bytes sent in
// the clear behind the request are never answered inside it.
void TestAgentNut::startTlsCarriesTheSessionUnderTheCertificate()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt without TLS");
    PrivateRuntime runtime;
    QTemporaryDir config;
    const QString cert = config.filePath("cert.pem");
    const QString key = config.filePath("key.pem");
    QProcess openssl;
    // A certificate signed by itself, with a key without passphrase so that the agent can load it
    // unattended. It is valid for both localhost and 127.0.0.1.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-days", "2",
                              "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", cert});
    QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    QVERIFY(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    QVERIFY(startAgent(&agent, sim, {"--nut-cert", cert, "--nut-key", key}));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    QTRY_VERIFY_WITH_TIMEOUT(!status(port).isEmpty(), kWait);

    QSslSocket client;
    QSslConfiguration tls = client.sslConfiguration();
    // The new certificate becomes the client's only authority, so a completed handshake shows that
    // the agent presented this very one.
    tls.setCaCertificates(QSslCertificate::fromPath(cert));
    client.setSslConfiguration(tls);
    // The connection goes to an address, so the name to look for in the certificate is set
    // separately.
    client.setPeerVerifyName("localhost");
    client.connectToHost("127.0.0.1", port);
    QVERIFY(client.waitForConnected());
    client.write("STARTTLS\n");
    // The client may start its handshake only after this line. It is the last one in the clear,
    // and whatever the server sends next belongs to TLS.
    QCOMPARE(readUntil(&client, "OK"), QByteArray("OK STARTTLS\n"));
    client.startClientEncryption();
    QVERIFY2(client.waitForEncrypted(20000), qPrintable(client.errorString()));
    // Both requests go out together. readUntil takes the first answer and leaves the second for
    // the next line, where a repeated STARTTLS is refused without ending the session.
    client.write("GET VAR plant device.serial\nSTARTTLS\n");
    QCOMPARE(readUntil(&client, "VAR"), QByteArray("VAR plant device.serial \"20231107\"\n"));
    QCOMPARE(readUntil(&client, "ERR"), QByteArray("ERR ALREADY-SSL-MODE\n"));

    // A request smuggled behind STARTTLS in the clear gets no answer.
    QSslSocket smuggler;
    smuggler.setSslConfiguration(tls);
    smuggler.setPeerVerifyName("localhost");
    smuggler.connectToHost("127.0.0.1", port);
    QVERIFY(smuggler.waitForConnected());
    // Written in one go, so that the second line is sent before any encryption begins.
    smuggler.write("STARTTLS\nGET VAR plant device.serial\n");
    QCOMPARE(readUntil(&smuggler, "OK"), QByteArray("OK STARTTLS\n"));
    smuggler.startClientEncryption();
    QVERIFY(smuggler.waitForEncrypted(20000));
    smuggler.write("NETVER\n");
    // readUntil returns all lines up to the match, so an answer to the earlier GET would stand
    // before "1.3" and make the exact comparison fail.
    QCOMPARE(readUntil(&smuggler, "1.3"), QByteArray("1.3\n"));
}

void TestAgentNut::optionsAreReadAndCheckedTogether_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("port alone") << QStringList{"--nut", "3500"} << "" << "127.0.0.1" << 3500;
    QTest::newRow("address alone") << QStringList{"--nut", "::1"} << "" << "::1" << 3493;
    // An IPv6 address has colons of its own, so it needs brackets when a port follows; the
    // brackets are not part of the resulting host.
    QTest::newRow("bracketed address and port") << QStringList{"--nut", "[::1]:4000"} << "" << "::1" << 4000;
    QTest::newRow("address and port") << QStringList{"--nut", "127.0.0.1:3493"} << "" << "127.0.0.1" << 3493;
    QTest::newRow("beyond loopback without a certificate")
        << QStringList{"--nut", "0.0.0.0:3493"} << "нужен сертификат" << "" << 0;
    QTest::newRow("beyond loopback with a certificate")
        << QStringList{"--nut", "0.0.0.0", "--nut-cert", "c.pem", "--nut-key", "k.pem"} << "" << "0.0.0.0" << 3493;
    QTest::newRow("certificate without key")
        << QStringList{"--nut", "3493", "--nut-cert", "c.pem"} << "только вместе" << "" << 0;
    QTest::newRow("name without the server") << QStringList{"--metrics", "127.0.0.1:0", "--nut-name", "a"}
                                             << "нужны только с --nut" << "" << 0;
    QTest::newRow("name of a slash") << QStringList{"--nut", "3493", "--nut-name", "a/b"} << "не годится" << "" << 0;
    QTest::newRow("negative low runtime") << QStringList{"--nut", "3493", "--nut-low-runtime", "-1"} << "от 0 до 86400"
                                          << "" << 0;
    QTest::newRow("host name") << QStringList{"--nut", "localhost:3493"} << "не понят" << "" << 0;
    QTest::newRow("port too large") << QStringList{"--nut", "127.0.0.1:70000"} << "не понят" << "" << 0;
}

void TestAgentNut::optionsAreReadAndCheckedTogether()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, host);
    QFETCH(int, port);
    AgentOptions options;
    QString reason;
    const bool read = parseAgentOptions(QStringList{"--port", "/dev/null"} + arguments, &options, &reason);
    // Checks both directions at once: accepted rows have to be read, and rows with an expected
    // error have to be refused.
    QVERIFY2(read == error.isEmpty(), qPrintable(reason));
    if (!read) {
        // Only a fragment of the message is compared, enough to show that the refusal came from
        // the rule the row is about.
        QVERIFY2(reason.contains(error), qPrintable(reason));
        return;
    }
    QVERIFY(options.nut.enabled);
    QCOMPARE(options.nut.host, host);
    QCOMPARE(int(options.nut.port), port);
}

// The rules of the command line hold for the file as well: loopback works without a certificate,
// any other address does not. A name is refused, as each controller of a fleet is served under
// that of its section.
void TestAgentNut::fleetSectionTakesTheServerButNotAName()
{
    const QByteArray controller = "[controller north]\nport = /dev/ttyUSB0\n";
    AgentConfig config;
    QString error;
    QVERIFY2(parseAgentConfig("[agent]\nnut = 127.0.0.1:3500\nnut_low_runtime = 600\n" + controller, "a.conf", &config, &error),
             qPrintable(error));
    QVERIFY(config.agent.nut.enabled);
    QCOMPARE(int(config.agent.nut.port), 3500);
    QCOMPARE(config.agent.nut.lowRuntimeSeconds, 600);
    QVERIFY(!parseAgentConfig("[agent]\nnut = 3500\nnut_name = ups\n" + controller, "a.conf", &config, &error));
    QVERIFY2(error.contains("nut_name"), qPrintable(error));
    QVERIFY(!parseAgentConfig("[agent]\nnut = 10.0.0.1\n" + controller, "a.conf", &config, &error));
    QVERIFY2(error.contains("нужен сертификат"), qPrintable(error));
}

void TestAgentNut::usersFileIsReadAsUpsdReadsIt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    // In the file the first password reads "a \" b" and has to come out as a " b, with the quote
    // and the blanks kept. The two users also cover keys with and without blanks around the equals
    // sign.
    QTest::newRow("upsmon and commands") << QByteArray("# a comment\n[mon]\n  password = \"a \\\" b\"\n  upsmon master\n"
                                                        "[ops]\npassword=x\ninstcmds = ALL\nactions = SET FSD\n")
                                         << "";
    QTest::newRow("no password") << QByteArray("[mon]\nupsmon primary\n") << "нет пароля";
    QTest::newRow("unknown key") << QByteArray("[mon]\npassword = x\nshell = /bin/sh\n") << "u:3: неизвестный ключ";
    QTest::newRow("key outside a section") << QByteArray("password = x\n") << "u:1: ключ вне раздела";
    QTest::newRow("user twice") << QByteArray("[a]\npassword = x\n[a]\npassword = y\n") << "u:3:";
    QTest::newRow("unclosed quote") << QByteArray("[a]\npassword = \"x\n") << "u:2:";
    QTest::newRow("strange upsmon role") << QByteArray("[a]\npassword = x\nupsmon boss\n") << "u:3:";
}

void TestAgentNut::usersFileIsReadAsUpsdReadsIt()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    NutUsers users;
    QString reason;
    QCOMPARE(NutUsers::parse(text, "u", &users, &reason), error.isEmpty());
    // For the accepted row the expected text is empty, which any string contains, so this line
    // checks the refused rows only.
    QVERIFY2(reason.contains(error), qPrintable(reason));
    if (error.isEmpty()) {
        QCOMPARE(users.size(), 2);
        const NutUsers::User *mon = users.authenticate("mon", "a \" b");
        QVERIFY(mon && mon->primary && !mon->allCommands);
        // The part of the password before its first blank must not be enough, as it would be if
        // the quoted value were cut there.
        QVERIFY(!users.authenticate("mon", "a"));
        const NutUsers::User *ops = users.authenticate("ops", "x");
        // "ALL" grants every command and "actions = SET FSD" the forced shutdown, but neither
        // makes the user a primary.
        QVERIFY(ops && ops->allCommands && ops->forcedShutdown && !ops->primary);
    }
    // A password never stands in a refusal.
    QVERIFY(!reason.contains("/bin/sh") || error.isEmpty());
}

// Each row is a users file, the requests of one session in order, the answer to the last of them
// and the number of commands passed on. Answers to earlier requests are not compared.
void TestAgentNut::rightsComeOnlyFromTheUsersFile_data()
{
    QTest::addColumn<QByteArray>("users");
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("commandsSent");
    // The three users share a password and differ in rights only, so when their login is correct a
    // refusal comes from the missing right.
    const QByteArray mon = "[mon]\npassword = pw\nupsmon primary\n[low]\npassword = pw\nupsmon secondary\n"
                           "[ops]\npassword = pw\ninstcmds = test.battery.stop\n";
    const QByteArrayList asMon{"USERNAME mon", "PASSWORD pw"};
    const QByteArrayList asLow{"USERNAME low", "PASSWORD pw"};
    const QByteArrayList asOps{"USERNAME ops", "PASSWORD pw"};
    QTest::newRow("no users file, no login") << QByteArray() << (asMon + QByteArrayList{"LOGIN plant"}) << QByteArray("ERR ACCESS-DENIED") << 0;
    QTest::newRow("login without a name") << mon << QByteArrayList{"LOGIN plant"} << QByteArray("ERR USERNAME-REQUIRED") << 0;
    QTest::newRow("login without a password") << mon << QByteArrayList{"USERNAME mon", "LOGIN plant"} << QByteArray("ERR PASSWORD-REQUIRED") << 0;
    QTest::newRow("wrong password") << mon << QByteArrayList{"USERNAME mon", "PASSWORD pv", "LOGIN plant"} << QByteArray("ERR ACCESS-DENIED") << 0;
    QTest::newRow("primary logs in") << mon << (asMon + QByteArrayList{"LOGIN plant"}) << QByteArray("OK") << 0;
    QTest::newRow("login counted") << mon << (asMon + QByteArrayList{"LOGIN plant", "GET NUMLOGINS plant"}) << QByteArray("NUMLOGINS plant 1") << 0;
    QTest::newRow("login twice") << mon << (asMon + QByteArrayList{"LOGIN plant", "LOGIN plant"}) << QByteArray("ERR ALREADY-LOGGED-IN") << 0;
    QTest::newRow("login to an unknown ups") << mon << (asMon + QByteArrayList{"LOGIN other"}) << QByteArray("ERR UNKNOWN-UPS") << 0;
    QTest::newRow("primary granted") << mon << (asMon + QByteArrayList{"PRIMARY plant"}) << QByteArray("OK PRIMARY-GRANTED") << 0;
    QTest::newRow("older MASTER granted") << mon << (asMon + QByteArrayList{"MASTER plant"}) << QByteArray("OK MASTER-GRANTED") << 0;
    QTest::newRow("secondary is no primary") << mon << (asLow + QByteArrayList{"PRIMARY plant"}) << QByteArray("ERR ACCESS-DENIED") << 0;
    QTest::newRow("secondary may not set FSD") << mon << (asLow + QByteArrayList{"FSD plant"}) << QByteArray("ERR ACCESS-DENIED") << 0;
    QTest::newRow("FSD shows in the status") << mon << (asMon + QByteArrayList{"FSD plant", "GET VAR plant ups.status"})
                                             << QByteArray("VAR plant ups.status \"OL FSD\"") << 0;
    QTest::newRow("primary may not run commands") << mon << (asMon + QByteArrayList{"INSTCMD plant test.battery.stop"})
                                                  << QByteArray("ERR ACCESS-DENIED") << 0;
    // The one row in which a command reaches the plant. The next row differs only in the command
    // asked for, and nothing is sent.
    QTest::newRow("granted command") << mon << (asOps + QByteArrayList{"INSTCMD plant test.battery.stop"}) << QByteArray("OK") << 1;
    QTest::newRow("command not granted") << mon << (asOps + QByteArrayList{"INSTCMD plant test.battery.start"})
                                         << QByteArray("ERR ACCESS-DENIED") << 0;
    // This user holds neither this command nor the one in the row above, yet the answers differ: a
    // command the plant does not have is reported as such before any right is considered.
    QTest::newRow("unknown command") << mon << (asOps + QByteArrayList{"INSTCMD plant load.off"}) << QByteArray("ERR CMD-NOT-SUPPORTED") << 0;
    QTest::newRow("second name") << mon << QByteArrayList{"USERNAME a", "USERNAME b"} << QByteArray("ERR ALREADY-SET-USERNAME") << 0;
    QTest::newRow("second password") << mon << QByteArrayList{"PASSWORD a", "PASSWORD b"} << QByteArray("ERR ALREADY-SET-PASSWORD") << 0;
    // This row and those after it log nobody in: the answers do not depend on a user.
    QTest::newRow("nothing is writable") << mon << QByteArrayList{"SET VAR plant ups.status OB"} << QByteArray("ERR READONLY") << 0;
    QTest::newRow("unknown variable") << mon << QByteArrayList{"GET VAR plant ups.load"} << QByteArray("ERR VAR-NOT-SUPPORTED") << 0;
    QTest::newRow("GET without its kind") << mon << QByteArrayList{"GET"} << QByteArray("ERR INVALID-ARGUMENT") << 0;
    QTest::newRow("no STARTTLS without a certificate") << mon << QByteArrayList{"STARTTLS"} << QByteArray("ERR FEATURE-NOT-CONFIGURED") << 0;
    QTest::newRow("the list of writable variables is empty") << mon << QByteArrayList{"LIST RW plant"}
                                                            << QByteArray("BEGIN LIST RW plant\nEND LIST RW plant") << 0;
}

void TestAgentNut::rightsComeOnlyFromTheUsersFile()
{
    QFETCH(QByteArray, users);
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, answer);
    QFETCH(int, commandsSent);
    // A new bench for each row, so that logins and a forced shutdown flag do not carry over to the
    // next.
    SessionBench bench(users);
    QByteArray last;
    for (const QByteArray &request : requests)
        last = bench.ask(request);
    QCOMPARE(last, answer);
    // Checked apart from the answer, so that a command sent in spite of a refusal would be
    // noticed.
    QCOMPARE(bench.sent.size(), commandsSent);
}

// Needs no simulator, because the agent has to end over the users file by itself.
void TestAgentNut::usersFileOthersMayReadIsRefused()
{
    PrivateRuntime runtime;
    QTemporaryDir config;
    const QString users = config.filePath("upsd.users");
    QVERIFY(writeClosedFile(users, "[mon]\npassword = secret-one\nupsmon primary\n"));
    // The content is valid and was closed to others at first, so this added read permission is the
    // only thing left to refuse.
    QVERIFY(QFile::setPermissions(users, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    AgentProcess agent;
    QVERIFY(agent.start({"--port", "/dev/null", "--nut", "127.0.0.1:0", "--nut-users", users}));
    QVERIFY(agent.process().waitForFinished(20000));
    QCOMPARE(agent.process().exitCode(), 1);
    // The log has to give the permissions as the reason, without quoting any of the file's
    // content.
    QVERIFY2(agent.log().contains("может прочитать любой пользователь"), qPrintable(agent.log()));
    QVERIFY(!agent.log().contains("secret-one"));
}

// Gives the tests an event loop, which the sockets, processes and waits need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestAgentNut)
#include "tst_agentnut.moc"
