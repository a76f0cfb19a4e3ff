/*
 * Reads the agent's Modbus TCP server as outside clients do, through mbpoll and bare sockets, and
 * holds the answers against the agent's JSON documents and the register map. init() gives each
 * test a fresh simulator; startAgent() runs an agent on it, waits for its registers to fill and
 * leaves the port in modbusPort for the readings that follow. The main comparison goes register by
 * register: rawOf() joins the words, decoded() scales them, expected() finds the value in the
 * documents and mismatch() names the first difference. The fleet test configures its own agent,
 * and the idle test runs the server inside the test process.
 */
#include "agent/modbus/modbusplantserver.h"
#include "agent/modbus/modbusregistermap.h"
#include "documents/livestatejson.h"
#include "documents/plantvariables.h"
#include "helpers/waituntil.h"
#include "helpers/agentprocess.h"
#include "helpers/ctlrun.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

// The agent's Modbus TCP server read by Debian's mbpoll while the agent polls virma-sim:
// every register of the published map against the agent's own status document, the
// quality when the controller is gone, and the exceptions of a read-only gateway.
class TestAgentModbus : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for each row of a
    // function with data, so no row sees a simulator that another has stopped.
    void init();
    void cleanup();
    void everyRegisterReadsTheStatusDocumentThroughTheMap();
    void qualityGoesToLinkDownAndValuesToNotAvailableWhenTheSimulatorStops();
    void writesAreRefusedWithIllegalFunction_data();
    void writesAreRefusedWithIllegalFunction();
    void unknownUnitAndAddressOutsideTheMapGiveTheirExceptions_data();
    void unknownUnitAndAddressOutsideTheMapGiveTheirExceptions();
    void hundredClientsAtOnceLeaveTheOthersUnaffected();
    void fleetServesEachControllerUnderItsUnit();
    void clientWithoutAWholeRequestIsClosedAndTheOthersStay();

private:
    bool startAgent(AgentProcess &agent, const QStringList &extra);

    // Pointers, so that init() can build the helpers anew for each test and cleanup() can take
    // them down in an order of its choice.
    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<SimulatorProcess> sim;
    // Set by startAgent() and good only while that agent runs: it asks for port 0, so the system
    // picks a port each time. The fleet test keeps its port in a local instead.
    quint16 modbusPort = 0;
};

namespace {

// Milliseconds, the limit of a single wait; waits end early once their condition holds.
const int kWait = 60000;

// The result of one mbpoll run. exitCode stays -1 when mbpoll did not finish in time, and the
// values are keyed by register address. An address that was not read is missing from the map, and
// QMap::value() gives 0 for it.
struct Reading
{
    int exitCode = -1;
    QString errors;
    QMap<int, quint16> values;
};

// One mbpoll read of count registers (table 3: input registers, 1: discrete inputs) from
// start on, PDU addresses.
Reading mbpoll(quint16 port, int unit, int table, int start, int count, const QStringList &extra = {})
{
    // With -0 mbpoll counts addresses from 0, as the protocol does, instead of from 1; -1 makes it
    // read once and exit, and -o 5 sets its timeout in seconds.
    QProcess process;
    process.start(QStringLiteral("mbpoll"),
                  QStringList{"-m", "tcp", "-a", QString::number(unit), "-0", "-r", QString::number(start), "-c",
                              QString::number(count), "-t", QString::number(table), "-1", "-o", "5", "-p",
                              QString::number(port)}
                      + extra + QStringList{"127.0.0.1"});
    Reading reading;
    // An mbpoll that hangs is given up after 30 seconds, and the caller gets the untouched Reading
    // with exit code -1.
    if (!process.waitForFinished(30000))
        return reading;
    reading.exitCode = process.exitCode();
    reading.errors = QString::fromUtf8(process.readAllStandardError());
    // Matches output lines such as "[5]: 5401", giving address 5 and value 5401. Whatever follows
    // the first number on a line is left out, and so are lines of another shape.
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator it = line.globalMatch(QString::fromUtf8(process.readAllStandardOutput()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        reading.values.insert(m.captured(1).toInt(), quint16(m.captured(2).toUInt()));
    }
    return reading;
}

// Every input register and discrete input of the map, in as few reads as mbpoll allows.
bool readAll(quint16 port, int unit, QMap<int, quint16> *inputs, QMap<int, quint16> *bits)
{
    // A Modbus request may ask for 125 registers at the most, so the map is read in pieces and the
    // last one is cut to what is left. A map of 140 registers would be read as 0 to 124 and 125 to
    // 139.
    for (int start = 0; start < ModbusRegisterMap::inputRegisterCount(); start += 125) {
        const Reading r = mbpoll(port, unit, 3, start, std::min(125, ModbusRegisterMap::inputRegisterCount() - start));
        if (r.exitCode != 0)
            return false;
        inputs->insert(r.values);
    }
    // The protocol allows far more bits than registers in a request, so the discrete inputs come
    // in one read.
    const Reading r = mbpoll(port, unit, 1, 0, ModbusRegisterMap::discreteInputCount());
    bits->insert(r.values);
    // The count of entries is checked as well as the exit code, so that an input register missing
    // from mbpoll's output fails the reading instead of counting as 0 later.
    return r.exitCode == 0 && inputs->size() == ModbusRegisterMap::inputRegisterCount();
}

quint32 rawOf(const ModbusRegister &r, const QMap<int, quint16> &inputs, const QMap<int, quint16> &bits)
{
    // A bit that was not read comes out as 0xFFFF, which no discrete input can hold, so it cannot
    // be taken for a plain 0.
    if (r.table == ModbusRegister::Table::DiscreteInput)
        return bits.value(r.address, 0xFFFF);
    // A value of two registers has its high word at the lower address. The serial 20231107 is 308
    // followed by 46019, since 308 * 65536 + 46019 gives it back.
    if (r.words() == 2)
        return (quint32(inputs.value(r.address)) << 16) | inputs.value(r.address + 1);
    return inputs.value(r.address);
}

// The register's value in its unit, as a SCADA reads it by the published scale; empty
// for "not available".
std::optional<double> decoded(const ModbusRegister &r, quint32 raw)
{
    // A bit has no pattern to spare for "not available", so its raw value is taken as it is.
    if (r.kind != ModbusRegister::Kind::Bit && raw == r.notAvailable())
        return std::nullopt;
    // A signed register is one word in two's complement: with a scale of 0.01, 0xFF6A is -150 and
    // reads as -1.5. Unsigned values, one word or two, are taken straight.
    const double number = r.isSigned() ? double(qint16(quint16(raw))) : double(raw);
    return number * r.scale;
}

// A value of the status document by a variable's key ("battery_voltage_v",
// "blocks[2].temperature_c", "alarms.mains").
QJsonValue documentValue(const QJsonObject &document, const QString &key)
{
    // Keys come in three shapes. "blocks[2].temperature_c" is taken apart here into the array, the
    // index and the field, and index 2 is the third block, as JSON arrays count from 0.
    static const QRegularExpression item(QStringLiteral("^(\\w+)\\[(\\d+)\\]\\.(\\w+)$"));
    const QRegularExpressionMatch m = item.match(key);
    if (m.hasMatch())
        return document.value(m.captured(1)).toArray().at(m.captured(2).toInt()).toObject().value(m.captured(3));
    // "alarms.mains" is split at its first dot into the object and the field within it. A key that
    // is not there gives an undefined value, not an error.
    if (key.contains(QLatin1Char('.')))
        return document.value(key.section(QLatin1Char('.'), 0, 0)).toObject().value(key.section(QLatin1Char('.'), 1));
    return document.value(key);
}

// A null, a text or a missing value becomes empty, the same as decoded() gives for "not
// available", so the two can be compared directly.
std::optional<double> numberOf(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isDouble())
        return value.toDouble();
    return std::nullopt;
}

// Maps the name of a plant variable to its key in the status document. The state and the backup
// result are blank, as only names and keys are taken from them.
QHash<QString, QString> jsonKeysByName()
{
    LiveState state;
    // The state gets as many blocks as the map has room for, so that the variables of each
    // possible block are listed and not just those of the simulator's battery.
    state.values.upkbs.resize(ModbusRegisterMap::kMostBlocks);
    QHash<QString, QString> keys;
    for (const PlantVariable &v : PlantVariables::ofLiveState(state) + PlantVariables::ofBackup(BackupResult()))
        keys.insert(v.name, v.jsonKey);
    return keys;
}

// What the register should hold by the agent's status document and its health message.
std::optional<double> expected(const ModbusRegister &r, const QJsonObject &status, const QJsonObject &health)
{
    // Static, because expected() runs once for each register of each comparison and the table does
    // not change. The names handled one by one below need a value of their own or come from the
    // health message; the rest are looked up by this table.
    static const QHash<QString, QString> keys = jsonKeysByName();
    const QJsonObject latest = health.value(QStringLiteral("latest")).toObject();
    const QString &name = r.name;
    // The major version is in the high byte, the minor in the low one: version 1.0 reads as
    // 0x0100, the value other tests here look for in register 0.
    if (name == "modbus.map_version")
        return 256.0 * ModbusRegisterMap::kMajorVersion + ModbusRegisterMap::kMinorVersion;
    // 0 while the data is good. With the link down the register reads 2, as the test with the
    // stopped simulator expects.
    if (name == "data.quality")
        return 0.0;
    if (name == "data.current")
        return 1.0;
    if (name == "controller.serial")
        return 20231107.0;
    // Bit i is set when the alarm with index i is true in the document, so alarms 0 and 2 together
    // give 1 + 4 = 5.
    if (name == "alarm.bits") {
        int bits = 0;
        for (int i = 0; i < 12; ++i)
            bits |= status.value("alarms").toObject().value(QString::fromLatin1(alarmJsonKey(std::size_t(i)))).toBool() << i;
        return double(bits);
    }
    if (name == "block.count")
        return double(status.value("blocks").toArray().size());
    // Status code 2 means a running test; the other codes count as not running.
    if (name == "test.running")
        return status.value("test_status").toInt() == 2 ? 1.0 : 0.0;
    if (name == "test.last.capacity_25c")
        return numberOf(latest.value("capacity_25c_ah"));
    if (name == "test.last.start")
        return double(QDateTime::fromString(latest.value("start").toString(), Qt::ISODate).toSecsSinceEpoch());
    if (name == "test.end_voltage")
        return 45.6;
    // The map has registers for more blocks than the battery may hold, and block numbers in names
    // count from 1. With four blocks in the document, the registers of block 5 have to read "not
    // available". block.count has been answered above and does not get here.
    if (name.startsWith(QLatin1String("block.")) && name.section('.', 1, 1).toInt() > status.value("blocks").toArray().size())
        return std::nullopt;
    // A register added to the map without a rule here stops the run with its name, so it cannot go
    // unchecked.
    if (keys.value(name).isEmpty())
        qFatal("no expectation for register %s", qPrintable(name));
    return numberOf(documentValue(status, keys.value(name)));
}

// The first register that reads other than the documents say, empty when none does.
QString mismatch(const QMap<int, quint16> &inputs, const QMap<int, quint16> &bits, const QJsonObject &status,
                 const QJsonObject &health)
{
    // Stops at the first difference, which is returned as text for the failure message.
    for (const ModbusRegister &r : ModbusRegisterMap::registers()) {
        const quint32 raw = rawOf(r, inputs, bits);
        const std::optional<double> got = decoded(r, raw);
        if (r.name == "data.age" || r.name == "test.last.end") {
            // Checked below: the age grows as the test reads, the end follows the start.
            if (!got)
                return r.name + " not available";
            continue;
        }
        const std::optional<double> want = expected(r, status, health);
        // A register holds whole steps of its scale, so half a step of rounding is allowed: 54.013
        // in the document with a scale of 0.01 reads as 54.01, off by 0.003 and within 0.005. The
        // 1e-9 takes up floating-point error. If either side is empty, both have to be.
        const bool same = got && want ? std::abs(*got - *want) <= r.scale / 2 + 1e-9 : got.has_value() == want.has_value();
        if (!same)
            return QStringLiteral("%1: read %2, document %3")
                .arg(r.name, got ? QString::number(*got, 'g', 12) : "n/a", want ? QString::number(*want, 'g', 12) : "n/a");
    }
    return QString();
}

QJsonObject newestMessage(MqttSubscriber &subscriber, const QString &leaf)
{
    // The text after the second space of a recorded message is its JSON, which may itself hold
    // spaces. With no message yet the result is an empty object.
    const QStringList found = subscriber.messagesOn(leaf);
    return found.isEmpty() ? QJsonObject()
                           : QJsonDocument::fromJson(found.last().section(QLatin1Char(' '), 2).toUtf8()).object();
}

quint16 modbusPortOf(AgentProcess &agent)
{
    if (!agent.waitForLog(QStringLiteral("Modbus TCP на"), kWait))
        return 0;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Modbus TCP на [^ ]+:(\\d+)")).match(agent.log());
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
}

// Builds a whole Modbus TCP request of 12 bytes: transaction, protocol 0, length 6, then unit,
// function 4, address and count, high bytes first. readRequest(1, 1, 0, 1) is 00 01 00 00 00 06 01
// 04 00 00 00 01. Some tests cut it short to send part of a request.
QByteArray readRequest(quint16 transaction, quint8 unit, quint16 address, quint16 count)
{
    QByteArray bytes = QByteArray::fromHex("000000000006");
    bytes[0] = char(transaction >> 8);
    bytes[1] = char(transaction & 0xFF);
    bytes.append(char(unit)).append(char(0x04));
    bytes.append(char(address >> 8)).append(char(address & 0xFF)).append(char(count >> 8)).append(char(count & 0xFF));
    return bytes;
}

// True when the client, connected or connecting, gets its read of register 0 answered;
// false when the server closes it first.
bool answered(QTcpSocket &client)
{
    // A connection alone proves little, since the system completes it before the server decides
    // whether to keep it. So the client asks for a register and waits for the answer or for the
    // close.
    if (!client.waitForConnected(kWait))
        return false;
    client.write(readRequest(1, 1, 0, 1));
    QByteArray reply;
    waitUntil([&] {
        client.waitForReadyRead(100);
        reply += client.readAll();
        // The answer to a read of one register has 11 bytes: 7 of header, the function, the byte
        // count and the two bytes of the value.
        return reply.size() >= 11 || client.state() == QAbstractSocket::UnconnectedState;
    }, kWait);
    return reply.size() >= 11;
}

}  // namespace

void TestAgentModbus::init()
{
    runtime.reset(new PrivateRuntime);
    workDir.reset(new QTemporaryDir);
    sim.reset(new SimulatorProcess);
    // When this check fails, Qt Test leaves out the test function and still calls cleanup().
    QVERIFY2(sim->start(), qPrintable(sim->errorString()));
}

void TestAgentModbus::cleanup()
{
    if (sim)
        sim->stop();
    // Taken down in the reverse order of init(), the simulator first and the runtime last.
    sim.reset();
    workDir.reset();
    runtime.reset();
}

// Starts an agent on init()'s simulator, with extra appended to the arguments. False means that
// the agent did not start, that no port was found in its log or that the registers did not reach
// the awaited state; callers print the agent's log then.
bool TestAgentModbus::startAgent(AgentProcess &agent, const QStringList &extra)
{
    agent.process().setWorkingDirectory(workDir->path());
    if (!agent.start(QStringList{"--port", sim->portPath(), "--modbus", "127.0.0.1:0"} + extra))
        return false;
    modbusPort = modbusPortOf(agent);
    // Served once the controller's settings and archive are in: the serial and the last test.
    return modbusPort != 0 && waitUntil([this] {
               const Reading r = mbpoll(modbusPort, 1, 3, 0, 22);
               return r.values.value(1) == 0 && r.values.value(3) != 0xFFFF && r.values.value(15) != 0xFFFF
                      && r.values.value(11) != 0xFFFF;
           }, kWait);
}

void TestAgentModbus::everyRegisterReadsTheStatusDocumentThroughTheMap()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber subscriber(broker.port(), QStringLiteral("zarion/#"));
    // The subscriber has to be listening before the agent starts, so that it does not miss the
    // first messages.
    QVERIFY(subscriber.waitStarted());
    AgentProcess agent;
    // Polls two seconds apart leave time to read the whole map between two of them, while the
    // short state interval brings a new document soon after each poll.
    QVERIFY2(startAgent(agent, {"--mqtt", broker.url(), "--state-interval", "0.1", "--poll-interval", "2"}),
             qPrintable(agent.log()));
    // The registers of the last test are compared with the health message, so one has to be in
    // before the comparison starts.
    QVERIFY(!subscriber.waitFor("/health", kWait).isEmpty());
    // The status document and the registers come from one poll when the document before
    // and after the reading is the same one.
    QString lastMismatch = QStringLiteral("no reading");
    // An attempt during which the document changed proves nothing and is dropped. lastMismatch
    // starts out as "no reading", so twenty dropped attempts fail the test instead of passing it.
    for (int attempt = 0; attempt < 20 && !lastMismatch.isEmpty(); ++attempt) {
        subscriber.waitFor("/state", 1000, 1000);
        const QJsonObject before = newestMessage(subscriber, "/state");
        QMap<int, quint16> inputs;
        QMap<int, quint16> bits;
        QVERIFY(readAll(modbusPort, 1, &inputs, &bits));
        subscriber.waitFor("/state", 100, 1000);
        if (newestMessage(subscriber, "/state") != before)
            continue;
        lastMismatch = mismatch(inputs, bits, before, newestMessage(subscriber, "/health"));
        if (!lastMismatch.isEmpty())
            continue;
        // The age of a poll's data is less than the polls' pace and the time it took to read.
        QVERIFY(inputs.value(2) <= 10);
        // The start of the last test is in registers 16 and 17 and its end in 18 and 19, as
        // seconds since the epoch, high word first. mismatch() checked the start against the
        // document; the end is checked against the start and must follow within a day.
        const quint32 start = (quint32(inputs.value(16)) << 16) | inputs.value(17);
        const quint32 end = (quint32(inputs.value(18)) << 16) | inputs.value(19);
        QVERIFY2(end > start && end - start < 86400, qPrintable(QStringLiteral("%1 %2").arg(start).arg(end)));
    }
    QVERIFY2(lastMismatch.isEmpty(), qPrintable(lastMismatch));
    // The agent's status document is the one `zarionctl status --json` prints: every value
    // the map reads by a document key is there under that key.
    QVERIFY(agent.terminate());
    // zarionctl is given the simulator's port directly, after the agent that used it has ended.
    const CtlRun status = CtlRun::run({"status", "--json", "--port", sim->portPath()}, workDir->path());
    QCOMPARE(status.exitCode, 0);
    const QJsonObject printed = status.json();
    static const QHash<QString, QString> keys = jsonKeysByName();
    for (const ModbusRegister &r : ModbusRegisterMap::registers()) {
        // Registers without a document key, such as data.quality, give an empty key and are passed
        // over, and so are blocks the battery does not have. A key that is present with null is
        // accepted; a missing one fails.
        const QString key = keys.value(r.name);
        const bool beyondBlocks = r.name.startsWith(QLatin1String("block."))
                                  && r.name.section('.', 1, 1).toInt() > printed.value("blocks").toArray().size();
        if (!key.isEmpty() && !beyondBlocks)
            QVERIFY2(!documentValue(printed, key).isUndefined(), qPrintable(key));
    }
}

void TestAgentModbus::qualityGoesToLinkDownAndValuesToNotAvailableWhenTheSimulatorStops()
{
    AgentProcess agent;
    QVERIFY2(startAgent(agent, {"--poll-interval", "0.5"}), qPrintable(agent.log()));
    QVERIFY(sim->stop());
    // Register 1 is the quality, and 2 means the link is down. It is awaited first, since the
    // agent needs some time to notice; the other registers are read after that.
    QVERIFY2(waitUntil([this] { return mbpoll(modbusPort, 1, 3, 0, 22).values.value(1) == 2; }, kWait),
             qPrintable(agent.log()));
    const Reading inputs = mbpoll(modbusPort, 1, 3, 0, 22);
    QCOMPARE(inputs.exitCode, 0);
    // Who the controller is and its archive's last test stay true; the state does not.
    QCOMPARE((quint32(inputs.values.value(3)) << 16) | inputs.values.value(4), 20231107u);
    QVERIFY(inputs.values.value(15) != 0xFFFF);
    QCOMPARE(inputs.values.value(5), quint16(0xFFFF));
    // A signed register marks "not available" with 0x8000, as 0xFFFF would be a real value there,
    // -1. Unsigned ones such as register 5 use 0xFFFF.
    QCOMPARE(inputs.values.value(6), quint16(0x8000));
    QCOMPARE(inputs.values.value(10), quint16(0xFFFF));
    QCOMPARE(inputs.values.value(14), quint16(0xFFFF));
    // The registers from address 100 on follow the same rule, an unsigned one and then a signed
    // one.
    QCOMPARE(mbpoll(modbusPort, 1, 3, 100, 2).values, (QMap<int, quint16>{{100, 0xFFFF}, {101, 0x8000}}));
    const Reading bits = mbpoll(modbusPort, 1, 1, 0, ModbusRegisterMap::discreteInputCount());
    // A discrete input has no mark for "not available", so with the link down this one has to read
    // 0.
    QCOMPARE(bits.values.value(0), quint16(0));
}

void TestAgentModbus::writesAreRefusedWithIllegalFunction_data()
{
    QTest::addColumn<QStringList>("arguments");
    // "--" parts mbpoll's options from the value to write; the last row has none, as it is a read.
    // Holding registers are refused even for reading, since the map has just input registers and
    // discrete inputs.
    QTest::newRow("holding register written") << QStringList{"-t", "4", "-r", "0", "--", "7"};
    QTest::newRow("coil written") << QStringList{"-t", "0", "-r", "0", "--", "1"};
    QTest::newRow("holding registers read") << QStringList{"-t", "4", "-r", "0", "-c", "2", "-1"};
}

void TestAgentModbus::writesAreRefusedWithIllegalFunction()
{
    QFETCH(QStringList, arguments);
    AgentProcess agent;
    QVERIFY2(startAgent(agent, {}), qPrintable(agent.log()));
    QProcess process;
    process.start("mbpoll", QStringList{"-m", "tcp", "-a", "1", "-0", "-o", "5", "-p", QString::number(modbusPort)}
                                + arguments.mid(0, arguments.indexOf("--") < 0 ? arguments.size() : arguments.indexOf("--"))
                                + QStringList{"127.0.0.1"}
                                + (arguments.contains("--") ? arguments.mid(arguments.indexOf("--") + 1) : QStringList()));
    QVERIFY(process.waitForFinished(30000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(errors.contains("Illegal function"), qPrintable(errors));
    QVERIFY(process.exitCode() != 0);
    // The plant's registers are as they were.
    QCOMPARE(mbpoll(modbusPort, 1, 3, 0, 1).values.value(0), quint16(0x0100));
}

void TestAgentModbus::unknownUnitAndAddressOutsideTheMapGiveTheirExceptions_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");
    const int inputs = ModbusRegisterMap::inputRegisterCount();
    const int bits = ModbusRegisterMap::discreteInputCount();
    // Unit 9 belongs to no controller, and the gateway answers for it with the exception that
    // mbpoll words as "Target device failed to respond" instead of keeping silent.
    QTest::newRow("unit no controller has") << 9 << 3 << 0 << 2 << "Target device failed to respond";
    QTest::newRow("unit 247 in an agent of one") << 247 << 1 << 0 << 2 << "Target device failed to respond";
    // The first of the two registers is in the map and the second is not. The whole read has to be
    // refused, not cut down to the part that exists.
    QTest::newRow("registers past the map's end") << 1 << 3 << inputs - 1 << 2 << "Illegal data address";
    QTest::newRow("register beyond the map") << 1 << 3 << inputs + 100 << 1 << "Illegal data address";
    QTest::newRow("discrete inputs past the end") << 1 << 1 << bits - 1 << 2 << "Illegal data address";
}

void TestAgentModbus::unknownUnitAndAddressOutsideTheMapGiveTheirExceptions()
{
    QFETCH(int, unit);
    QFETCH(int, table);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, error);
    AgentProcess agent;
    QVERIFY2(startAgent(agent, {}), qPrintable(agent.log()));
    const Reading reading = mbpoll(modbusPort, unit, table, start, count);
    QVERIFY2(reading.errors.contains(error), qPrintable(reading.errors));
    // A refused read brings no values at all, not even those of the addresses that exist.
    QVERIFY(reading.values.isEmpty());
    QVERIFY(reading.exitCode != 0);
    // The Modbus TCP convention's unit for a device reached by its own address is the plant too.
    QCOMPARE(mbpoll(modbusPort, 255, 3, 0, 1).values.value(0), quint16(0x0100));
}

void TestAgentModbus::hundredClientsAtOnceLeaveTheOthersUnaffected()
{
    AgentProcess agent;
    QVERIFY2(startAgent(agent, {}), qPrintable(agent.log()));
    // Holds the sockets open for the whole test, since each one counts towards the server's limit.
    // A QTcpSocket can be neither copied nor moved, hence the pointers.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.emplace_back(new QTcpSocket);
        // The connections are all begun before the first one is waited for, so that they reach the
        // server together.
        clients.back()->connectToHost(QHostAddress::LocalHost, modbusPort);
    }
    for (auto &client : clients)
        QVERIFY(client->waitForConnected(kWait));
    // Half ask a read and get it; the other half send half a request and keep silent.
    for (int i = 0; i < 100; ++i)
        clients[std::size_t(i)]->write(i % 2 ? readRequest(quint16(i), 1, 0, 1).left(5) : readRequest(quint16(i), 1, 0, 1));
    // The even clients sent a whole request and the odd ones 5 of its 12 bytes, so only the even
    // ones have an answer coming.
    for (int i = 0; i < 100; i += 2) {
        QTcpSocket &client = *clients[std::size_t(i)];
        // The bytes at hand are checked first: an answer that is already in would not be announced
        // again, and waitForReadyRead() would wait for more.
        QVERIFY(waitUntil([&client] { return client.bytesAvailable() >= 11 || client.waitForReadyRead(100); }, kWait));
        const QByteArray reply = client.readAll();
        // The transaction number must come back unchanged. It is the client's own i, so an answer
        // sent to the wrong client would show.
        QCOMPARE(reply.mid(0, 2), readRequest(quint16(i), 1, 0, 1).mid(0, 2));
        // After the 7 bytes of header come function 04, a byte count of 2 and 0x0100, the map's
        // version in register 0.
        QCOMPARE(reply.mid(7), QByteArray::fromHex("04020100"));
    }
    QMap<int, quint16> inputs;
    QMap<int, quint16> bits;
    // One more client reads the whole map while a hundred connections are open, half of them stuck
    // in the middle of a request.
    QVERIFY(readAll(modbusPort, 1, &inputs, &bits));
    QCOMPARE(inputs.value(0), quint16(0x0100));
    QCOMPARE(inputs.value(1), quint16(0));
    // The limit: the server takes 128 clients and shuts the next out at once. A client
    // taken is one answered; one shut out while mbpoll's last connection was still
    // counted tries again.
    for (int i = 100; i < 128; ++i) {
        // A client that is shut out is destroyed at the end of its attempt and holds no place; one
        // that was answered moves into clients and keeps its own. After this loop 128 places are
        // taken.
        bool taken = false;
        for (int attempt = 0; attempt < 50 && !taken; ++attempt) {
            std::unique_ptr<QTcpSocket> client(new QTcpSocket);
            client->connectToHost(QHostAddress::LocalHost, modbusPort);
            taken = answered(*client);
            if (taken)
                clients.push_back(std::move(client));
        }
        QVERIFY2(taken, qPrintable(QString::number(i)));
    }
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, modbusPort);
    QVERIFY(!answered(refused));
    QCOMPARE(refused.state(), QAbstractSocket::UnconnectedState);
    // A place freed is a place taken again.
    clients.front()->disconnectFromHost();
    // The first client's place is free once the server has noticed the disconnect, so mbpoll is
    // run again until it gets through.
    QVERIFY(waitUntil([this] { return mbpoll(modbusPort, 1, 3, 0, 1).values.value(0) == 0x0100; }, kWait));
}

void TestAgentModbus::fleetServesEachControllerUnderItsUnit()
{
    // init() started a simulator of one plant. This test needs two, and their serials count up
    // from the one given: 4100 and 4101.
    sim->stop();
    QVERIFY2(sim->startPlants(2, {"--serial", "4100"}), qPrintable(sim->errorString()));
    const QStringList ports = sim->plantPorts();
    const QString path = workDir->filePath("fleet.conf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One section per plant, each with a unit of its own, so that both are reached through one
    // Modbus port.
    file.write("[agent]\nmodbus = 127.0.0.1:0\npoll_interval = 0.5\n[controller north]\nport = " + ports.at(0).toUtf8()
               + "\nmodbus_unit = 5\n[controller south]\nport = " + ports.at(1).toUtf8() + "\nmodbus_unit = 7\n");
    file.close();
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir->path());
    QVERIFY(agent.start({"--config", path}));
    const quint16 port = modbusPortOf(agent);
    QVERIFY2(port != 0, qPrintable(agent.log()));
    // Reads a plant's serial from registers 3 and 4. A refused read leaves the values empty and
    // gives 0, which is neither plant's serial.
    const auto serialOf = [port](int unit) {
        const Reading r = mbpoll(port, unit, 3, 3, 2);
        return (quint32(r.values.value(3)) << 16) | r.values.value(4);
    };
    QVERIFY2(waitUntil([&] { return serialOf(5) == 4100 && serialOf(7) == 4101; }, kWait), qPrintable(agent.log()));
    QVERIFY(mbpoll(port, 6, 3, 0, 1).errors.contains("Target device failed to respond"));
    // Unit 1 is the plant of an agent with one controller; in a fleet it answers only if a section
    // claims it.
    QVERIFY(mbpoll(port, 1, 3, 0, 1).errors.contains("Target device failed to respond"));
    // A unit moved by a reload of the file serves its plant at its new id only.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Opening for writing empties the file, so it is written out whole again. The one change is
    // the unit of north, from 5 to 6.
    file.write("[agent]\nmodbus = 127.0.0.1:0\npoll_interval = 0.5\n[controller north]\nport = " + ports.at(0).toUtf8()
               + "\nmodbus_unit = 6\n[controller south]\nport = " + ports.at(1).toUtf8() + "\nmodbus_unit = 7\n");
    file.close();
    // SIGHUP makes the running agent read its file again; the Modbus port stays the same, as the
    // readings below go on using it.
    QCOMPARE(::kill(pid_t(agent.process().processId()), SIGHUP), 0);
    QVERIFY2(waitUntil([&] { return serialOf(6) == 4100; }, kWait), qPrintable(agent.log()));
    QVERIFY(mbpoll(port, 5, 3, 0, 1).errors.contains("Target device failed to respond"));
    // The plant whose section did not change is still served at its unit after the reload.
    QCOMPARE(serialOf(7), 4101u);
    QVERIFY(agent.terminate());
}

// The server on its own, with a short idle limit: a client that sends half a request and
// then nothing loses its place, one that keeps asking keeps it.
void TestAgentModbus::clientWithoutAWholeRequestIsClosedAndTheOthersStay()
{
    // The server runs in this test's own thread, so it works only while the event loop turns. The
    // waits on the signal spy and the QTRY macro below see to that; a blocking wait would stop the
    // server too.
    ModbusPlantServer server;
    server.serveSolePlant();
    server.setIdleLimit(2000);
    QString error;
    QVERIFY2(server.listen(QStringLiteral("127.0.0.1"), 0, &error), qPrintable(error));
    QTcpSocket silent;
    QTcpSocket asking;
    silent.connectToHost(QHostAddress::LocalHost, server.port());
    asking.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(silent.waitForConnected(kWait) && asking.waitForConnected(kWait));
    // Nine of the 12 bytes: enough to start a request, too few to complete it, so the idle limit
    // of 2000 ms applies.
    silent.write(readRequest(1, 1, 0, 1).left(9));
    QSignalSpy closed(&silent, &QTcpSocket::disconnected);
    QTimer ask;
    int answers = 0;
    // Answers are counted by their length of 11 bytes, so two that arrive together, 22 bytes,
    // count as two.
    connect(&asking, &QTcpSocket::readyRead, &asking, [&] { answers += int(asking.readAll().size() / 11); });
    connect(&ask, &QTimer::timeout, &asking, [&] { asking.write(readRequest(2, 1, 0, 1)); });
    ask.start(100);
    QVERIFY(closed.wait(kWait));
    // At one request every 100 ms, twenty answers take about two seconds, the length of the idle
    // limit, so the asking client has been connected for that long and is still served.
    QTRY_VERIFY_WITH_TIMEOUT(answers >= 20, kWait);
    QCOMPARE(asking.state(), QAbstractSocket::ConnectedState);
    // The one connection left is the asking client's: the silent one has to be gone from the
    // server's count, not just closed on its own side.
    QCOMPARE(server.connectionCount(), 1);
}

QTEST_GUILESS_MAIN(TestAgentModbus)
#include "tst_agentmodbus.moc"
