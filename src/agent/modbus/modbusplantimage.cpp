/*
 * Turns a plant snapshot into the served words and bits, in two steps for each register of the
 * map. value() finds a number by the register's name: the map's own names first, then the serial,
 * the archive's test and the end voltage, which do not need current data, and last the live state,
 * which does. raw() scales that number into the register's integer. inputRegisters() and
 * discreteInputs() take the map through both steps and place the results by address; nothing is
 * kept between calls.
 */
#include "agent/modbus/modbusplantimage.h"

#include "agent/modbus/modbusregistermap.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// The data's age saturates below the "not available" value: older than that is old enough.
constexpr double kOldestAge = 0xFFFE;

// A bool counts as 1 or 0, so a flag can fill a register as well as a discrete input; text or null
// gives no value.
std::optional<double> number(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isDouble())
        return value.toDouble();
    return std::nullopt;
}

// Flag i sets bit i: flags 0 and 3 alone give 1 + 8 = 9.
std::optional<double> alarmBits(const LiveState &state)
{
    quint32 bits = 0;
    for (std::size_t i = 0; i < state.alarms.size(); ++i) {
        if (state.alarms[i])
            bits |= 1u << i;
    }
    return double(bits);
}

// A value of the live state: only while the data are current.
std::optional<double> liveValue(const QString &name, const PlantSnapshot &snapshot)
{
    if (!snapshot.isCurrent() || !snapshot.state)
        return std::nullopt;
    if (name == QLatin1String("alarm.bits"))
        return alarmBits(*snapshot.state);
    if (name == QLatin1String("block.count"))
        return double(snapshot.state->values.upkbs.size());
    const PlantVariable *variable = snapshot.variable(name);
    return variable ? number(variable->value) : std::nullopt;
}

// The newest completed test of the archive stays true while the link is down.
std::optional<double> lastTestValue(const QString &name, const PlantSnapshot &snapshot)
{
    if (!snapshot.lastTest)
        return std::nullopt;
    const TestHealth &test = *snapshot.lastTest;
    // Answered before the start is checked, so a test with no valid start still shows its
    // capacity.
    if (name == QLatin1String("test.last.capacity_25c"))
        return test.capacity25Ah;
    if (!test.begin.isValid())
        return std::nullopt;
    const double start = double(test.begin.toSecsSinceEpoch());
    if (name == QLatin1String("test.last.start"))
        return start;
    // A test of 1.5 hours ends 5400 seconds after its start; without a duration the end stays
    // unknown.
    if (name == QLatin1String("test.last.end") && test.durationHours)
        return start + std::round(*test.durationHours * 3600.0);
    return std::nullopt;
}

std::optional<double> snapshotValue(const QString &name, const PlantSnapshot &snapshot)
{
    if (name == QLatin1String("controller.serial")) {
        bool ok = false;
        const uint serial = snapshot.serial.toUInt(&ok);
        return ok ? std::optional<double>(serial) : std::nullopt;
    }
    if (name.startsWith(QLatin1String("test.last.")))
        return lastTestValue(name, snapshot);
    if (name == QLatin1String("test.end_voltage"))
        return snapshot.testEndVoltage;
    return liveValue(name, snapshot);
}

}  // namespace

std::optional<double> ModbusPlantImage::value(const ModbusRegister &r, const PlantSnapshot *snapshot, qint64 ageMs)
{
    // Major version in the high byte, minor in the low: 1.0 reads as 256.
    if (r.name == QLatin1String("modbus.map_version"))
        return double(ModbusRegisterMap::kMajorVersion * 256 + ModbusRegisterMap::kMinorVersion);
    if (r.name == QLatin1String("data.quality"))
        return double(snapshot ? int(snapshot->quality) : int(PlantSnapshot::Quality::LinkDown));
    if (r.name == QLatin1String("data.current"))
        return snapshot && snapshot->isCurrent() ? 1.0 : 0.0;
    // Whole seconds, rounded down: 1999 ms gives 1. The cap keeps a very old age from reading as
    // 0xFFFF, "not available".
    if (r.name == QLatin1String("data.age"))
        return ageMs < 0 ? std::nullopt : std::optional<double>(std::min(kOldestAge, std::floor(ageMs / 1000.0)));
    return snapshot ? snapshotValue(r.name, *snapshot) : std::nullopt;
}

quint32 ModbusPlantImage::raw(const ModbusRegister &r, std::optional<double> value)
{
    // A bit has no spare value, so an unknown one reads the same as false.
    if (r.kind == ModbusRegister::Kind::Bit)
        return value && *value != 0.0 ? 1 : 0;
    if (!value || !std::isfinite(*value))
        return r.notAvailable();
    // Rounded because the division may land just beside the whole number: 12.34 at scale 0.01 is
    // to give 1234. The range checks below come before the casts, since converting a double that
    // does not fit is undefined.
    const double scaled = std::round(*value / r.scale);
    switch (r.kind) {
    case ModbusRegister::Kind::Unsigned16:
        return scaled >= 0 && scaled <= 0xFFFE ? quint32(scaled) : r.notAvailable();
    case ModbusRegister::Kind::Signed16:
        // -32768 is left out because its bits, 0x8000, mean "not available". The cast through
        // quint16 stops the sign from spreading into the upper half: -50 becomes 0xFFCE.
        return scaled >= -32767 && scaled <= 32767 ? quint32(quint16(qint16(scaled))) : r.notAvailable();
    case ModbusRegister::Kind::Unsigned32:
        return scaled >= 0 && scaled <= 4294967294.0 ? quint32(scaled) : r.notAvailable();
    case ModbusRegister::Kind::Bit: break;
    }
    return r.notAvailable();
}

QVector<quint16> ModbusPlantImage::inputRegisters(const PlantSnapshot *snapshot, qint64 ageMs)
{
    // Addresses kept for later registers of this major version read as "not available".
    QVector<quint16> words(ModbusRegisterMap::inputRegisterCount(), 0xFFFF);
    for (const ModbusRegister &r : ModbusRegisterMap::registers()) {
        if (r.table != ModbusRegister::Table::InputRegister)
            continue;
        const quint32 raw = ModbusPlantImage::raw(r, value(r, snapshot, ageMs));
        if (r.words() == 2) {
            // High word first: 100000 is 0x000186A0 and goes out as 0x0001, then 0x86A0.
            words[r.address] = quint16(raw >> 16);
            words[r.address + 1] = quint16(raw & 0xFFFF);
        } else {
            words[r.address] = quint16(raw);
        }
    }
    return words;
}

QVector<quint16> ModbusPlantImage::discreteInputs(const PlantSnapshot *snapshot)
{
    QVector<quint16> bits(ModbusRegisterMap::discreteInputCount(), 0);
    for (const ModbusRegister &r : ModbusRegisterMap::registers()) {
        if (r.table == ModbusRegister::Table::DiscreteInput)
            bits[r.address] = quint16(raw(r, value(r, snapshot, -1)));
    }
    return bits;
}
