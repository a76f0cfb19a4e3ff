#pragma once

#include "agent/nut/nutvariable.h"
#include "agent/plantsnapshot.h"

#include <QByteArray>
#include <QVector>

// The one map from a plant's snapshot to the variables of its NUT "ups": NUT's standard
// names where NUT has the quantity (ups.status, battery.voltage, battery.runtime, ...),
// each block as battery.block.N.*, and every other variable of the plant's table under
// its own name. Values and meanings are printable ASCII, as NUT's clients drop every
// other byte; the plant's Russian texts stand by their codes. docs/nut.md lists them all.
class NutVariableMap
{
public:
    // What the map needs besides the snapshot.
    struct Inputs
    {
        // Below this backup time, in seconds, the battery counts as low (LB).
        int lowRuntimeSeconds = 300;
        // A primary upsmon set the forced shutdown flag.
        bool forcedShutdown = false;
    };

    // The variables in a fixed order, those without a value left out.
    static QVector<NutVariable> variablesOf(const PlantSnapshot &snapshot, const Inputs &inputs);
    // ups.status alone: OL or OB, with CHRG, DISCHRG, LB, ALARM, TEST, OFF and FSD as they apply.
    static QByteArray statusOf(const PlantSnapshot &snapshot, const Inputs &inputs);
    // The variable's meaning for GET DESC; empty for a name the map never gives.
    static QByteArray descriptionOf(const QByteArray &name);
    // The instant commands every ups offers, and their meanings for GET CMDDESC.
    static QVector<QByteArray> commands();
    static QByteArray commandDescriptionOf(const QByteArray &command);
};
