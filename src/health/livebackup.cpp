/*
 * Reduces a live controller state to the conditions of a battery discharge, turning display texts
 * into numbers and leaving a value unset when its text is not a finite number.
 */
#include "health/livebackup.h"

#include <QtNumeric>

namespace {

constexpr quint8 kTestRunning = 2;
constexpr quint8 kModeDischarge = 0;

std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !qIsFinite(value))
        return std::nullopt;
    return value;
}

// Averages only the readable blocks: 24, "-" and 26 give 25.
std::optional<double> blocksMeanTemperature(const QVector<UpkbValues> &upkbs)
{
    double sum = 0;
    int count = 0;
    for (const UpkbValues &upkb : upkbs) {
        if (const auto value = number(upkb.temperature)) {
            sum += *value;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

} // namespace

BackupConditions backupConditionsOf(const LiveState &state)
{
    const DisplayValues &v = state.values;
    BackupConditions conditions;
    conditions.now = state.dateTime;
    conditions.currentA = number(v.current);
    conditions.voltageV = number(v.voltage);
    conditions.temperatureC = number(v.batteryTemperature);
    // The blocks stand in only when the battery's own temperature cannot be read.
    if (!conditions.temperatureC)
        conditions.temperatureC = blocksMeanTemperature(v.upkbs);
    const bool testDischarge = v.status == kTestRunning && v.mode == kModeDischarge;
    conditions.discharging = v.mains || testDischarge;
    // The capacity reading is taken only during a test discharge; when the mains flag alone marks
    // discharging, takenAh keeps its default.
    if (testDischarge)
        conditions.takenAh = number(v.capacity);
    return conditions;
}
