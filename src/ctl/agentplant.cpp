/*
 * Turns the flat list of samples from a metrics page into the figures of one plant. The candidates
 * are listed first, then the chosen plant's samples are gathered into lookup tables, and small
 * converters build the live state, backup time, verdict and drift report from those tables alone.
 * The refusals come before the converters, because a missing flag reads as false there and stale
 * data would look like a quiet plant.
 */
#include "ctl/agentplant.h"

#include "documents/alarmclassification.h"
#include "documents/livestatejson.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Capacity against the rated one at which the battery is «Норма», and «Требует внимания».
constexpr double kNormalPercent = 90.0;
constexpr double kAttentionPercent = 80.0;
constexpr quint8 kTestRunning = 2;
constexpr quint8 kTestIdle = 1;

// The page's samples of one plant, by family name and, for the labelled families, the label.
struct PlantSamples
{
    // Keyed by metric name, while the other two are keyed by the alarm label and the block number.
    // A repeated key keeps the last sample's value.
    QHash<QString, double> plain;
    QHash<QString, double> alarms;
    QHash<int, double> blocksFlagged;
};

// Matching either label lets the user name a plant both ways, and it also accepts whichever of the
// two plantsOn() put in its list.
bool isThisPlant(const MetricsPage::Sample &sample, const QString &wanted)
{
    return sample.label(QStringLiteral("serial")) == wanted || sample.label(QStringLiteral("controller")) == wanted;
}

// The plants on the page, each by its section's name where it has one, else its serial.
QStringList plantsOn(const QVector<MetricsPage::Sample> &samples)
{
    QStringList names;
    for (const MetricsPage::Sample &sample : samples) {
        // Presence of the link sample counts, not its value, so a plant whose link is down is
        // still listed and gets its own refusal in fromPage().
        if (sample.name != QLatin1String("zarion_link_up"))
            continue;
        const QString controller = sample.label(QStringLiteral("controller"));
        const QString name = controller.isEmpty() ? sample.label(QStringLiteral("serial")) : controller;
        // Without repeats the list's size is the number of different names, which fromPage() uses
        // to decide whether one must be given.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// The serial and controller are written as soon as a sample matches, so they can be set even when
// fromPage() later refuses. With no match they stay untouched.
PlantSamples collect(const QVector<MetricsPage::Sample> &samples, const QString &wanted, QString *serial, QString *controller)
{
    PlantSamples plant;
    for (const MetricsPage::Sample &sample : samples) {
        if (!isThisPlant(sample, wanted))
            continue;
        *serial = sample.label(QStringLiteral("serial"));
        *controller = sample.label(QStringLiteral("controller"));
        // Alarms and blocks have many samples under one metric name, so they need the label as
        // key. Other block metrics are dropped, since in the plain table each block would
        // overwrite the one before.
        if (sample.name == QLatin1String("zarion_alarm_active"))
            plant.alarms.insert(sample.label(QStringLiteral("alarm")), sample.value);
        else if (sample.name == QLatin1String("zarion_block_float_drift_flagged"))
            plant.blocksFlagged.insert(sample.label(QStringLiteral("block")).toInt(), sample.value);
        else if (!sample.name.startsWith(QLatin1String("zarion_block_")))
            plant.plain.insert(sample.name, sample.value);
    }
    return plant;
}

// Gives up to 12 significant digits, so 54.2 becomes "54.2". A missing, NaN or infinite value
// gives an empty text instead of a false zero.
QString figure(const PlantSamples &plant, const char *name)
{
    const auto found = plant.plain.constFind(QString::fromLatin1(name));
    return found != plant.plain.constEnd() && std::isfinite(*found) ? QString::number(*found, 'g', 12) : QString();
}

// A missing metric falls back to 0.0 and so reads as false.
bool flag(const PlantSamples &plant, const char *name)
{
    return plant.plain.value(QString::fromLatin1(name)) == 1.0;
}

LiveState liveStateOf(const PlantSamples &plant)
{
    LiveState state;
    state.ok = true;
    DisplayValues &v = state.values;
    v.voltage = figure(plant, "zarion_battery_voltage_volts");
    v.current = figure(plant, "zarion_battery_current_amperes");
    v.capacity = figure(plant, "zarion_battery_capacity_ah");
    v.batteryTemperature = figure(plant, "zarion_battery_temperature_celsius");
    v.mode = quint8(plant.plain.value(QStringLiteral("zarion_battery_mode")));
    v.mains = flag(plant, "zarion_mains_failed");
    v.status = flag(plant, "zarion_test_running") ? kTestRunning : kTestIdle;
    // The position in the array decides the key looked up, and the page's alarm label must equal
    // that key. An alarm with no sample counts as inactive.
    for (std::size_t i = 0; i < state.alarms.size(); ++i)
        state.alarms[i] = plant.alarms.value(QString::fromLatin1(alarmJsonKey(i))) == 1.0;
    return state;
}

BackupResult backupOf(const PlantSamples &plant)
{
    BackupResult backup;
    const auto runtime = plant.plain.constFind(QStringLiteral("zarion_battery_runtime_seconds"));
    if (runtime == plant.plain.constEnd() || !std::isfinite(*runtime)) {
        backup.gap = BackupGap::NoKeptArchive;
        return backup;
    }
    backup.available = true;
    backup.seconds = *runtime;
    // The charge is optional and does not affect availability. A ratio of 0.85 is stored as 85
    // percent.
    const auto charge = plant.plain.constFind(QStringLiteral("zarion_battery_charge_ratio"));
    if (charge != plant.plain.constEnd() && std::isfinite(*charge))
        backup.chargePercent = *charge * 100.0;
    return backup;
}

std::optional<HealthVerdict> verdictOf(const PlantSamples &plant)
{
    const auto capacity = plant.plain.constFind(QStringLiteral("zarion_last_test_capacity_percent"));
    if (capacity == plant.plain.constEnd() || !std::isfinite(*capacity))
        return std::nullopt;
    // Both limits belong to the better verdict: 90 is Normal, 89.9 and 80 are Attention, 79.9 is
    // Replace.
    if (*capacity >= kNormalPercent)
        return HealthVerdict::Normal;
    return *capacity >= kAttentionPercent ? HealthVerdict::Attention : HealthVerdict::Replace;
}

FloatDriftReport driftOf(const PlantSamples &plant)
{
    FloatDriftReport report;
    for (auto it = plant.blocksFlagged.constBegin(); it != plant.blocksFlagged.constEnd(); ++it) {
        BlockDrift block;
        block.block = it.key();
        block.state = it.value() == 1.0 ? BlockDrift::State::Beyond : BlockDrift::State::Steady;
        report.blocks.append(block);
    }
    // QHash iterates in no particular order, so the blocks are sorted by number to give the same
    // report each time.
    std::sort(report.blocks.begin(), report.blocks.end(), [](const BlockDrift &a, const BlockDrift &b) { return a.block < b.block; });
    return report;
}

} // namespace

bool AgentPlant::fromPage(const QVector<MetricsPage::Sample> &samples, const QString &wanted, AgentPlant *plant, QString *why)
{
    const QStringList plants = plantsOn(samples);
    if (plants.isEmpty()) {
        *why = QStringLiteral("на странице нет ни одного контроллера (это страница агента?)");
        return false;
    }
    if (wanted.isEmpty() && plants.size() > 1) {
        *why = QStringLiteral("на странице агента несколько контроллеров (%1): укажите --controller").arg(plants.join(QStringLiteral(", ")));
        return false;
    }
    // first() is valid here because an empty list was refused above.
    const QString name = wanted.isEmpty() ? plants.first() : wanted;
    const PlantSamples found = collect(samples, name, &plant->serial, &plant->controller);
    // A listed plant has at least its link sample in the plain table, so an empty table means that
    // the name matched nothing usable.
    if (found.plain.isEmpty()) {
        *why = QStringLiteral("контроллера «%1» нет на странице агента (есть: %2)").arg(name, plants.join(QStringLiteral(", ")));
        return false;
    }
    if (found.plain.value(QStringLiteral("zarion_link_up")) != 1.0) {
        *why = QStringLiteral("агент не на связи с контроллером «%1»").arg(name);
        return false;
    }
    // The voltage stands for the whole live state: without it the remaining figures would come out
    // empty and the alarms inactive.
    if (!found.plain.contains(QStringLiteral("zarion_battery_voltage_volts"))) {
        *why = QStringLiteral("агент не отдаёт состояние контроллера «%1»: данные устарели").arg(name);
        return false;
    }
    plant->state = liveStateOf(found);
    plant->backup = backupOf(found);
    plant->verdict = verdictOf(found);
    plant->drift = driftOf(found);
    return true;
}
