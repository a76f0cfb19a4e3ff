#pragma once

#include "ctl/thresholdrange.h"
#include "documents/livestate.h"
#include "health/healthverdict.h"

#include <QString>
#include <QStringList>

#include <optional>

// The plant judged the way monitoring systems (Nagios, Icinga, Zabbix) take it: one
// state with its exit code, one line of text and the performance data.
//
// CRITICAL: the mains have failed; an alarm of a critical kind is raised (see
// isCriticalAlarm); the battery voltage is below --critical-voltage or alerts by the
// --critical range. WARNING: any other alarm (the plain events «Разряд», «Заряд» and
// «Ускоренный заряд» are no alarms); the voltage alerts by the --warning range; the
// newest completed test's battery-health verdict is «Требует внимания» or «Замена».
class PlantCheck
{
public:
    enum State { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

    struct Limits
    {
        std::optional<ThresholdRange> warning;
        std::optional<ThresholdRange> critical;
        std::optional<double> criticalVoltage;
    };

    // Alarms that leave the load unbacked or the battery in danger: the mains, the
    // controller's own fault (ВИРМА), the battery overheated or disconnected (contactor
    // open), the ВБВ, a block or cell out of its limits.
    static bool isCriticalAlarm(std::size_t index);
    // The plain events of the alarm list: discharge, charge, fast charge.
    static bool isEvent(std::size_t index);

    PlantCheck(const LiveState &state, const Limits &limits, std::optional<HealthVerdict> verdict);

    State state() const { return m_state; }
    // "ZARION OK - 54.01 В, сеть норма, нет аварий | voltage=54.01V;;;; ..."
    QString line() const;

    static QString stateWord(State state);
    // The line for a check that could not be made: "ZARION UNKNOWN - why".
    static QString unknownLine(const QString &why);

private:
    void raise(State state, const QString &reason);
    void judgeAlarms();
    void judgeVoltage();
    QString performanceData() const;

    // The caller keeps the state for as long as the check is asked.
    const LiveState &m_live;
    Limits m_limits;
    State m_state = Ok;
    QStringList m_reasons;
};
