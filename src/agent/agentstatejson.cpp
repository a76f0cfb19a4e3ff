/*
 * Turns one LiveState into the JSON object the agent publishes as its state. agentStateJson reads
 * the display values, passes the measurements that arrive as text through measured, and nests the
 * blocks as an array and the alarms as an object. A measurement or time that is missing or
 * unreadable keeps its key with null, so a subscriber finds the same keys each time.
 */
#include "agent/agentstatejson.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QTime>

namespace {

// Entry i names flag i of AlarmFlags, so the order must follow that type. agentAlarmKey checks its
// index against the size of AlarmFlags, not of this array, so a new flag needs its name here too.
const char *const kAlarmKeys[] = {"controller", "virma", "discharge", "charge", "fast_charge",
                                  "battery_overheat", "battery_disconnected", "vbv", "mains",
                                  "temperature_sensor", "upkb", "block"};

// The controller writes its measurements as text; a subscriber gets the number, or null.
QJsonValue measured(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QJsonArray blocksJson(const QVector<UpkbValues> &upkbs)
{
    QJsonArray blocks;
    for (const UpkbValues &upkb : upkbs) {
        QJsonObject block;
        block.insert(QStringLiteral("voltage_v"), measured(upkb.voltage));
        block.insert(QStringLiteral("temperature_c"), measured(upkb.temperature));
        block.insert(QStringLiteral("state"), upkb.state);
        blocks.append(block);
    }
    return blocks;
}

QJsonObject alarmsJson(const AlarmFlags &flags)
{
    QJsonObject alarms;
    for (std::size_t i = 0; i < flags.size(); ++i)
        alarms.insert(QString::fromLatin1(agentAlarmKey(i)), flags[i]);
    return alarms;
}

}  // namespace

const char *agentAlarmKey(std::size_t index)
{
    return index < std::tuple_size<AlarmFlags>::value ? kAlarmKeys[index] : "";
}

QJsonObject agentStateJson(const LiveState &state)
{
    const DisplayValues &v = state.values;
    QJsonObject json;
    // toOffsetFromUtc makes the text carry its offset, as in T12:00:00+03:00; a local QDateTime
    // written with Qt::ISODate has none.
    json.insert(QStringLiteral("controller_time"),
                state.dateTime.isValid() ? QJsonValue(state.dateTime.toOffsetFromUtc(state.dateTime.offsetFromUtc()).toString(Qt::ISODate))
                                         : QJsonValue());
    json.insert(QStringLiteral("controller_time_unix"),
                state.dateTime.isValid() ? QJsonValue(state.dateTime.toSecsSinceEpoch()) : QJsonValue());
    json.insert(QStringLiteral("mains_failed"), v.mains);
    json.insert(QStringLiteral("battery_voltage_v"), measured(v.voltage));
    json.insert(QStringLiteral("battery_current_a"), measured(v.current));
    json.insert(QStringLiteral("battery_capacity_ah"), measured(v.capacity));
    json.insert(QStringLiteral("battery_mode"), v.mode);
    json.insert(QStringLiteral("test_status"), v.status);
    // Seconds since midnight: a duration of 01:30:00 gives 5400.
    json.insert(QStringLiteral("test_duration_s"), v.duration.isValid() ? QJsonValue(QTime(0, 0).secsTo(v.duration)) : QJsonValue());
    json.insert(QStringLiteral("contactor_closed"), v.contactor);
    json.insert(QStringLiteral("close_key"), v.closeKey);
    json.insert(QStringLiteral("vbv_current_a"), measured(v.vbvCurrent));
    json.insert(QStringLiteral("vbv_state"), v.vbvState);
    json.insert(QStringLiteral("battery_temperature_c"), measured(v.batteryTemperature));
    json.insert(QStringLiteral("blocks"), blocksJson(v.upkbs));
    json.insert(QStringLiteral("alarms"), alarmsJson(state.alarms));
    return json;
}
