/*
 * Turns one PlantSnapshot into the variables and status words that NUT clients read, and describes
 * those names and the instant commands. variablesOf() gives the identity first; with a live state
 * it goes on to the status, alarms, test result and battery limits worked out here, then to the
 * plant's own variables under their NUT names. Values become text on the way, and one that is
 * empty or not printable ASCII is left out rather than sent blank. ups.status and ups.alarm draw
 * on the same selection of alarms. Nothing but constant tables is kept here between calls.
 */
#include "agent/nut/nutvariablemap.h"

#include "documents/alarmclassification.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// Compared with state.values.status; the codes are those listed under test.status below.
constexpr quint8 kTestRunning = 2;
// Compared with state.values.mode, by the codes listed under battery.mode below. The charging
// modes 1, 3, 4 and 5 stand as plain numbers in chargerStatus().
constexpr quint8 kModeDischarge = 0;
constexpr quint8 kModeFloat = 2;
constexpr quint8 kModeOff = 6;

// One name and its text, found by descriptionOf() through exact comparison. Names that carry a
// block number or an alarm key have no row: descriptionOf() builds their texts from patterns. A
// new fixed name needs a row, or its description comes back empty.
struct Row
{
    const char *name;
    const char *description;
};

// Every name the map gives, in the order LIST VAR lists them, with its meaning.
const Row kRows[] = {
    {"device.mfr", "Manufacturer"},
    {"device.model", "Controller model"},
    {"device.serial", "Controller serial number"},
    {"device.type", "Device type"},
    {"device.description", "Controller name set in its settings"},
    {"driver.name", "Program serving the data"},
    {"driver.version", "Version of that program"},
    {"ups.mfr", "Manufacturer"},
    {"ups.model", "Controller model"},
    {"ups.serial", "Controller serial number"},
    {"ups.status", "Status: OL on mains, OB on battery, LB battery low, CHRG charging, DISCHRG discharging, "
                   "ALARM alarm, TEST test running, OFF battery off, FSD forced shutdown"},
    {"ups.alarm", "Active alarms by their keys"},
    {"ups.test.result", "Last battery test: how it ended and the capacity it showed"},
    {"battery.voltage", "Battery voltage (V)"},
    {"battery.voltage.low", "End voltage of a discharge (V): below it the battery is low"},
    {"battery.current", "Battery current (A), negative while discharging"},
    {"battery.temperature", "Battery temperature (degrees C)"},
    {"battery.charge", "State of charge (percent)"},
    {"battery.runtime", "Backup time to the end voltage (seconds)"},
    {"battery.runtime.low", "Backup time below which the battery is low (seconds)"},
    {"battery.runtime.band.low", "Lower bound of the backup time estimate (seconds)"},
    {"battery.runtime.band.high", "Upper bound of the backup time estimate (seconds)"},
    {"battery.runtime.load", "Load current the backup time is estimated for (A)"},
    {"battery.runtime.basis", "Where that current comes from: discharge, last_mains_failure or test_current"},
    {"battery.capacity", "Battery capacity by its last test, at 25 degrees C (Ah)"},
    {"battery.capacity.nominal", "Rated capacity of the battery group (Ah)"},
    {"battery.capacity.controller", "Capacity as the controller counts it (Ah)"},
    {"battery.packs", "Number of battery blocks"},
    {"battery.charger.status", "Charger: charging, discharging, floating or resting"},
    {"battery.mode", "Battery mode code (0 discharge, 1 charge, 2 float, 3 boost, 4 current-limited, 5 equalize, 6 off)"},
    {"mains.status", "Mains: ok or fail"},
    {"mains.failed", "1 while the mains have failed"},
    {"controller.time", "Controller clock, ISO 8601"},
    {"controller.time.unix", "Controller clock (seconds since 1970-01-01 UTC)"},
    {"test.status", "Test status code (0 plant mode, 1 none, 2 running, 3 completed, 4 stopped)"},
    {"test.running", "1 while a battery test runs"},
    {"test.duration", "Duration of the test (seconds)"},
    {"contactor.closed", "1 while the battery contactor is closed"},
    {"controller.closekey", "1 while the close key is set"},
    {"vbv.current", "VBV current (A)"},
    {"vbv.state", "VBV state code"},
};

// The plant's own names that NUT knows by another name or means otherwise.
const QHash<QString, QByteArray> &renamed()
{
    // addBattery() uses battery.runtime.low for the configured limit and battery.capacity for the
    // last test's result. Without these entries the plant's variables of the same names would be
    // listed beside them with another meaning.
    static const QHash<QString, QByteArray> names{
        {QStringLiteral("battery.runtime.low"), "battery.runtime.band.low"},
        {QStringLiteral("battery.runtime.high"), "battery.runtime.band.high"},
        {QStringLiteral("battery.capacity"), "battery.capacity.controller"},
    };
    return names;
}

// Texts in Russian: NUT's clients drop every byte beyond ASCII, so their codes serve instead.
bool isServed(const QString &plantName)
{
    // These are the plant's own names, so the test has to be made on the name before nutNameOf()
    // changes it.
    static const QStringList texts{QStringLiteral("mains.text"), QStringLiteral("battery.mode.text"),
                                   QStringLiteral("test.status.text"), QStringLiteral("battery.runtime.reason")};
    return !texts.contains(plantName);
}

// NUT's clients take printable ASCII only; a value of other bytes would reach them mangled.
bool isPrintableAscii(const QByteArray &value)
{
    // Bytes from 0x80 up are refused whether char is signed or not: they are either negative, so
    // below 0x20, or above 0x7e. An empty value passes, which is why the callers test for that
    // themselves.
    for (const char c : value) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

QByteArray nutNameOf(const QString &plantName)
{
    // The anchors keep the match to whole names: block.3.voltage becomes battery.block.3.voltage,
    // the form descriptionOf() recognises, while a longer name starting the same way stays as it
    // is.
    static const QRegularExpression block(QStringLiteral("^block\\.(\\d+)\\.(voltage|temperature|state)$"));
    const auto found = renamed().constFind(plantName);
    if (found != renamed().constEnd())
        return *found;
    if (block.match(plantName).hasMatch())
        return "battery." + plantName.toUtf8();
    return plantName.toUtf8();
}

// A number in plain decimal notation, as NUT's clients read it: no exponent, no
// trailing zeros.
QByteArray decimal(double value)
{
    // Three decimals, then zeros and a bare point are cut from the end: 54.300 gives 54.3, and
    // 100.000 gives 100. The loop stops once the point is gone, or 100 would shrink to 1. A small
    // negative such as -0.0004 is first rounded to -0.000 and ends as -0, which is turned into 0.
    QByteArray text = QByteArray::number(value, 'f', 3);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

QByteArray textOf(const QJsonValue &value, bool *numeric)
{
    *numeric = value.isDouble() || value.isBool();
    if (value.isDouble())
        return decimal(value.toDouble());
    if (value.isBool())
        return value.toBool() ? "1" : "0";
    // toString() gives an empty string for null, arrays and objects, so variablesOf() leaves such
    // variables out.
    return value.toString().toUtf8();
}

// Leaves the variable out when the value can't be served, so callers may pass empty texts without
// checking them first.
void add(QVector<NutVariable> *variables, const char *name, const QByteArray &value, bool numeric = false)
{
    if (!value.isEmpty() && isPrintableAscii(value))
        variables->append(NutVariable{name, value, numeric});
}

void addNumber(QVector<NutVariable> *variables, const char *name, const std::optional<double> &value)
{
    // Infinity and NaN have no decimal notation, so they are treated like a missing value.
    if (value && std::isfinite(*value))
        add(variables, name, decimal(*value), true);
}

// Looks the variable up by the plant's own name, not the NUT one. A missing variable and one that
// isn't a number both give nullopt, which batteryLow() takes as no evidence.
std::optional<double> numberOf(const PlantSnapshot &snapshot, const char *name)
{
    const PlantVariable *v = snapshot.variable(QString::fromLatin1(name));
    if (!v || !v->value.isDouble())
        return std::nullopt;
    return v->value.toDouble();
}

// The raised flags that are alarms of their own, by their keys (mains, battery_overheat, ...).
QStringList ownAlarmKeys(const LiveState &state)
{
    // Whether a raised flag counts as an alarm of its own depends on the rest of the state, so the
    // context is taken once from the same state for all flags.
    const AlarmClassification::Context context = AlarmClassification::contextOf(state);
    QStringList keys;
    for (std::size_t i = 0; i < state.alarms.size(); ++i) {
        if (state.alarms[i] && AlarmClassification::isOwnAlarm(i, context))
            keys << AlarmClassification::flagKey(i);
    }
    return keys;
}

// statusOf() compares this text with "charging" to set CHRG, so a change of that word must be made
// in both places. An unknown mode gives an empty text: battery.charger.status is then left out and
// CHRG is not set.
QByteArray chargerStatus(quint8 mode)
{
    switch (mode) {
    case kModeDischarge: return "discharging";
    case kModeFloat: return "floating";
    case kModeOff: return "resting";
    case 1:
    case 3:
    case 4:
    case 5: return "charging";
    default: return QByteArray();
    }
}

// In the words NUT's clients know: "Done and passed" for a test that reached the end
// voltage, "Aborted" for one that stopped before it, with the controller's ending code
// and the capacity shown (for a stopped test, at least that much).
QByteArray testResult(const PlantSnapshot &snapshot)
{
    // Asked before lastTest, so that the result of an earlier test isn't shown while a new one
    // runs.
    if (snapshot.state && snapshot.state->values.status == kTestRunning)
        return QByteArrayLiteral("In progress");
    if (!snapshot.lastTest)
        return QByteArray();
    const TestHealth &test = *snapshot.lastTest;
    QByteArray text = test.completed ? QByteArrayLiteral("Done and passed") : QByteArrayLiteral("Aborted");
    text += ", end code " + QByteArray::number(test.endCode);
    // A completed test with end code 1 and 87.5 percent reads "Done and passed, end code 1,
    // capacity 87.5 %". When the figure is a lower bound, "at least" stands before the number.
    if (test.capacityPercent)
        text += ", capacity " + QByteArray(test.isLowerBound() ? "at least " : "") + decimal(*test.capacityPercent) + " %";
    return text;
}

// Either sign is enough, and a missing value drops just its own comparison. Both are strict: with
// a limit of 300 seconds, 299 is low and 300 is not. The mains are not consulted, so LB can stand
// beside OL.
bool batteryLow(const PlantSnapshot &snapshot, const NutVariableMap::Inputs &inputs)
{
    const std::optional<double> runtime = numberOf(snapshot, "battery.runtime");
    const std::optional<double> voltage = numberOf(snapshot, "battery.voltage");
    return (runtime && *runtime < inputs.lowRuntimeSeconds)
           || (voltage && snapshot.testEndVoltage && *voltage < *snapshot.testEndVoltage);
}

// Needs no live state, so these variables can be served before there is one. A controller name
// with letters beyond ASCII is dropped by add(), and so is an empty serial number.
void addIdentity(const PlantSnapshot &snapshot, QVector<NutVariable> *variables)
{
    // NUT's clients read ASCII only: the names in Latin letters.
    const QByteArray maker = QByteArrayLiteral("Olmarit");
    const QByteArray model = QByteArrayLiteral("VIRMA-V");
    add(variables, "device.mfr", maker);
    add(variables, "device.model", model);
    add(variables, "device.serial", snapshot.serial.toUtf8());
    add(variables, "device.type", "ups");
    add(variables, "device.description", snapshot.controllerName.toUtf8());
    add(variables, "driver.name", "zarionctl-agent");
    add(variables, "driver.version", ZARION_VERSION);
    add(variables, "ups.mfr", maker);
    add(variables, "ups.model", model);
    add(variables, "ups.serial", snapshot.serial.toUtf8());
}

// The caller must have checked snapshot.state, which is dereferenced at once.
void addBattery(const PlantSnapshot &snapshot, const NutVariableMap::Inputs &inputs, QVector<NutVariable> *variables)
{
    const LiveState &state = *snapshot.state;
    addNumber(variables, "battery.voltage.low", snapshot.testEndVoltage);
    // This is the very limit batteryLow() compares with, so clients see the threshold that raises
    // LB.
    add(variables, "battery.runtime.low", QByteArray::number(inputs.lowRuntimeSeconds), true);
    if (snapshot.lastTest)
        addNumber(variables, "battery.capacity", snapshot.lastTest->capacity25Ah);
    addNumber(variables, "battery.capacity.nominal", snapshot.healthInputs.ratedCapacityAh);
    // With no blocks reported, the count is left out instead of being given as 0.
    if (!state.values.upkbs.isEmpty())
        add(variables, "battery.packs", QByteArray::number(state.values.upkbs.size()), true);
    add(variables, "battery.charger.status", chargerStatus(state.values.mode));
}

}  // namespace

// Joins the status words with blanks; without a live state the text is empty. For example, failed
// mains, mode 0, 200 seconds of runtime against a limit of 300 and no own alarm give "OB DISCHRG
// LB".
QByteArray NutVariableMap::statusOf(const PlantSnapshot &snapshot, const Inputs &inputs)
{
    if (!snapshot.state)
        return QByteArray();
    const LiveState &state = *snapshot.state;
    const quint8 mode = state.values.mode;
    QList<QByteArray> words;
    if (!ownAlarmKeys(state).isEmpty())
        words << "ALARM";
    // Exactly one of the two is given, by the mains flag and not by the battery mode, so OL may
    // stand with DISCHRG.
    words << (AlarmClassification::contextOf(state).mainsFailed ? "OB" : "OL");
    if (!chargerStatus(mode).isEmpty() && chargerStatus(mode) == "charging")
        words << "CHRG";
    if (mode == kModeDischarge)
        words << "DISCHRG";
    if (batteryLow(snapshot, inputs))
        words << "LB";
    if (state.values.status == kTestRunning)
        words << "TEST";
    // Two separate causes: the mode code for off, or the controller's Disconnected flag, whatever
    // the mode is.
    if (mode == kModeOff || state.alarms[AlarmClassification::Disconnected])
        words << "OFF";
    if (inputs.forcedShutdown)
        words << "FSD";
    return words.join(' ');
}

QVector<NutVariable> NutVariableMap::variablesOf(const PlantSnapshot &snapshot, const Inputs &inputs)
{
    QVector<NutVariable> variables;
    addIdentity(snapshot, &variables);
    // Without a live state the list ends with the identity: the plant's own variables are held
    // back too, even if the snapshot has some.
    if (!snapshot.state)
        return variables;
    add(&variables, "ups.status", statusOf(snapshot, inputs));
    add(&variables, "ups.alarm", ownAlarmKeys(*snapshot.state).join(QLatin1Char(' ')).toUtf8());
    add(&variables, "ups.test.result", testResult(snapshot));
    addBattery(snapshot, inputs, &variables);
    for (const PlantVariable &plant : snapshot.variables) {
        bool numeric = false;
        const QByteArray value = textOf(plant.value, &numeric);
        // The same two conditions as in add(), after the check that the name is not one of the
        // texts replaced by codes.
        if (isServed(plant.name) && !value.isEmpty() && isPrintableAscii(value))
            variables.append(NutVariable{nutNameOf(plant.name), value, numeric});
    }
    return variables;
}

// Tries the fixed names first, then the two patterns; an unknown name gives an empty text.
QByteArray NutVariableMap::descriptionOf(const QByteArray &name)
{
    static const QRegularExpression block(QStringLiteral("^battery\\.block\\.(\\d+)\\.(voltage|temperature|state)$"));
    static const QRegularExpression alarm(QStringLiteral("^alarm\\.([a-z_]+)$"));
    for (const Row &row : kRows) {
        if (name == row.name)
            return QByteArray(row.description);
    }
    const QString text = QString::fromUtf8(name);
    const QRegularExpressionMatch blockMatch = block.match(text);
    if (blockMatch.hasMatch()) {
        const QString quantity = blockMatch.captured(2);
        // The pattern admits three quantities, so what is neither voltage nor temperature is the
        // state. battery.block.3.voltage reads "Battery block 3 voltage (V)".
        const QString what = quantity == QLatin1String("voltage")       ? QStringLiteral("voltage (V)")
                             : quantity == QLatin1String("temperature") ? QStringLiteral("temperature (degrees C)")
                                                                        : QStringLiteral("state code");
        return QStringLiteral("Battery block %1 %2").arg(blockMatch.captured(1), what).toUtf8();
    }
    const QRegularExpressionMatch alarmMatch = alarm.match(text);
    // The pattern alone isn't enough: the key must also be one of the controller's flags, so an
    // invented alarm name gets no description. Without a match the loop doesn't run at all.
    for (std::size_t i = 0; alarmMatch.hasMatch() && i < AlarmClassification::FlagCount; ++i) {
        if (AlarmClassification::flagKey(i) == alarmMatch.captured(1))
            return QStringLiteral("1 while the controller's %1 flag is raised").arg(alarmMatch.captured(1)).toUtf8();
    }
    return QByteArray();
}

// Each name here needs its branch in commandDescriptionOf(), which returns an empty text for
// others.
QVector<QByteArray> NutVariableMap::commands()
{
    return {"test.battery.start", "test.battery.stop"};
}

QByteArray NutVariableMap::commandDescriptionOf(const QByteArray &command)
{
    if (command == "test.battery.start")
        return QByteArrayLiteral("Start a battery test");
    if (command == "test.battery.stop")
        return QByteArrayLiteral("Stop the battery test");
    return QByteArray();
}
