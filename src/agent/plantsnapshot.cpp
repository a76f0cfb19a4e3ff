/*
 * Scans the snapshot's variables in order; the returned pointer borrows from them.
 */
#include "agent/plantsnapshot.h"

const PlantVariable *PlantSnapshot::variable(const QString &variableName) const
{
    for (const PlantVariable &v : variables) {
        if (v.name == variableName)
            return &v;
    }
    return nullptr;
}
