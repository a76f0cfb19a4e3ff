#pragma once

#include "documents/livestate.h"
#include "documents/backupresult.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QVector>

class SettingsDocument;

// One named value of the plant, in the dotted style plant and UPS tools use
// ("battery.voltage"), with the names the same value carries elsewhere: its key in the
// live state document for scripts (zarion.status/1) and its Prometheus series. The
// names are the contract with scripts and monitoring systems; the JSON keys and series
// names predate the dotted names and stay as they are.
struct PlantVariable
{
    QString name;
    // Top-level key in zarion.status/1; a path such as "blocks[0].voltage_v" for values
    // inside its arrays and objects; empty when the document has no such key.
    QString jsonKey;
    // Prometheus family, empty when the agent offers none; metricLabel is the value of
    // the family's label metricLabelName: "alarm" for the alarm flags, "block" for each
    // block's series, "name", "firmware" or "model" for the controller's info series.
    QString metric;
    QString metricLabelName;
    QString metricLabel;
    // The alarm flags' "class" label: critical, warning or state, as AlarmClassification
    // judges the flag in this live state.
    QString metricClass;
    // The family's help line.
    QString metricHelp;
    // The series' value is the variable's times this (a per cent given as a ratio).
    double metricScale = 1.0;
    // Unit for people ("В", "А", ...), empty for codes, flags and texts.
    QString unit;
    // The quantity's name in the plant's minute history (`zarionctl history --what`),
    // empty when the history keeps no such minutes.
    QString historyColumn;
    // A number (null when the controller's text is not one), a flag, a code or a text.
    QJsonValue value;
};

// The table of the plant's variables, shared by `zarionctl get`, the live state
// document and the agent's metrics page.
class PlantVariables
{
public:
    // Every variable of one live state in a fixed order: the controller, the mains, the
    // battery, the test, the contactor, ВБВ, each block (block.1.voltage, ...), the
    // twelve alarm flags (alarm.mains, ...).
    static QVector<PlantVariable> ofLiveState(const LiveState &state);
    // The backup time and state of charge, named as Network UPS Tools names them
    // (battery.runtime in seconds, battery.charge in per cent), with the band, the load
    // the time is for and why there is none; null values when there is no estimate.
    static QVector<PlantVariable> ofBackup(const BackupResult &result);
    // The settings form's twenty parameters by their document names (floatVoltage, ...),
    // as text exactly as the controller wrote them, and controller.serial,
    // controller.name, controller.firmware and controller.model from the identification
    // (the last two empty when the controller's settings carry none).
    static QVector<PlantVariable> ofSettings(const SettingsDocument &document);

    // When the archive the backup time rests on was read from the controller (UTC), as
    // `get` and `status` give it.
    static PlantVariable archiveReadAt(const QDateTime &readAt);

    // True for any name `get` knows before it reads the plant: every live state, backup
    // and settings name, and block.N.voltage/.temperature/.state for any N from 1.
    static bool isKnownName(const QString &name);

    // True for a name the settings give (a document name or controller.serial/.name),
    // false for a live state name or an unknown one.
    static bool isSettingsName(const QString &name);
    // True for battery.runtime, its band, load, basis and reason, and battery.charge:
    // the names that need the test archive besides the live state.
    static bool isBackupName(const QString &name);

    // The value as `get` prints it: numbers in their shortest form, flags 1 or 0, texts
    // as they are, nothing for null.
    static QString text(const QJsonValue &value);

    // A measured text as the documents give it: the number, or null when the text is
    // not a finite number.
    static QJsonValue measured(const QString &text);
};
