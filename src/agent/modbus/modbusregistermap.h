#pragma once

#include "agent/modbus/modbusregister.h"

#include <QByteArray>
#include <QVector>

// The published register map of the agent's Modbus server, one table for the server and
// for docs/modbus-map.csv. Within a major version registers are only added (a new
// minor version); a moved or removed register is a new major version.
class ModbusRegisterMap
{
public:
    static constexpr int kMajorVersion = 1;
    static constexpr int kMinorVersion = 0;
    // Each block's voltage and temperature from this address on, two registers a block.
    static constexpr quint16 kFirstBlockAddress = 100;
    static constexpr int kMostBlocks = 128;

    // Every register, input registers by address and then discrete inputs by address.
    static const QVector<ModbusRegister> &registers();
    // The number of addresses each table answers for, from 0 on.
    static int inputRegisterCount();
    static int discreteInputCount();
    // The map as docs/modbus-map.csv has it.
    static QByteArray csv();
};
