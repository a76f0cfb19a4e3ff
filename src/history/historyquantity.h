#pragma once

#include <QString>

// A quantity the minute records keep, by the name the command line and the CSV use:
// battery_voltage, battery_current, battery_temperature, block_N_voltage,
// block_N_temperature (N from 1).
class HistoryQuantity
{
public:
    enum class Kind { Invalid, BatteryVoltage, BatteryCurrent, BatteryTemperature, BlockVoltage, BlockTemperature };

    HistoryQuantity() = default;
    HistoryQuantity(Kind kind, int block = 0) : m_kind(kind), m_block(block) {}

    // An invalid quantity for a name that is none of the above.
    static HistoryQuantity fromName(const QString &name);

    bool isValid() const { return m_kind != Kind::Invalid; }
    Kind kind() const { return m_kind; }
    // The block's number from 1; 0 for the battery's quantities.
    int block() const { return m_block; }
    QString name() const;
    // The unit, in Russian, as the monitor shows it.
    QString unit() const;
    // The stored integer per unit.
    double scale() const;

    // SQL expressions of the stored minimum, mean and maximum over a row of "minutes".
    QString minimumSql() const;
    QString meanSql() const;
    QString maximumSql() const;

private:
    Kind m_kind = Kind::Invalid;
    int m_block = 0;
};
