#include "agent/metricfamily.h"

const MetricFamily MetricFamily::mqttConnected{"zarion_mqtt_connected", "gauge",
                                               "1 while the agent is connected to the MQTT broker."};
const MetricFamily MetricFamily::mqttReconnects{"zarion_mqtt_reconnects_total", "counter",
                                                "Attempts to connect to the broker after the first one."};

QByteArray MetricFamily::header() const
{
    return QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}
