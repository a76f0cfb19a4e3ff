/*
 * Describes the plant as one flat table of named variables, each row carrying its value, unit,
 * JSON key, history column and metric. The ofLiveState, ofBackup and ofSettings functions build
 * the rows from documents already read; variable makes a plain row, and series, blockSeries and
 * kept add the metric and history parts to it. A field left empty means that the row has no place
 * in that output. The name checks at the end must agree with these rows, and isKnownName gets most
 * of its names by building them from empty input. Values that cannot be given are JSON null, not
 * 0.
 */
#include "documents/plantvariables.h"

#include "documents/alarmclassification.h"
#include "documents/controllernumber.h"
#include "documents/livestatejson.h"
#include "documents/settingsdocument.h"
#include "documents/shematexts.h"
#include "documents/backuptexts.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// The test status code that test.running compares with; the raw code itself is given as
// test.status.
constexpr quint8 kRunning = 2;

QJsonValue textOrNull(const QString &text)
{
    // A null string means that there is no text; a string that is merely empty stays an empty
    // string and does not become null.
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue clockTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QJsonValue(QJsonValue::Null);
    // Qt's ISO format writes no offset for a local time. Converting to a fixed offset first makes
    // it appear while the clock reading stays the same: noon at UTC+3 ends in "T12:00:00+03:00".
    return dateTime.toOffsetFromUtc(dateTime.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonValue durationSeconds(const QTime &duration)
{
    // Counted from midnight, so 01:30:00 gives 5400. An invalid time gives null, which keeps "not
    // known" apart from a duration of 0 s.
    return duration.isValid() ? QJsonValue(QTime(0, 0).secsTo(duration)) : QJsonValue(QJsonValue::Null);
}

PlantVariable variable(const char *name, const char *jsonKey, const QJsonValue &value, const char *unit = "")
{
    PlantVariable v;
    v.name = QString::fromLatin1(name);
    v.jsonKey = QString::fromLatin1(jsonKey);
    // Units hold Cyrillic letters and the degree sign, hence UTF-8; the name and the key are read
    // as Latin-1 and have to stay plain ASCII.
    v.unit = QString::fromUtf8(unit);
    v.value = value;
    return v;
}

PlantVariable kept(PlantVariable v, const char *historyColumn)
{
    // The row is taken by value and returned, as in series, so that these calls can be nested
    // around variable inside a list.
    v.historyColumn = QString::fromLatin1(historyColumn);
    return v;
}

PlantVariable series(PlantVariable v, const char *metric, const char *help)
{
    v.metric = QString::fromLatin1(metric);
    v.metricHelp = QString::fromLatin1(help);
    return v;
}

PlantVariable blockSeries(PlantVariable v, int index, const char *metric, const char *help)
{
    v = series(v, metric, help);
    v.metricLabelName = QStringLiteral("block");
    // The index counts from 0 and the label from 1, so the first block is block="1", in line with
    // its variable name block.1.
    v.metricLabel = QString::number(index + 1);
    return v;
}

// One text of the controller's identification for the info series, under its label.
PlantVariable identity(const char *name, const QString &value, const char *label)
{
    PlantVariable v = series(variable(name, "", value), "zarion_controller_info",
                             "Always 1: the controller's name, firmware and model as its settings give them.");
    // A metric's value is a number, so the text travels in the label. The identity rows share one
    // metric name and one help text and differ in the label: name, firmware or model.
    v.metricLabelName = QString::fromLatin1(label);
    v.metricLabel = value;
    return v;
}

// A signal of the settings outside the twenty the form binds, empty when there is none.
QString identificationText(const SettingsDocument &document, const char *key)
{
    // The path is signals, then the container with the key "identification", then the signal with
    // the wanted key, whose value attribute is the result. A step that finds nothing ends in a
    // null string.
    QDomElement cursor = document.document().documentElement().firstChildElement(QStringLiteral("signals"))
                             .firstChildElement(QStringLiteral("container"));
    if (!SettingsDocument::findByKey(cursor, QStringLiteral("container"), QStringLiteral("identification")))
        return QString();
    cursor = cursor.firstChildElement(QStringLiteral("signal"));
    if (!SettingsDocument::findByKey(cursor, QStringLiteral("signal"), QString::fromLatin1(key)))
        return QString();
    return cursor.attribute(QStringLiteral("value"));
}

void addBlocks(const QVector<UpkbValues> &upkbs, QVector<PlantVariable> *variables)
{
    for (int i = 0; i < upkbs.size(); ++i) {
        // Names and history columns count blocks from 1, while the JSON key is a path into the
        // blocks array and counts from 0: the first voltage is block.1.voltage, block_1_voltage
        // and blocks[0].voltage_v. Changing one of the numberings alone would point it at the
        // neighbouring block.
        const QString name = QStringLiteral("block.%1.").arg(i + 1);
        const QString key = QStringLiteral("blocks[%1].").arg(i);
        const UpkbValues &upkb = upkbs.at(i);
        PlantVariable voltage = blockSeries(variable("", "", PlantVariables::measured(upkb.voltage), "В"), i,
                                            "zarion_block_voltage_volts", "Voltage of each battery block.");
        PlantVariable temperature = blockSeries(variable("", "", PlantVariables::measured(upkb.temperature), "°C"), i,
                                                "zarion_block_temperature_celsius", "Temperature of each battery block.");
        // The state code gets neither a metric nor a history column, unlike the two measured
        // values.
        PlantVariable state = variable("", "", upkb.state);
        voltage.name = name + QStringLiteral("voltage");
        voltage.jsonKey = key + QStringLiteral("voltage_v");
        voltage.historyColumn = QStringLiteral("block_%1_voltage").arg(i + 1);
        temperature.name = name + QStringLiteral("temperature");
        temperature.jsonKey = key + QStringLiteral("temperature_c");
        temperature.historyColumn = QStringLiteral("block_%1_temperature").arg(i + 1);
        state.name = name + QStringLiteral("state");
        state.jsonKey = key + QStringLiteral("state");
        *variables << voltage << temperature << state;
    }
}

void addAlarms(const LiveState &state, QVector<PlantVariable> *variables)
{
    const AlarmFlags &alarms = state.alarms;
    // One context serves all the flags, because a flag's class depends on the state as a whole and
    // not on the flag alone.
    const AlarmClassification::Context context = AlarmClassification::contextOf(state);
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        const QString key = QString::fromLatin1(alarmJsonKey(i));
        PlantVariable flag = series(variable("", "", alarms[i]), "zarion_alarm_active", "1 while the alarm is active.");
        // The flag at index i takes its name, JSON path and metric label from the same key, for
        // example alarm.mains, alarms.mains and alarm="mains".
        flag.name = QStringLiteral("alarm.") + key;
        flag.jsonKey = QStringLiteral("alarms.") + key;
        flag.metricLabelName = QStringLiteral("alarm");
        flag.metricLabel = key;
        // The class is set for flags that are down as well, whereas alarmClassesJson lists only
        // the raised ones.
        flag.metricClass = alarmClassKey(AlarmClassification::flagClass(i, context));
        variables->append(flag);
    }
}

// A backup time no integer holds (a capacity or current beyond reason) is no estimate.
QJsonValue seconds(bool known, double value)
{
    // The conversion is not even tried when there is no estimate, so the number in value does not
    // matter then.
    const std::optional<qint32> whole = known ? controllerInteger(value) : std::nullopt;
    return whole ? QJsonValue(*whole) : QJsonValue(QJsonValue::Null);
}

QJsonValue basisKey(BackupBasis basis)
{
    // There is no default branch, so a compiler that checks enum switches can point out a basis
    // added later. None leaves the switch and becomes null.
    switch (basis) {
    case BackupBasis::PresentCurrent: return QStringLiteral("discharge");
    case BackupBasis::LastMainsFailureLoad: return QStringLiteral("last_mains_failure");
    case BackupBasis::TestCurrent: return QStringLiteral("test_current");
    case BackupBasis::None: break;
    }
    return QJsonValue(QJsonValue::Null);
}

} // namespace

QVector<PlantVariable> PlantVariables::ofBackup(const BackupResult &result)
{
    // The same rows are returned whether or not there is an estimate, only with null values.
    // isKnownName relies on this when it takes the names from a default BackupResult.
    const bool known = result.available;
    // The charge may be missing although the runtime is known, so it has a condition of its own.
    const bool charged = known && result.chargePercent.has_value();
    // Rounded to one decimal, and the load below to two: 87.46 becomes 874.6, then 875, then 87.5;
    // a load of 12.346 A becomes 12.35.
    const QJsonValue charge = charged ? QJsonValue(std::round(*result.chargePercent * 10.0) / 10.0) : QJsonValue();
    const QJsonValue load = known ? QJsonValue(std::round(result.loadA * 100.0) / 100.0) : QJsonValue();
    PlantVariable ratio = series(variable("battery.charge", "battery_charge_percent", charged ? charge : QJsonValue(QJsonValue::Null), "%"),
                                 "zarion_battery_charge_ratio", "State of charge of the battery, 0 to 1, by its own capacity test.");
    // The JSON value is in percent but the metric is a ratio, so the scale belongs to the metric
    // only: 87.5 in the document stands for 0.875 on the metrics page.
    ratio.metricScale = 0.01;
    return {
        series(variable("battery.runtime", "battery_runtime_s", seconds(known, result.seconds), "с"),
               "zarion_battery_runtime_seconds",
               "Backup time to the end voltage, by the battery's own capacity test: at the present discharge, "
               "or on float at the load of the last mains failure."),
        variable("battery.runtime.low", "battery_runtime_low_s", seconds(known, result.lowSeconds), "с"),
        variable("battery.runtime.high", "battery_runtime_high_s", seconds(known, result.highSeconds), "с"),
        variable("battery.runtime.load", "battery_runtime_load_a", known ? load : QJsonValue(QJsonValue::Null), "А"),
        variable("battery.runtime.basis", "battery_runtime_basis", basisKey(known ? result.basis : BackupBasis::None)),
        variable("battery.runtime.reason", "battery_runtime_reason",
                 known ? QJsonValue(QJsonValue::Null) : QJsonValue(backupGapText(result.gap))),
        ratio,
    };
}

QVector<PlantVariable> PlantVariables::ofLiveState(const LiveState &state)
{
    const DisplayValues &v = state.values;
    // The mains state and the mains flag are one event: failed while either says so.
    const bool mainsFailed = AlarmClassification::contextOf(state).mainsFailed;
    // A default QJsonValue is null, so an invalid clock gives null here just as clockTime does.
    const QJsonValue unixTime = state.dateTime.isValid() ? QJsonValue(state.dateTime.toSecsSinceEpoch()) : QJsonValue();
    // Rows with an empty JSON key, mains.status and test.running, can be asked for by name but
    // stay out of the live state document. The rows wrapped in kept also name a history column; a
    // new measured value gets one only if it is wrapped too.
    QVector<PlantVariable> variables{
        variable("controller.time", "controller_time", clockTime(state.dateTime)),
        variable("controller.time.unix", "controller_time_unix", unixTime, "с"),
        variable("mains.status", "", mainsFailed ? QStringLiteral("fail") : QStringLiteral("ok")),
        series(variable("mains.failed", "mains_failed", mainsFailed), "zarion_mains_failed", "1 while the mains have failed."),
        variable("mains.text", "mains_text", mainsText(v.mains)),
        kept(series(variable("battery.voltage", "battery_voltage_v", measured(v.voltage), "В"), "zarion_battery_voltage_volts",
                    "Battery voltage."), "battery_voltage"),
        kept(series(variable("battery.current", "battery_current_a", measured(v.current), "А"), "zarion_battery_current_amperes",
                    "Battery current, negative while discharging."), "battery_current"),
        series(variable("battery.capacity", "battery_capacity_ah", measured(v.capacity), "Ач"), "zarion_battery_capacity_ah",
               "Battery capacity in ampere-hours."),
        kept(series(variable("battery.temperature", "battery_temperature_c", measured(v.batteryTemperature), "°C"),
                    "zarion_battery_temperature_celsius", "Battery temperature."), "battery_temperature"),
        series(variable("battery.mode", "battery_mode", v.mode), "zarion_battery_mode",
               "Battery mode code (0 discharge, 1 charge, 2 float, ...)."),
        variable("battery.mode.text", "battery_mode_text", textOrNull(batteryModeText(v.mode))),
        variable("test.status", "test_status", v.status),
        variable("test.status.text", "test_status_text", textOrNull(testStatusText(v.status))),
        series(variable("test.running", "", v.status == kRunning), "zarion_test_running", "1 while a battery test runs."),
        variable("test.duration", "test_duration_s", durationSeconds(v.duration), "с"),
        variable("contactor.closed", "contactor_closed", v.contactor),
        variable("controller.closekey", "close_key", v.closeKey),
        variable("vbv.current", "vbv_current_a", measured(v.vbvCurrent), "А"),
        variable("vbv.state", "vbv_state", v.vbvState),
    };
    // The number of block rows follows the document and is zero for an empty state, while the
    // alarm rows are there for every flag, raised or not.
    addBlocks(v.upkbs, &variables);
    addAlarms(state, &variables);
    return variables;
}

QVector<PlantVariable> PlantVariables::ofSettings(const SettingsDocument &document)
{
    QVector<PlantVariable> variables;
    // These rows have no JSON key, so they are reached by name or as metrics. The serial number is
    // a plain variable and not a label of the info series.
    variables << variable("controller.serial", "", document.value(SettingsParamId::VirmaSerialNum))
              << identity("controller.name", document.value(SettingsParamId::VirmaName), "name")
              << identity("controller.firmware", identificationText(document, "virmaFirmware"), "firmware")
              << identity("controller.model", identificationText(document, "virmaHardware"), "model");
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        PlantVariable parameter = variable(entry.key, "", document.value(entry.id));
        // The unit is taken from the settings document itself, so it follows what the controller
        // states for that parameter and not a fixed table.
        parameter.unit = settingsMeasure(document.element(entry.id));
        variables.append(parameter);
    }
    return variables;
}

PlantVariable PlantVariables::archiveReadAt(const QDateTime &readAt)
{
    // Written in UTC, so the text ends in "Z", unlike controller.time, which carries the local
    // offset.
    return variable("battery.runtime.archive_read_at", "battery_runtime_archive_read_at",
                    readAt.isValid() ? QJsonValue(readAt.toUTC().toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null));
}

bool PlantVariables::isKnownName(const QString &name)
{
    // Block names need a pattern because a default LiveState has no blocks to take them from.
    // Numbers 1 to 999 without leading zeros pass: block.12.voltage does, block.0.voltage and
    // block.01.state do not. Passing does not mean that the plant has such a block.
    static const QRegularExpression block(QStringLiteral("^block\\.[1-9][0-9]{0,2}\\.(voltage|temperature|state)$"));
    if (isSettingsName(name) || block.match(name).hasMatch())
        return true;
    // Built from empty input for the names alone; the values are not looked at. A variable added
    // to one of these tables is therefore known without a change here.
    const QVector<PlantVariable> known = ofLiveState(LiveState()) + ofBackup(BackupResult())
                                         + QVector<PlantVariable>{archiveReadAt(QDateTime())};
    return std::any_of(known.cbegin(), known.cend(), [&name](const PlantVariable &variable) { return variable.name == name; });
}

bool PlantVariables::isSettingsName(const QString &name)
{
    // These four are the rows that ofSettings writes out by hand; a change to one list has to be
    // made in the other. The remaining settings names come from settingsParamEntries in both
    // places.
    for (const char *identification : {"controller.serial", "controller.name", "controller.firmware", "controller.model"}) {
        if (name == QLatin1String(identification))
            return true;
    }
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        if (name == QLatin1String(entry.key))
            return true;
    }
    return false;
}

bool PlantVariables::isBackupName(const QString &name)
{
    // The dot in the prefix matters: battery.runtime.low and battery.runtime.archive_read_at
    // match, battery.runtimes would not. This sorts a name by its source; whether the name exists
    // is for isKnownName to tell.
    return name == QLatin1String("battery.charge") || name == QLatin1String("battery.runtime")
           || name.startsWith(QLatin1String("battery.runtime."));
}

QString PlantVariables::text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Fifteen significant digits hide the noise of binary fractions, so 0.1 prints as 0.1, and
    // still show a Unix time such as 1700000000 in full, without an exponent.
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::String: return value.toString();
    // Null has no text of its own and comes out as an empty string.
    default: return QString();
    }
}

QJsonValue PlantVariables::measured(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}
