#pragma once

#include <QString>

#include <optional>

// The rated capacities the operator entered, kept in the program's settings per
// controller serial number, and the serial number of the controller seen last.
class RatedCapacityStore
{
public:
    std::optional<double> capacity(const QString &serial) const;
    void setCapacity(const QString &serial, double capacityAh);

    QString lastSerial() const;
    void setLastSerial(const QString &serial);

private:
    static QString capacityKey(const QString &serial);
};
