/*
 * Turns a read live state into JSON objects: plain values come from the PlantVariables table,
 * while blocks, alarms and alarm classes are built here. The dependency runs both ways, since the
 * table takes its alarm names from alarmJsonKey, so a key changed here also changes the variable
 * names and metric labels.
 */
#include "documents/livestatejson.h"

#include "documents/alarmclassification.h"
#include "documents/alarmtexts.h"
#include "documents/plantvariables.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// The position is the flag's index in AlarmFlags, so a flag added there needs its key at the same
// place here.
const char *const kAlarmKeys[] = {"controller",  "virma",           "discharge",
                                  "charge",      "fast_charge",     "battery_overheat",
                                  "battery_disconnected", "vbv",    "mains",
                                  "temperature_sensor",   "upkb",   "block"};

QJsonArray blocksJson(const QVector<UpkbValues> &upkbs)
{
    QJsonArray blocks;
    for (const UpkbValues &upkb : upkbs) {
        QJsonObject block;
        block.insert(QStringLiteral("voltage_v"), PlantVariables::measured(upkb.voltage));
        block.insert(QStringLiteral("temperature_c"), PlantVariables::measured(upkb.temperature));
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

void addBackupJson(const BackupResult &result, QJsonObject *json)
{
    // Variables without a value are inserted as null, so the keys are present even when there is
    // no estimate.
    for (const PlantVariable &variable : PlantVariables::ofBackup(result))
        json->insert(variable.jsonKey, variable.value);
}

const char *alarmJsonKey(std::size_t index)
{
    return index < std::tuple_size<AlarmFlags>::value ? kAlarmKeys[index] : "";
}

QJsonObject liveStateJson(const LiveState &state)
{
    QJsonObject json;
    // The plain values by the table of the plant's variables, so that a variable and its
    // key never part; blocks and alarms are arrays and objects of their own.
    for (const PlantVariable &variable : PlantVariables::ofLiveState(state)) {
        // A dotted key such as "alarms.mains" is a path into a nested object built below; inserted
        // here it would become a flat key with a dot in its name. An empty key marks a variable
        // that is not part of this document.
        if (!variable.jsonKey.isEmpty() && !variable.jsonKey.contains(QLatin1Char('.')))
            json.insert(variable.jsonKey, variable.value);
    }
    json.insert(QStringLiteral("blocks"), blocksJson(state.values.upkbs));
    json.insert(QStringLiteral("alarms"), alarmsJson(state.alarms));
    json.insert(QStringLiteral("active_alarms"), QJsonArray::fromStringList(activeAlarmTexts(state.alarms)));
    return json;
}

QJsonObject alarmClassesJson(const LiveState &state)
{
    const AlarmClassification::Context context = AlarmClassification::contextOf(state);
    QJsonObject classes;
    for (std::size_t i = 0; i < state.alarms.size(); ++i) {
        // Flags that are down are left out, so a state without alarms gives an empty object.
        if (state.alarms[i])
            classes.insert(QString::fromLatin1(alarmJsonKey(i)), alarmClassKey(AlarmClassification::flagClass(i, context)));
    }
    return classes;
}
