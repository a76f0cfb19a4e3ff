#pragma once

#include <QString>

// The names one value of the plant carries in each interface, side by side: `zarionctl
// get`, the live state document (zarion.status/1, also the agent's MQTT state), the
// minute history's columns and the agent's Prometheus series, all taken from
// PlantVariables so that the published table cannot fall behind the program.
class VariableNameTable
{
public:
    // The table in Markdown, one row per name, the blocks as one row each with N for the
    // block's number; docs/names.md holds it between its two marker lines.
    static QString markdown();
};
