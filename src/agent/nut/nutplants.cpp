/*
 * Keeps the latest snapshot of each plant together with what clients have done to it, and derives
 * the served variables from both. publish() replaces a plant's whole entry but carries over its
 * flags and logins. Whatever changes the snapshot or the forced shutdown flag must call remap()
 * afterwards, or clients would go on reading the old variables.
 */
#include "agent/nut/nutplants.h"

#include "documents/alarmclassification.h"

const NutVariable *NutPlants::Plant::variable(const QByteArray &variableName) const
{
    for (const NutVariable &v : variables) {
        if (v.name == variableName)
            return &v;
    }
    return nullptr;
}

QByteArray NutPlants::Plant::description() const
{
    const NutVariable *named = variable("device.description");
    return named ? named->value : QByteArrayLiteral("Unavailable");
}

void NutPlants::publish(const QByteArray &name, const PlantSnapshot &snapshot)
{
    const Plant *old = find(name);
    auto plant = std::make_unique<Plant>(Plant{name, snapshot, {}, old && old->forcedShutdown, old && old->onBattery,
                                               old ? old->clients : QList<QByteArray>()});
    // A snapshot without current data leaves both flags as they were, so a lost link to the plant
    // is not taken for the mains coming back.
    if (plant->isCurrent()) {
        const bool onBattery = AlarmClassification::contextOf(*snapshot.state).mainsFailed;
        // Needs a failure seen earlier: a flag set while the mains are present outlasts further
        // mains states, and goes when a later failure ends.
        if (plant->onBattery && !onBattery)
            plant->forcedShutdown = false;
        plant->onBattery = onBattery;
    }
    remap(plant.get());
    m_plants[name] = std::move(plant);
}

// The flags and logins go with the entry; a plant published again under this name starts without
// them.
void NutPlants::withdraw(const QByteArray &name)
{
    m_plants.erase(name);
}

QList<QByteArray> NutPlants::names() const
{
    QList<QByteArray> names;
    for (const auto &entry : m_plants)
        names << entry.first;
    return names;
}

const NutPlants::Plant *NutPlants::find(const QByteArray &name) const
{
    const auto found = m_plants.find(name);
    return found == m_plants.end() ? nullptr : found->second.get();
}

void NutPlants::setForcedShutdown(const QByteArray &name)
{
    const auto found = m_plants.find(name);
    if (found == m_plants.end())
        return;
    found->second->forcedShutdown = true;
    remap(found->second.get());
}

void NutPlants::addClient(const QByteArray &name, const QByteArray &address)
{
    const auto found = m_plants.find(name);
    if (found != m_plants.end())
        found->second->clients.append(address);
}

void NutPlants::removeClient(const QByteArray &name, const QByteArray &address)
{
    const auto found = m_plants.find(name);
    // Takes out a single entry: of two connections from one address the other stays counted.
    if (found != m_plants.end())
        found->second->clients.removeOne(address);
}

void NutPlants::remap(Plant *plant) const
{
    NutVariableMap::Inputs inputs;
    inputs.lowRuntimeSeconds = m_lowRuntimeSeconds;
    inputs.forcedShutdown = plant->forcedShutdown;
    plant->variables = NutVariableMap::variablesOf(plant->snapshot, inputs);
}
