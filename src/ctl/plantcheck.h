#pragma once

#include "ctl/thresholdrange.h"
#include "documents/livestate.h"
#include "documents/backupresult.h"
#include "health/floatdriftreport.h"
#include "health/healthverdict.h"

#include <QString>
#include <QStringList>

#include <optional>

// The plant judged the way monitoring systems (Nagios, Icinga, Zabbix) take it: one
// state with its exit code, one line of text and the performance data.
//
// CRITICAL: the mains have failed (their state or their flag); a critical alarm is raised
// (AlarmClassification: a discharge with the mains present and no test is one); the
// battery voltage is below --critical-voltage or alerts by the --critical range. WARNING:
// a warning alarm (planned states such as a charge or a test's discharge are none); the
// voltage alerts by the --warning range; the
// newest completed test's battery-health verdict is «Требует внимания» or «Замена»; a
// block flagged for its float drift in the plant's history.
class PlantCheck
{
public:
    enum State { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

    struct Limits
    {
        std::optional<ThresholdRange> warning;
        std::optional<ThresholdRange> critical;
        std::optional<double> criticalVoltage;
        // The battery's backup time below these many minutes warns or is critical.
        std::optional<double> runtimeWarningMinutes;
        std::optional<double> runtimeCriticalMinutes;
    };

    PlantCheck(const LiveState &state, const Limits &limits, std::optional<HealthVerdict> verdict);

    // Each block the history flags for drifting on float charge warns.
    void judgeFloatDrift(const FloatDriftReport &report);
    // The backup time against the runtime limits; with no estimate the check is UNKNOWN,
    // as for a voltage limit when the voltage is not a number.
    void judgeRuntime(const BackupResult &result);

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
    QString runtimeData() const;

    // The caller keeps the state for as long as the check is asked.
    const LiveState &m_live;
    Limits m_limits;
    State m_state = Ok;
    // The alarms raised, the mains failure counted once.
    int m_alarmCount = 0;
    bool m_mainsFailed = false;
    QStringList m_reasons;
    // The backup time judged, seconds, and the state of charge, for the performance data.
    std::optional<double> m_runtimeSeconds;
    std::optional<double> m_chargePercent;
};
