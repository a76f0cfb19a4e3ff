#pragma once

#include <QByteArray>

// One family of the agent's metrics page: its name, its type and its one HELP text, so
// that a family the agent of one controller and the agent of many both show reads the same.
struct MetricFamily
{
    QByteArray name;
    QByteArray type;
    QByteArray help;

    // The "# HELP" and "# TYPE" lines that open the family.
    QByteArray header() const;

    // The families that are the agent's own, not a plant variable's.
    static const MetricFamily linkUp;
    static const MetricFamily polls;
    static const MetricFamily pollErrors;
    static const MetricFamily mqttConnected;
    static const MetricFamily mqttReconnects;
    static const MetricFamily topicClashes;
    static const MetricFamily testsWaiting;
    static const MetricFamily lastStateTimestamp;
    static const MetricFamily clockFrozen;
    static const MetricFamily lastTestCapacity;
    static const MetricFamily lastTestWeakestBlock;
    static const MetricFamily blockFloatDeviation;
    static const MetricFamily blockFloatDriftFlagged;
    static const MetricFamily agentControllers;
};
