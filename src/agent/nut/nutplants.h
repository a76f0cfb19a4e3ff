#pragma once

#include "agent/nut/nutvariable.h"
#include "agent/nut/nutvariablemap.h"
#include "agent/plantsnapshot.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <map>
#include <memory>

// The NUT server's "ups" list: each plant under its NUT name with its variables as the
// map gives them, whether they may be served, the forced shutdown flag a primary upsmon
// set, and who logged in to it.
class NutPlants
{
public:
    struct Plant
    {
        QByteArray name;
        PlantSnapshot snapshot;
        QVector<NutVariable> variables;
        bool forcedShutdown = false;
        // The mains had failed at the last current state: their return ends a forced shutdown.
        bool onBattery = false;
        // The addresses of the connections logged in to it, one entry per connection.
        QList<QByteArray> clients;

        bool isCurrent() const { return snapshot.isCurrent() && snapshot.state.has_value(); }
        const NutVariable *variable(const QByteArray &variableName) const;
        // GET UPSDESC: the operator's name of the controller, else NUT's "Unavailable".
        QByteArray description() const;
    };

    explicit NutPlants(int lowRuntimeSeconds = 300) : m_lowRuntimeSeconds(lowRuntimeSeconds) {}

    void publish(const QByteArray &name, const PlantSnapshot &snapshot);
    void withdraw(const QByteArray &name);
    const Plant *find(const QByteArray &name) const;
    QList<QByteArray> names() const;

    // The flag stays until a mains failure of the plant ends, so that the servers shut
    // down by it are not shut down again as soon as they start.
    void setForcedShutdown(const QByteArray &name);
    void addClient(const QByteArray &name, const QByteArray &address);
    void removeClient(const QByteArray &name, const QByteArray &address);

private:
    void remap(Plant *plant) const;

    int m_lowRuntimeSeconds;
    // Held by pointer: the compiler misjudges the snapshot's assignment, so plants are never assigned.
    std::map<QByteArray, std::unique_ptr<Plant>> m_plants;
};
