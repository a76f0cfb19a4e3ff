#pragma once

#include "agent/modbus/modbusregister.h"
#include "agent/plantsnapshot.h"

#include <QVector>
#include <QtGlobal>

#include <optional>

// One plant's snapshot in the words and bits of the register map. Values of the live
// state are given only while the data are current; otherwise, and where a value is
// unknown or does not fit, the register holds its "not available" value, so that SCADA
// never takes old or made-up values for current ones.
class ModbusPlantImage
{
public:
    // snapshot may be null: a unit whose plant has not been heard of yet (link down).
    // ageMs is the data's age now, -1 when there never were any.
    static QVector<quint16> inputRegisters(const PlantSnapshot *snapshot, qint64 ageMs);
    static QVector<quint16> discreteInputs(const PlantSnapshot *snapshot);

    // The register's value in its unit, before scaling; empty when not available.
    static std::optional<double> value(const ModbusRegister &r, const PlantSnapshot *snapshot, qint64 ageMs);
    // The raw integer the value is written as: scaled, rounded, and the register's
    // "not available" value when it is out of the register's range.
    static quint32 raw(const ModbusRegister &r, std::optional<double> value);
};
