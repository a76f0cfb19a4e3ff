/*
 * Tests a Modbus register map from three sides: the register table itself, the words built from a
 * plant snapshot, and the requests and frames that carry them. The helpers build one snapshot with
 * known values, look registers up by name and put their words back together, so expected numbers
 * are written by hand instead of through the code under test. Data then flows from snapshot to
 * register image to a named lookup. The protocol tests need no plant: they feed hex requests to a
 * default unit and raw bytes to the frame reader.
 */
#include "agent/modbus/modbusadu.h"
#include "agent/modbus/modbusplantimage.h"
#include "agent/modbus/modbusregistermap.h"
#include "agent/modbus/modbusunit.h"
#include "documents/plantvariables.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

// The published register map: the file in docs/ is the table the server serves, every
// register names a variable of the plant or one of the map's own, and values that are
// not current never read as current ones.
class TestAgentModbusMap : public QObject
{
    Q_OBJECT

private slots:
    void publishedFileIsTheServedTable();
    void everyRegisterNamesAPlantVariableOrOneOfTheMapsOwn();
    void registersNeitherOverlapNorLeaveTheirTables();
    void currentSnapshotReadsItsValuesThroughTheScale();
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once for
    // each row, so the two names must stay paired.
    void valuesNotCurrentReadNotAvailable_data();
    void valuesNotCurrentReadNotAvailable();
    void unitNeverHeardOfReadsLinkDown();
    void rawValueFitsItsRegisterOrIsNotAvailable_data();
    void rawValueFitsItsRegisterOrIsNotAvailable();
    void requestsAreAnsweredOrRefusedAsModbusAsks_data();
    void requestsAreAnsweredOrRefusedAsModbusAsks();
    void framesAreTakenWholeOneByOne();
    void streamThatIsNotModbusIsBroken_data();
    void streamThatIsNotModbusIsBroken();
};

namespace {

// A register is identified by name and table together, with input registers as the default. An
// unknown name ends in qFatal, which aborts the whole test program instead of failing one case, so
// a misspelt name can't pass quietly.
const ModbusRegister &registerNamed(const QString &name, ModbusRegister::Table table = ModbusRegister::Table::InputRegister)
{
    for (const ModbusRegister &r : ModbusRegisterMap::registers()) {
        if (r.name == name && r.table == table)
            return r;
    }
    qFatal("no register %s", qPrintable(name));
}

// Readings go in as decimal text and have to be parsed and scaled on their way to a register.
// Current and temperature are negative so that the signed registers are exercised too.
void fillPlantState(LiveState &state, int blocks)
{
    state.ok = true;
    state.dateTime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    state.values.voltage = QStringLiteral("53.52");
    state.values.current = QStringLiteral("-20.3");
    state.values.batteryTemperature = QStringLiteral("-4.5");
    state.values.mode = 2;
    state.values.status = 1;
    state.values.contactor = true;
    for (int i = 0; i < blocks; ++i) {
        UpkbValues block;
        // Each block gets its own voltage, 13.00 for the first and 13.03 for the fourth, so a
        // value served under the wrong block number shows up.
        block.voltage = QString::number(13.0 + i / 100.0, 'f', 2);
        block.temperature = QStringLiteral("24.5");
        state.values.upkbs.append(block);
    }
    // Alarms 0 and 8 lie in different bytes of the alarm word, which makes the expected bits
    // 0x0101.
    state.alarms[0] = true;
    state.alarms[8] = true;
}

// Built in place: the snapshot's state and last test are not copied.
PlantSnapshot snapshotOf(int blocks, PlantSnapshot::Quality quality)
{
    PlantSnapshot s;
    s.name = QStringLiteral("north");
    s.serial = QStringLiteral("20231107");
    s.quality = quality;
    // The link counts as up for stale data as well; only LinkDown clears it. The readings are
    // filled in whatever the quality, so a register that reads not available does so because of
    // the quality and not because a value is absent.
    s.linkUp = quality != PlantSnapshot::Quality::LinkDown;
    s.state.emplace();
    fillPlantState(*s.state, blocks);
    s.ageMs = 2500;
    // Has to come after fillPlantState, since the variable list is built from the state as it is
    // at this moment.
    s.variables = PlantVariables::ofLiveState(*s.state);
    BackupResult backup;
    backup.available = true;
    // Two days and seven seconds is 172807, more than 16 bits can hold, so the runtime needs both
    // words of its register.
    backup.seconds = 86400 * 2 + 7;
    backup.chargePercent = 87.3;
    for (const PlantVariable &v : PlantVariables::ofBackup(backup))
        s.variables.append(v);
    s.testEndVoltage = 45.6;
    s.lastTest.emplace();
    s.lastTest->begin = QDateTime::fromSecsSinceEpoch(1690000000, Qt::UTC);
    s.lastTest->durationHours = 2.5;
    s.lastTest->capacity25Ah = 93.46;
    return s;
}

// Joins a two-word register with the high word at the lower address. A one-word register is
// widened without its sign, so a signed one holding -32768 comes back as 0x8000.
quint32 word(const QVector<quint16> &words, const ModbusRegister &r)
{
    return r.words() == 2 ? (quint32(words.at(r.address)) << 16) | words.at(r.address + 1) : words.at(r.address);
}

// Reads a single word of the input table as two's complement: 0xFF35 becomes -203. Not meant for
// two-word registers, whose low half it would ignore.
qint16 signedWord(const QVector<quint16> &words, const char *name)
{
    return qint16(words.at(registerNamed(QString::fromLatin1(name)).address));
}

// Builds a Modbus TCP frame, high byte first in each field. The length is taken from the caller
// and not computed, so that a test can send a wrong one; a correct length counts the unit byte
// plus the PDU, 6 for a five-byte read request.
QByteArray frame(quint16 transaction, quint16 protocol, quint16 length, quint8 unit, const QByteArray &pdu)
{
    QByteArray bytes;
    bytes.append(char(transaction >> 8)).append(char(transaction & 0xFF));
    bytes.append(char(protocol >> 8)).append(char(protocol & 0xFF));
    bytes.append(char(length >> 8)).append(char(length & 0xFF));
    bytes.append(char(unit)).append(pdu);
    return bytes;
}

}  // namespace

void TestAgentModbusMap::publishedFileIsTheServedTable()
{
    QFile file(QStringLiteral(ZARION_SOURCE_DIR "/docs/modbus-map.csv"));
    // Opened without text translation, so the comparison is byte for byte and a changed line
    // ending counts as a difference.
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray generated = ModbusRegisterMap::csv();
    if (file.readAll() != generated) {
        // The table is the source: a changed map is written out for the docs to take.
        QFile out(QStringLiteral("modbus-map.csv"));
        // The name is relative, so the file lands in the working directory of the test run and the
        // one in docs stays untouched.
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(generated) == generated.size());
        QFAIL(qPrintable(QStringLiteral("docs/modbus-map.csv differs from the served map; the map as served is in %1")
                             .arg(QFileInfo(out).absoluteFilePath())));
    }
}

void TestAgentModbusMap::everyRegisterNamesAPlantVariableOrOneOfTheMapsOwn()
{
    QSet<QString> names;
    LiveState state;
    // Filled with the largest number of blocks the map allows, so that the names of the highest
    // block registers are among the known ones.
    fillPlantState(state, ModbusRegisterMap::kMostBlocks);
    for (const PlantVariable &v : PlantVariables::ofLiveState(state))
        names.insert(v.name);
    for (const PlantVariable &v : PlantVariables::ofBackup(BackupResult()))
        names.insert(v.name);
    // Names the map defines for itself. A new register that matches no plant variable or settings
    // name has to be added here as well, or the test fails on it.
    const QSet<QString> own{"modbus.map_version", "data.quality", "data.age", "data.current", "alarm.bits",
                            "block.count", "test.last.capacity_25c", "test.last.start", "test.last.end",
                            "test.end_voltage"};
    for (const ModbusRegister &r : ModbusRegisterMap::registers()) {
        const bool known = names.contains(r.name) || own.contains(r.name) || PlantVariables::isSettingsName(r.name);
        QVERIFY2(known, qPrintable(r.name));
    }
}

void TestAgentModbusMap::registersNeitherOverlapNorLeaveTheirTables()
{
    // Keyed by table and address, because each table counts its addresses from zero and the same
    // number in both is no overlap. A two-word register claims both of its addresses.
    QSet<QPair<int, int>> taken;
    for (const ModbusRegister &r : ModbusRegisterMap::registers()) {
        const bool input = r.table == ModbusRegister::Table::InputRegister;
        const int size = input ? ModbusRegisterMap::inputRegisterCount() : ModbusRegisterMap::discreteInputCount();
        QVERIFY2(r.address + r.words() <= size, qPrintable(r.name));
        for (int i = 0; i < r.words(); ++i) {
            const QPair<int, int> place{int(r.table), r.address + i};
            QVERIFY2(!taken.contains(place), qPrintable(r.name));
            taken.insert(place);
        }
    }
    // Other tests read the version as word 0 without a lookup, and so can a client before it knows
    // the rest of the layout.
    QCOMPARE(registerNamed(QStringLiteral("modbus.map_version")).address, quint16(0));
}

void TestAgentModbusMap::currentSnapshotReadsItsValuesThroughTheScale()
{
    const PlantSnapshot s = snapshotOf(4, PlantSnapshot::Quality::Current);
    // The age comes from the second argument, in milliseconds. It is served in whole seconds with
    // the fraction cut off: 2500 reads as 2.
    const QVector<quint16> words = ModbusPlantImage::inputRegisters(&s, 2500);
    QCOMPARE(words.at(0), quint16(0x0100));
    QCOMPARE(word(words, registerNamed("data.quality")), 0u);
    QCOMPARE(word(words, registerNamed("data.age")), 2u);
    QCOMPARE(word(words, registerNamed("controller.serial")), 20231107u);
    // The raw value is the reading divided by the register's step: 53.52 in hundredths is 5352,
    // while the current of -20.3 in tenths is -203.
    QCOMPARE(word(words, registerNamed("battery.voltage")), 5352u);
    QCOMPARE(signedWord(words, "battery.current"), qint16(-203));
    QCOMPARE(signedWord(words, "battery.temperature"), qint16(-45));
    QCOMPARE(word(words, registerNamed("battery.mode")), 2u);
    QCOMPARE(word(words, registerNamed("alarm.bits")), (1u << 0) | (1u << 8));
    QCOMPARE(word(words, registerNamed("mains.failed")), 1u);
    QCOMPARE(word(words, registerNamed("battery.runtime")), 172807u);
    QCOMPARE(word(words, registerNamed("battery.charge")), 873u);
    QCOMPARE(word(words, registerNamed("block.count")), 4u);
    QCOMPARE(word(words, registerNamed("block.4.voltage")), 1303u);
    QCOMPARE(signedWord(words, "block.2.temperature"), qint16(245));
    // The snapshot has four blocks, so the registers of the fifth hold the not-available value:
    // all ones when unsigned, -32768 when signed.
    QCOMPARE(word(words, registerNamed("block.5.voltage")), 0xFFFFu);
    QCOMPARE(signedWord(words, "block.5.temperature"), qint16(-32768));
    // 93.46 in tenths is 934.6, which is rounded to 935 and not cut off.
    QCOMPARE(word(words, registerNamed("test.last.capacity_25c")), 935u);
    QCOMPARE(word(words, registerNamed("test.last.start")), 1690000000u);
    // The snapshot holds only the start and the duration; the end is worked out from them, 2.5
    // hours being 9000 seconds.
    QCOMPARE(word(words, registerNamed("test.last.end")), 1690000000u + 9000u);
    QCOMPARE(word(words, registerNamed("test.end_voltage")), 4560u);
    // Discrete inputs come as one element per bit, each 0 or 1, and are not packed into bytes at
    // this stage.
    const QVector<quint16> bits = ModbusPlantImage::discreteInputs(&s);
    QCOMPARE(bits.at(registerNamed("data.current", ModbusRegister::Table::DiscreteInput).address), quint16(1));
    QCOMPARE(bits.at(registerNamed("contactor.closed", ModbusRegister::Table::DiscreteInput).address), quint16(1));
    QCOMPARE(bits.at(registerNamed("alarm.mains", ModbusRegister::Table::DiscreteInput).address), quint16(1));
    QCOMPARE(bits.at(registerNamed("alarm.charge", ModbusRegister::Table::DiscreteInput).address), quint16(0));
}

void TestAgentModbusMap::valuesNotCurrentReadNotAvailable_data()
{
    // The quality travels as an int and is cast back in the test, so the enum need not be known to
    // Qt's meta-type system.
    QTest::addColumn<int>("quality");
    QTest::newRow("stale") << int(PlantSnapshot::Quality::Stale);
    QTest::newRow("link down") << int(PlantSnapshot::Quality::LinkDown);
}

void TestAgentModbusMap::valuesNotCurrentReadNotAvailable()
{
    QFETCH(int, quality);
    const PlantSnapshot s = snapshotOf(4, PlantSnapshot::Quality(quality));
    const QVector<quint16> words = ModbusPlantImage::inputRegisters(&s, 90500);
    // The enum's number is itself the register value, so reordering the enumerators would change
    // what clients read.
    QCOMPARE(word(words, registerNamed("data.quality")), quint32(quality));
    // 90500 ms is passed while the snapshot's own ageMs is still 2500, which shows that the
    // argument is the one used.
    QCOMPARE(word(words, registerNamed("data.age")), 90u);
    // What stays true without the link: who the controller is and its archive's last test.
    QCOMPARE(word(words, registerNamed("controller.serial")), 20231107u);
    QCOMPARE(word(words, registerNamed("test.last.capacity_25c")), 935u);
    for (const char *name : {"battery.voltage", "battery.current", "battery.temperature", "battery.mode",
                             "mains.failed", "alarm.bits", "battery.runtime", "battery.charge", "block.count",
                             "block.1.voltage", "block.1.temperature", "test.status"}) {
        const ModbusRegister &r = registerNamed(QString::fromLatin1(name));
        QVERIFY2(word(words, r) == r.notAvailable(), name);
    }
    const QVector<quint16> bits = ModbusPlantImage::discreteInputs(&s);
    // A bit has no spare value to mean not available, so all of them read 0. A client has to look
    // at data.current to tell an alarm that is off from one that is unknown.
    QCOMPARE(bits, QVector<quint16>(bits.size(), 0));
}

void TestAgentModbusMap::unitNeverHeardOfReadsLinkDown()
{
    // A null snapshot and an age of -1 stand for a plant with no data at all. The version is still
    // served, and the unknown age reads 0xFFFF.
    const QVector<quint16> words = ModbusPlantImage::inputRegisters(nullptr, -1);
    QCOMPARE(words.at(0), quint16(0x0100));
    QCOMPARE(word(words, registerNamed("data.quality")), 2u);
    QCOMPARE(word(words, registerNamed("data.age")), 0xFFFFu);
    QCOMPARE(word(words, registerNamed("controller.serial")), 0xFFFFFFFFu);
}

void TestAgentModbusMap::rawValueFitsItsRegisterOrIsNotAvailable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<quint32>("raw");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("negative current two's complement") << "battery.current" << -20.3 << 0xFF35u;
    // The lowest signed value that can be served is -32767, because 0x8000 is kept for not
    // available. So -3276.7 passes and -3276.8 in the next row does not.
    QTest::newRow("signed at its least") << "battery.current" << -3276.7 << 0x8001u;
    QTest::newRow("signed below its least") << "battery.current" << -3276.8 << 0x8000u;
    QTest::newRow("unsigned negative") << "battery.voltage" << -0.5 << 0xFFFFu;
    // 655.34 gives 65534, the largest unsigned value; 655.35 would give 65535, which is the
    // not-available mark itself.
    QTest::newRow("unsigned at its most") << "battery.voltage" << 655.34 << 0xFFFEu;
    QTest::newRow("unsigned above") << "battery.voltage" << 655.35 << 0xFFFFu;
    QTest::newRow("not a number") << "battery.voltage" << nan << 0xFFFFu;
    QTest::newRow("thirty-two bits") << "battery.runtime" << 100000.0 << 100000u;
    QTest::newRow("thirty-two bits negative") << "battery.runtime" << -1.0 << 0xFFFFFFFFu;
    QTest::newRow("rounded to the scale") << "battery.charge" << 87.36 << 874u;
}

void TestAgentModbusMap::rawValueFitsItsRegisterOrIsNotAvailable()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(quint32, raw);
    // raw() returns 32 bits even for a one-word register, and a negative value keeps its upper
    // half clear: -203 is 0xFF35, not 0xFFFFFF35.
    QCOMPARE(ModbusPlantImage::raw(registerNamed(name), value), raw);
}

void TestAgentModbusMap::requestsAreAnsweredOrRefusedAsModbusAsks_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // A unit whose plant has not been heard of: version 1.0, quality 2, data not current.
    QTest::newRow("input registers") << QByteArray("0400000002") << QByteArray("0404010000" "02");
    QTest::newRow("discrete input") << QByteArray("0200000001") << QByteArray("020100");
    // Address 0x163 is 355, the last of 356 input registers. The reply carries two bytes, 0x8000,
    // the not-available value of a signed register; one address further gets exception 2.
    QTest::newRow("the last register, a signed one") << QByteArray("0401630001") << QByteArray("04028000");
    QTest::newRow("past the last register") << QByteArray("0401640001") << QByteArray("8402");
    // Two bits from address 15 reach address 16, and the read is refused as a whole rather than
    // shortened.
    QTest::newRow("past the last bit") << QByteArray("02000f0002") << QByteArray("8202");
    QTest::newRow("no registers") << QByteArray("0400000000") << QByteArray("8403");
    // 0x7e is 126. That many registers from address 0 would fit inside the table, so it is the
    // limit on one read that refuses it, with exception 3 and not 2.
    QTest::newRow("more than 125 registers") << QByteArray("040000007e") << QByteArray("8403");
    QTest::newRow("a read cut short") << QByteArray("04000000") << QByteArray("8403");
    // Functions other than the two reads get exception 1, and the reply repeats the function code
    // with its top bit set: 06 becomes 86.
    QTest::newRow("register written") << QByteArray("0600000007") << QByteArray("8601");
    QTest::newRow("registers written") << QByteArray("1000000001020007") << QByteArray("9001");
    QTest::newRow("coil written") << QByteArray("050000ff00") << QByteArray("8501");
    QTest::newRow("holding registers read") << QByteArray("0300000001") << QByteArray("8301");
    QTest::newRow("coils read") << QByteArray("0100000001") << QByteArray("8101");
    QTest::newRow("device identification") << QByteArray("2b0e0100") << QByteArray("ab01");
    // The top bit is already set in this function code, so it comes back unchanged as 84.
    QTest::newRow("an exception's code") << QByteArray("8400000001") << QByteArray("8401");
}

void TestAgentModbusMap::requestsAreAnsweredOrRefusedAsModbusAsks()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    ModbusUnit unit;
    // toHex() writes lower-case digits, so the expected replies in the table must be lower case
    // too.
    QCOMPARE(unit.answer(QByteArray::fromHex(request)).toHex(), reply);
}

void TestAgentModbusMap::framesAreTakenWholeOneByOne()
{
    const QByteArray read = QByteArray::fromHex("04000a0002");
    QByteArray buffer = frame(7, 0, 6, 3, read) + frame(8, 0, 6, 4, read);
    // Takes the final 0x02 off the second frame, leaving one whole frame followed by one that is a
    // byte short.
    buffer.chop(1);
    ModbusAdu adu;
    QCOMPARE(ModbusAdu::take(&buffer, &adu), ModbusAdu::Take::Complete);
    QCOMPARE(adu.transaction, quint16(7));
    QCOMPARE(adu.unit, quint8(3));
    QCOMPARE(adu.pdu, read);
    // An incomplete frame must stay in the buffer untouched, or the byte appended next could not
    // complete it.
    QCOMPARE(ModbusAdu::take(&buffer, &adu), ModbusAdu::Take::Incomplete);
    buffer.append(char(0x02));
    QCOMPARE(ModbusAdu::take(&buffer, &adu), ModbusAdu::Take::Complete);
    QCOMPARE(adu.unit, quint8(4));
    QVERIFY(buffer.isEmpty());
    // Writing the parsed frame out again must give the same bytes, header included.
    QCOMPARE(adu.bytes(), frame(8, 0, 6, 4, read));
}

void TestAgentModbusMap::streamThatIsNotModbusIsBroken_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The protocol field must be 0 for Modbus; it is the only thing wrong with this frame.
    QTest::newRow("another protocol") << frame(1, 1, 6, 1, QByteArray::fromHex("0400000001"));
    // A length of 1 covers the unit byte alone and leaves no room for a function code.
    QTest::newRow("length without a function code") << frame(1, 0, 1, 1, QByteArray());
    // A length of 255 leaves 254 bytes after the unit, one more than the 253 a Modbus PDU may
    // have.
    QTest::newRow("length of no PDU") << frame(1, 0, 255, 1, QByteArray(254, '\0'));
    // The third and fourth characters, T and a space, fall where the protocol number belongs and
    // make it 0x5420 instead of 0.
    QTest::newRow("HTTP") << QByteArray("GET / HTTP/1.1\r\n\r\n");
}

void TestAgentModbusMap::streamThatIsNotModbusIsBroken()
{
    QFETCH(QByteArray, bytes);
    ModbusAdu adu;
    // Broken differs from Incomplete in that more bytes cannot mend the stream, so a caller has no
    // reason to wait for them.
    QCOMPARE(ModbusAdu::take(&bytes, &adu), ModbusAdu::Take::Broken);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAgentModbusMap)
#include "tst_agentmodbusmap.moc"
