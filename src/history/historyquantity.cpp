/*
 * Ties a quantity's public name to its unit, its scale and the SQL that reads it from a minute
 * row. fromName() parses a name into a kind and a block number, and the name, unit, scale and SQL
 * methods switch on that kind. An invalid quantity gives an empty name and unit, a scale of 1 and
 * NULL as its SQL.
 */
#include "history/historyquantity.h"

#include "history/minuterecord.h"

#include <QRegularExpression>

HistoryQuantity HistoryQuantity::fromName(const QString &name)
{
    if (name == QLatin1String("battery_voltage"))
        return HistoryQuantity(Kind::BatteryVoltage);
    if (name == QLatin1String("battery_current"))
        return HistoryQuantity(Kind::BatteryCurrent);
    if (name == QLatin1String("battery_temperature"))
        return HistoryQuantity(Kind::BatteryTemperature);
    // Block numbers run from 1 to 999 without leading zeros: "block_12_voltage" matches,
    // "block_0_voltage", "block_01_voltage" and "block_1000_voltage" do not. Three digits at most
    // also keep toInt() from overflowing.
    static const QRegularExpression block(QStringLiteral("^block_([1-9][0-9]{0,2})_(voltage|temperature)$"));
    const QRegularExpressionMatch match = block.match(name);
    if (!match.hasMatch())
        return HistoryQuantity();
    const Kind kind = match.captured(2) == QLatin1String("voltage") ? Kind::BlockVoltage : Kind::BlockTemperature;
    return HistoryQuantity(kind, match.captured(1).toInt());
}

// Writes the form that fromName() reads, so a valid name survives the round trip.
QString HistoryQuantity::name() const
{
    switch (m_kind) {
    case Kind::BatteryVoltage: return QStringLiteral("battery_voltage");
    case Kind::BatteryCurrent: return QStringLiteral("battery_current");
    case Kind::BatteryTemperature: return QStringLiteral("battery_temperature");
    case Kind::BlockVoltage: return QStringLiteral("block_%1_voltage").arg(m_block);
    case Kind::BlockTemperature: return QStringLiteral("block_%1_temperature").arg(m_block);
    case Kind::Invalid: break;
    }
    return QString();
}

QString HistoryQuantity::unit() const
{
    switch (m_kind) {
    case Kind::BatteryVoltage:
    case Kind::BlockVoltage: return QStringLiteral("В");
    case Kind::BatteryCurrent: return QStringLiteral("А");
    case Kind::BatteryTemperature:
    case Kind::BlockTemperature: return QStringLiteral("°C");
    case Kind::Invalid: break;
    }
    return QString();
}

double HistoryQuantity::scale() const
{
    switch (m_kind) {
    case Kind::BatteryVoltage: return HistoryScale::kVoltage;
    case Kind::BatteryCurrent: return HistoryScale::kCurrent;
    case Kind::BlockVoltage: return HistoryScale::kBlockVoltage;
    case Kind::BatteryTemperature:
    case Kind::BlockTemperature: return HistoryScale::kTemperature;
    case Kind::Invalid: break;
    }
    // Not zero, so dividing a stored value by it stays defined.
    return 1.0;
}

QString HistoryQuantity::minimumSql() const
{
    switch (m_kind) {
    case Kind::BatteryVoltage: return QStringLiteral("v_min");
    case Kind::BatteryCurrent: return QStringLiteral("i_min");
    // Temperatures and block values take the mean here and in maximumSql(), so all three figures
    // of such a row are equal.
    default: return meanSql();
    }
}

QString HistoryQuantity::meanSql() const
{
    switch (m_kind) {
    case Kind::BatteryVoltage: return QStringLiteral("v_mean");
    case Kind::BatteryCurrent: return QStringLiteral("i_mean");
    case Kind::BatteryTemperature: return QStringLiteral("t_mean");
    // Names count blocks from 1, block_value() from 0: block 12 asks for index 11. The last
    // argument picks voltage (0) or temperature (1).
    case Kind::BlockVoltage: return QStringLiteral("block_value(blocks, %1, 0)").arg(m_block - 1);
    case Kind::BlockTemperature: return QStringLiteral("block_value(blocks, %1, 1)").arg(m_block - 1);
    case Kind::Invalid: break;
    }
    return QStringLiteral("NULL");
}

QString HistoryQuantity::maximumSql() const
{
    switch (m_kind) {
    case Kind::BatteryVoltage: return QStringLiteral("v_max");
    case Kind::BatteryCurrent: return QStringLiteral("i_max");
    default: return meanSql();
    }
}
