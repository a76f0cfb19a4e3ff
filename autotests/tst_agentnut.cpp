// The agent's Network UPS Tools server read by NUT's own clients (upsc, upsmon from
// Debian's nut-client) while the agent polls a simulator.

#include "helpers/agentprocess.h"
#include "helpers/ctlrun.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const int kWait = 60000;
const QString kUps = QStringLiteral("plant");

struct UpscRun
{
    int exitCode = -1;
    QString out;
    QString err;
    QMap<QString, QString> variables;
};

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
        const int colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            run.variables.insert(line.left(colon), line.mid(colon + 2));
    }
    return run;
}

UpscRun readUps(quint16 port)
{
    return upsc({kUps + QStringLiteral("@127.0.0.1:%1").arg(port)});
}

QString status(quint16 port)
{
    return readUps(port).variables.value(QStringLiteral("ups.status"));
}

bool writeClosedFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
           && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

class TestAgentNut : public QObject
{
    Q_OBJECT

private slots:
    void upscListsTheVariablesWithTheValuesOfStatusJson();
    void statusGoesOnBatteryOnAMainsFailureAndBack();
    void stoppedControllerIsDataStaleAndRecoversByItself();
    void upsmonShutsDownOnBatteryLowAndNotBefore();

private:
    bool startAgent(AgentProcess *agent, const SimulatorProcess &sim, const QStringList &extra = QStringList());
    QTemporaryDir m_work;
};

bool TestAgentNut::startAgent(AgentProcess *agent, const SimulatorProcess &sim, const QStringList &extra)
{
    agent->process().setWorkingDirectory(m_work.path());
    return agent->start(QStringList{"--port", sim.portPath(), "--nut", "127.0.0.1:0", "--nut-name", kUps} + extra);
}

// Values that do not move are equal; those the simulator's noise moves between the two
// readings (voltages, currents, temperatures) are within it.
void TestAgentNut::upscListsTheVariablesWithTheValuesOfStatusJson()
{
    PrivateRuntime runtime;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    QVERIFY(startAgent(&agent, sim));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    const UpscRun list = upsc({"-l", QStringLiteral("127.0.0.1:%1").arg(port)});
    QCOMPARE(list.out.trimmed(), kUps);
    UpscRun nut;
    QTRY_VERIFY_WITH_TIMEOUT((nut = readUps(port)).variables.contains("battery.runtime"), kWait);
    QVERIFY(agent.terminate());
    const CtlRun ctl = CtlRun::run({"status", "--json", "--port", sim.portPath()}, m_work.path());
    QCOMPARE(ctl.exitCode, 0);
    const QJsonObject json = ctl.json();
    const QMap<QString, QString> &v = nut.variables;

    QCOMPARE(v.value("device.serial"), QStringLiteral("20231107"));
    QCOMPARE(v.value("device.type"), QStringLiteral("ups"));
    QCOMPARE(v.value("ups.status"), QStringLiteral("OL"));
    QCOMPARE(v.value("battery.charger.status"), QStringLiteral("floating"));
    QCOMPARE(v.value("battery.mode").toInt(), json.value("battery_mode").toInt());
    QCOMPARE(v.value("test.status").toInt(), json.value("test_status").toInt());
    QCOMPARE(v.value("mains.failed"), QStringLiteral("0"));
    QCOMPARE(v.value("battery.charge").toDouble(), json.value("battery_charge_percent").toDouble());
    QCOMPARE(v.value("battery.runtime").toDouble(), json.value("battery_runtime_s").toDouble());
    QCOMPARE(v.value("battery.runtime.band.low").toDouble(), json.value("battery_runtime_low_s").toDouble());
    QCOMPARE(v.value("battery.runtime.band.high").toDouble(), json.value("battery_runtime_high_s").toDouble());
    QCOMPARE(v.value("battery.runtime.basis"), json.value("battery_runtime_basis").toString());
    QCOMPARE(v.value("battery.runtime.low"), QStringLiteral("300"));
    QVERIFY(qAbs(v.value("battery.voltage").toDouble() - json.value("battery_voltage_v").toDouble()) < 0.2);
    QVERIFY(qAbs(v.value("battery.current").toDouble() - json.value("battery_current_a").toDouble()) < 1.0);
    QVERIFY(qAbs(v.value("battery.temperature").toDouble() - json.value("battery_temperature_c").toDouble()) < 1.0);
    const QJsonArray blocks = json.value("blocks").toArray();
    QVERIFY(!blocks.isEmpty());
    QCOMPARE(v.value("battery.packs").toInt(), blocks.size());
    for (int i = 0; i < blocks.size(); ++i) {
        const QString block = QStringLiteral("battery.block.%1.").arg(i + 1);
        const QJsonObject b = blocks.at(i).toObject();
        QCOMPARE(v.value(block + "state").toInt(), b.value("state").toInt());
        QVERIFY(qAbs(v.value(block + "voltage").toDouble() - b.value("voltage_v").toDouble()) < 0.1);
        QVERIFY(qAbs(v.value(block + "temperature").toDouble() - b.value("temperature_c").toDouble()) < 1.0);
    }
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
    QTRY_COMPARE_WITH_TIMEOUT(status(port).split(' ').value(0), QStringLiteral("OL"), kWait);
    QVERIFY(sim.commandOk("mains fail"));
    QTRY_VERIFY_WITH_TIMEOUT(status(port).split(' ').contains("OB"), kWait);
    QVERIFY(!status(port).split(' ').contains("OL"));
    QCOMPARE(readUps(port).variables.value("mains.failed"), QStringLiteral("1"));
    QVERIFY(sim.commandOk("mains ok"));
    QTRY_VERIFY_WITH_TIMEOUT(status(port).split(' ').contains("OL"), kWait);
    QVERIFY(!status(port).split(' ').contains("OB"));
}

// A controller that stops answering is stale for NUT's clients, never its old values;
// they come back without anyone's help when it answers again.
void TestAgentNut::stoppedControllerIsDataStaleAndRecoversByItself()
{
    PrivateRuntime runtime;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    QVERIFY(startAgent(&agent, sim));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    QTRY_VERIFY_WITH_TIMEOUT(!status(port).isEmpty(), kWait);
    QCOMPARE(::kill(pid_t(sim.pid()), SIGSTOP), 0);
    UpscRun stale;
    QTRY_VERIFY_WITH_TIMEOUT((stale = readUps(port)).err.contains("Data stale"), kWait);
    QVERIFY(stale.exitCode != 0);
    QVERIFY(stale.variables.isEmpty());
    // The list of ups still names it.
    QCOMPARE(upsc({"-l", QStringLiteral("127.0.0.1:%1").arg(port)}).out.trimmed(), kUps);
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
    QVERIFY(writeClosedFile(users, "[monitor]\n  password = \"s3cret-pass\"\n  upsmon primary\n"));
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    QVERIFY(startAgent(&agent, sim, {"--nut-users", users, "--nut-low-runtime", "86400"}));
    const quint16 port = agent.nutPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    QTRY_COMPARE_WITH_TIMEOUT(status(port), QStringLiteral("OL LB"), kWait);

    const QString shutdownFlag = config.filePath("shutdown-ran");
    const QByteArray monitor = QStringLiteral("MONITOR %1@127.0.0.1:%2 1 monitor s3cret-pass primary\n")
                                   .arg(kUps).arg(port).toUtf8();
    QVERIFY(writeClosedFile(config.filePath("upsmon.conf"),
                            "RUN_AS_USER root\n" + monitor + "MINSUPPLIES 1\nSHUTDOWNCMD \"/bin/touch " + shutdownFlag.toUtf8()
                                + "\"\nPOLLFREQ 1\nPOLLFREQALERT 1\nHOSTSYNC 1\nDEADTIME 30\nFINALDELAY 0\n"
                                  "POWERDOWNFLAG " + config.filePath("killpower").toUtf8() + "\n"));
    QProcess upsmon;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NUT_CONFPATH", config.path());
    environment.insert("NUT_STATEPATH", config.path());
    upsmon.setProcessEnvironment(environment);
    upsmon.setProcessChannelMode(QProcess::MergedChannels);
    QString log;
    upsmon.start("/lib/nut/upsmon", {"-p", "-DD"});
    QVERIFY(upsmon.waitForStarted());
    auto readLog = [&] {
        upsmon.waitForReadyRead(200);
        log += QString::fromUtf8(upsmon.readAll());
        return log;
    };
    // Three polls of "OL LB" seen by upsmon, and no shutdown.
    QTRY_VERIFY2_WITH_TIMEOUT(readLog().count("parse_status: [OL LB]") >= 3, qPrintable(log), kWait);
    QVERIFY2(!QFile::exists(shutdownFlag), qPrintable(log));

    QVERIFY(sim.commandOk("mains fail"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shutdownFlag), kWait);
    QVERIFY2(!readLog().contains("failed"), qPrintable(log));
    // upsmon set the forced shutdown flag before it shut down, as a primary does.
    const QStringList words = status(port).split(' ');
    QVERIFY2(words.contains("OB") && words.contains("LB") && words.contains("FSD"), qPrintable(words.join(' ')));
    upsmon.terminate();
    if (!upsmon.waitForFinished(10000))
        upsmon.kill();
    // The password never reaches the agent's log.
    QVERIFY(!agent.log().contains("s3cret"));
}

QTEST_GUILESS_MAIN(TestAgentNut)
#include "tst_agentnut.moc"
