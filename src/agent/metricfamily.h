#pragma once

#include <QByteArray>

// One family of the agent's metrics page: its name, its type and its one HELP text, so
// that a family the agent of one controller and the agent of many both show reads the same.
struct MetricFamily
{
    const char *name;
    const char *type;
    const char *help;

    // The "# HELP" and "# TYPE" lines that open the family.
    QByteArray header() const;

    static const MetricFamily mqttConnected;
    static const MetricFamily mqttReconnects;
};
