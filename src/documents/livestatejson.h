#pragma once

#include "documents/livestate.h"
#include "documents/backupresult.h"

#include <QJsonObject>

// The live state for scripts: English keys, units in the key names, measured values as
// numbers (null where the controller's text is not a number), codes with their Russian
// texts beside them. Keys:
//   controller_time (ISO 8601 with the PC's UTC offset), controller_time_unix,
//   mains_failed, mains_text, battery_voltage_v, battery_current_a, battery_capacity_ah,
//   battery_mode, battery_mode_text, test_status, test_status_text, test_duration_s,
//   contactor_closed, close_key, vbv_current_a, vbv_state, battery_temperature_c,
//   blocks [{voltage_v, temperature_c, state}], alarms {controller, virma, discharge,
//   charge, fast_charge, battery_overheat, battery_disconnected, vbv, mains,
//   temperature_sensor, upkb, block}, active_alarms [Russian texts].
QJsonObject liveStateJson(const LiveState &state);

// The backup time and state of charge added to the live state's document:
// battery_runtime_s, battery_runtime_low_s, battery_runtime_high_s, battery_runtime_load_a,
// battery_runtime_basis, battery_runtime_reason, battery_charge_percent.
void addBackupJson(const BackupResult &result, QJsonObject *json);

// The names of the alarm flags in the JSON document, in the order of AlarmFlags.
const char *alarmJsonKey(std::size_t index);

// The class of each raised flag in this state, by its key: {"mains": "critical", ...}.
QJsonObject alarmClassesJson(const LiveState &state);
