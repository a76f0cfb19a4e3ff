/*
 * Builds the register map and gives it out as a list, as table sizes and as CSV text.
 * inputRegisters() and discreteInputs() write the entries, and registers() joins them on its first
 * call and keeps the result. The CSV and ModbusPlantImage both walk that list, so a new entry
 * appears in the text and in the served registers alike. Its name must be one
 * ModbusPlantImage::value() can resolve, or the register stays at its "not available" value.
 */
#include "agent/modbus/modbusregistermap.h"

#include <QString>

namespace {

using Table = ModbusRegister::Table;
using Kind = ModbusRegister::Kind;

ModbusRegister entry(Table table, int address, const QString &name, const char *unit, double scale, Kind kind)
{
    ModbusRegister r;
    r.table = table;
    r.address = quint16(address);
    r.name = name;
    // Units hold Cyrillic letters and the degree sign, hence UTF-8; the names are plain Latin.
    r.unit = QString::fromUtf8(unit);
    r.scale = scale;
    r.kind = kind;
    return r;
}

ModbusRegister input(int address, const char *name, const char *unit, double scale, Kind kind)
{
    return entry(Table::InputRegister, address, QString::fromLatin1(name), unit, scale, kind);
}

ModbusRegister bit(int address, const char *name)
{
    return entry(Table::DiscreteInput, address, QString::fromLatin1(name), "", 1.0, Kind::Bit);
}

// The twelve alarm flags in the order of the live state's flags: bit i of alarm.bits and
// discrete input 4 + i.
const char *const kAlarmNames[] = {"alarm.controller", "alarm.virma", "alarm.discharge", "alarm.charge",
                                   "alarm.fast_charge", "alarm.battery_overheat", "alarm.battery_disconnected",
                                   "alarm.vbv", "alarm.mains", "alarm.temperature_sensor", "alarm.upkb",
                                   "alarm.block"};

QVector<ModbusRegister> inputRegisters()
{
    // Addresses are set by hand, and an Unsigned32 entry takes two: controller.serial at 3 also
    // fills 4, so the next entry is at 5. An overlap would let one register overwrite another's
    // word.
    QVector<ModbusRegister> map{
        input(0, "modbus.map_version", "", 1, Kind::Unsigned16),
        input(1, "data.quality", "", 1, Kind::Unsigned16),
        input(2, "data.age", "с", 1, Kind::Unsigned16),
        input(3, "controller.serial", "", 1, Kind::Unsigned32),
        input(5, "battery.voltage", "В", 0.01, Kind::Unsigned16),
        input(6, "battery.current", "А", 0.1, Kind::Signed16),
        input(7, "battery.temperature", "°C", 0.1, Kind::Signed16),
        input(8, "battery.mode", "", 1, Kind::Unsigned16),
        input(9, "mains.failed", "", 1, Kind::Unsigned16),
        input(10, "alarm.bits", "", 1, Kind::Unsigned16),
        input(11, "battery.runtime", "с", 1, Kind::Unsigned32),
        input(13, "battery.charge", "%", 0.1, Kind::Unsigned16),
        input(14, "block.count", "", 1, Kind::Unsigned16),
        input(15, "test.last.capacity_25c", "Ач", 0.1, Kind::Unsigned16),
        input(16, "test.last.start", "с", 1, Kind::Unsigned32),
        input(18, "test.last.end", "с", 1, Kind::Unsigned32),
        input(20, "test.end_voltage", "В", 0.01, Kind::Unsigned16),
        input(21, "test.status", "", 1, Kind::Unsigned16),
    };
    for (int i = 0; i < ModbusRegisterMap::kMostBlocks; ++i) {
        // Block 1 has addresses 100 and 101, block 128 has 354 and 355. Names count from 1, the
        // index from 0.
        const int address = ModbusRegisterMap::kFirstBlockAddress + 2 * i;
        const QString block = QStringLiteral("block.%1.").arg(i + 1);
        map << entry(Table::InputRegister, address, block + QStringLiteral("voltage"), "В", 0.01, Kind::Unsigned16)
            << entry(Table::InputRegister, address + 1, block + QStringLiteral("temperature"), "°C", 0.1,
                     Kind::Signed16);
    }
    return map;
}

QVector<ModbusRegister> discreteInputs()
{
    QVector<ModbusRegister> map{bit(0, "data.current"), bit(1, "mains.failed"), bit(2, "test.running"),
                                bit(3, "contactor.closed")};
    // The count comes from the array, so twelve names take addresses 4 to 15. Their order must
    // stay that of the state's alarm flags.
    for (int i = 0; i < int(sizeof kAlarmNames / sizeof *kAlarmNames); ++i)
        map << bit(4 + i, kAlarmNames[i]);
    return map;
}

QString typeName(const ModbusRegister &r)
{
    return r.table == Table::DiscreteInput ? QStringLiteral("discrete_input") : QStringLiteral("input_register");
}

QString signedness(const ModbusRegister &r)
{
    return r.isSigned() ? QStringLiteral("signed") : QStringLiteral("unsigned");
}

QString notAvailableText(const ModbusRegister &r)
{
    if (r.kind == Kind::Bit)
        return QString();
    // Four hex digits a word, padded with zeros. toUpper() raises the prefix's x as well, so it is
    // put back.
    return QStringLiteral("0x%1").arg(r.notAvailable(), r.words() * 4, 16, QLatin1Char('0')).toUpper().replace(
        QLatin1String("0X"), QLatin1String("0x"));
}

}  // namespace

const QVector<ModbusRegister> &ModbusRegisterMap::registers()
{
    // Built once, and the initialization of a local static is thread-safe; callers may keep the
    // reference.
    static const QVector<ModbusRegister> all = inputRegisters() + discreteInputs();
    return all;
}

int ModbusRegisterMap::inputRegisterCount()
{
    // 100 + 2 * 128 = 356, so addresses 0 to 355, with the unused ones before the blocks counted
    // too.
    return kFirstBlockAddress + 2 * kMostBlocks;
}

int ModbusRegisterMap::discreteInputCount()
{
    // The size equals the address range only while the bits run from 0 without a gap;
    // ModbusPlantImage uses it to size the array it indexes by address.
    return discreteInputs().size();
}

QByteArray ModbusRegisterMap::csv()
{
    QString text = QStringLiteral("address,type,name,unit,scale,signedness,registers,not_available\n");
    for (const ModbusRegister &r : registers()) {
        // Fields are written without quotes, so a name or unit must not contain a comma. The unit
        // "%" does no harm: later arg() calls replace only a percent sign followed by a number.
        text += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8\n")
                    .arg(r.address)
                    .arg(typeName(r), r.name, r.unit)
                    .arg(r.scale, 0, 'g', 6)
                    .arg(signedness(r))
                    .arg(r.words())
                    .arg(notAvailableText(r));
    }
    return text.toUtf8();
}
