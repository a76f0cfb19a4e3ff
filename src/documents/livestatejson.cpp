#include "documents/livestatejson.h"

#include "documents/alarmtexts.h"
#include "documents/shematexts.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

const char *const kAlarmKeys[] = {"controller",  "virma",           "discharge",
                                  "charge",      "fast_charge",     "battery_overheat",
                                  "battery_disconnected", "vbv",    "mains",
                                  "temperature_sensor",   "upkb",   "block"};

// The controller writes its measurements as text; a script gets the number, or null
// when the text is not one.
QJsonValue measured(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// A code the controller does not define has no text: null rather than an empty string.
QJsonValue textOrNull(const QString &text)
{
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue clockTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QJsonValue(QJsonValue::Null);
    return dateTime.toOffsetFromUtc(dateTime.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonValue durationSeconds(const QTime &duration)
{
    if (!duration.isValid())
        return QJsonValue(QJsonValue::Null);
    return QTime(0, 0).secsTo(duration);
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
        alarms.insert(QString::fromLatin1(alarmJsonKey(i)), flags[i]);
    return alarms;
}

} // namespace

const char *alarmJsonKey(std::size_t index)
{
    return index < std::tuple_size<AlarmFlags>::value ? kAlarmKeys[index] : "";
}

QJsonObject liveStateJson(const LiveState &state)
{
    const DisplayValues &v = state.values;
    QJsonObject json;
    json.insert(QStringLiteral("controller_time"), clockTime(state.dateTime));
    json.insert(QStringLiteral("controller_time_unix"),
                state.dateTime.isValid() ? QJsonValue(state.dateTime.toSecsSinceEpoch()) : QJsonValue());
    json.insert(QStringLiteral("mains_failed"), v.mains);
    json.insert(QStringLiteral("mains_text"), mainsText(v.mains));
    json.insert(QStringLiteral("battery_voltage_v"), measured(v.voltage));
    json.insert(QStringLiteral("battery_current_a"), measured(v.current));
    json.insert(QStringLiteral("battery_capacity_ah"), measured(v.capacity));
    json.insert(QStringLiteral("battery_mode"), v.mode);
    json.insert(QStringLiteral("battery_mode_text"), textOrNull(batteryModeText(v.mode)));
    json.insert(QStringLiteral("test_status"), v.status);
    json.insert(QStringLiteral("test_status_text"), textOrNull(testStatusText(v.status)));
    json.insert(QStringLiteral("test_duration_s"), durationSeconds(v.duration));
    json.insert(QStringLiteral("contactor_closed"), v.contactor);
    json.insert(QStringLiteral("close_key"), v.closeKey);
    json.insert(QStringLiteral("vbv_current_a"), measured(v.vbvCurrent));
    json.insert(QStringLiteral("vbv_state"), v.vbvState);
    json.insert(QStringLiteral("battery_temperature_c"), measured(v.batteryTemperature));
    json.insert(QStringLiteral("blocks"), blocksJson(v.upkbs));
    json.insert(QStringLiteral("alarms"), alarmsJson(state.alarms));
    json.insert(QStringLiteral("active_alarms"), QJsonArray::fromStringList(activeAlarmTexts(state.alarms)));
    return json;
}
