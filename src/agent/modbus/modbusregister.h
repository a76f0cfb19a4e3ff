#pragma once

#include <QString>
#include <QtGlobal>

// One published register of the Modbus map: where SCADA finds it, how many words it
// takes and how its raw integer turns into the value of the plant's variable named so.
struct ModbusRegister
{
    enum class Table { InputRegister, DiscreteInput };
    // Sixteen bits unsigned or signed, thirty-two bits unsigned (high word first), a bit.
    enum class Kind { Unsigned16, Signed16, Unsigned32, Bit };

    Table table = Table::InputRegister;
    quint16 address = 0;
    // The plant's variable (battery.voltage, block.3.temperature, ...), or one of the
    // map's own (modbus.map_version, data.quality, ...).
    QString name;
    QString unit;
    // The value is the raw integer times this.
    double scale = 1.0;
    Kind kind = Kind::Unsigned16;

    int words() const { return kind == Kind::Unsigned32 ? 2 : 1; }
    bool isSigned() const { return kind == Kind::Signed16; }
    // The raw value that says "not available": 0xFFFF, 0x8000 or 0xFFFFFFFF; 0 for a bit.
    quint32 notAvailable() const;
};
