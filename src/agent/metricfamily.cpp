/*
 * Defines the fixed metric families of the agent and writes the two lines that introduce a family
 * on a metrics page. Each definition gives name, type and help in the order of the struct's
 * fields. MetricSamples groups samples by the family's name alone, so two families must not share
 * one. The objects are built during static initialisation, so another file's static objects must
 * not rely on them while they are being constructed themselves.
 */
#include "agent/metricfamily.h"

const MetricFamily MetricFamily::linkUp{"zarion_link_up", "gauge", "1 while the controller answers the poll cycle."};
const MetricFamily MetricFamily::polls{"zarion_polls_total", "counter", "Exchanges with the controller that succeeded."};
const MetricFamily MetricFamily::pollErrors{"zarion_poll_errors_total", "counter",
                                            "Failed exchanges with the controller, each attempt, by kind."};
const MetricFamily MetricFamily::mqttConnected{"zarion_mqtt_connected", "gauge",
                                               "1 while the agent is connected to the MQTT broker."};
const MetricFamily MetricFamily::mqttReconnects{"zarion_mqtt_reconnects_total", "counter",
                                                "Attempts to connect to the broker after the first one."};
const MetricFamily MetricFamily::topicClashes{"zarion_mqtt_topic_clashes_total", "counter",
                                              "Other agents seen publishing under this controller's topics."};
const MetricFamily MetricFamily::testsWaiting{"zarion_tests_waiting", "gauge",
                                              "Archived tests not yet published to the broker."};
// In seconds, not milliseconds: a moment with a fraction goes out as 1700000000.123.
const MetricFamily MetricFamily::lastStateTimestamp{
    "zarion_last_state_timestamp_seconds", "gauge",
    "When the newest live state came from the controller, by the agent's clock (Unix time)."};
const MetricFamily MetricFamily::clockFrozen{
    "zarion_controller_clock_frozen", "gauge",
    "1 while the live states keep coming with the controller's clock standing still (a replayed state)."};
const MetricFamily MetricFamily::lastTestCapacity{"zarion_last_test_capacity_percent", "gauge",
                                                  "Capacity of the last completed test against the rated capacity."};
const MetricFamily MetricFamily::lastTestWeakestBlock{"zarion_last_test_weakest_block", "gauge",
                                                      "Number of the weakest block in the last completed test."};
// The sign matters: a block at 2.21 V against a mean of 2.25 V gives -0.04.
const MetricFamily MetricFamily::blockFloatDeviation{
    "zarion_block_float_deviation_volts", "gauge",
    "The block's voltage on float charge less the mean of the blocks, mean of the newest plant day."};
const MetricFamily MetricFamily::blockFloatDriftFlagged{
    "zarion_block_float_drift_flagged", "gauge",
    "1 while the block's float voltage stays beyond the threshold or its trend reaches it within 30 days."};
const MetricFamily MetricFamily::agentControllers{"zarion_agent_controllers", "gauge",
                                                  "Controllers the agent's configuration names."};

QByteArray MetricFamily::header() const
{
    // The help text goes in as it stands, so it must hold no line break or backslash, which the
    // exposition format wants escaped. The closing line break lets the first sample follow
    // directly.
    return QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}
