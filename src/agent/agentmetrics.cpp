#include "agent/agentmetrics.h"

#include "documents/livestatejson.h"

#include <QStringList>
#include <QTextStream>

#include <cmath>

namespace {

// A measured text as a sample value; "NaN" when the controller's text is not a number.
QString sampleValue(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? QString::number(value, 'g', 12) : QStringLiteral("NaN");
}

QString escapeLabel(QString value)
{
    return value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

void family(QTextStream &out, const char *name, const char *type, const char *help)
{
    out << "# HELP " << name << ' ' << help << '\n' << "# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

AgentMetrics::AgentMetrics()
{
    for (const QString &kind : pollErrorKinds())
        m_errors.insert(kind, 0);
}

QStringList AgentMetrics::pollErrorKinds()
{
    return {QStringLiteral("timeout"), QStringLiteral("crc"), QStringLiteral("not_recognised"),
            QStringLiteral("refused"), QStringLiteral("port"), QStringLiteral("other")};
}

void AgentMetrics::setLiveState(const LiveState &state, const QDateTime &receivedAt)
{
    m_state.emplace(state);
    m_stateReceivedAt = receivedAt;
}

void AgentMetrics::countPollError(const QString &kind)
{
    ++m_errors[m_errors.contains(kind) ? kind : QStringLiteral("other")];
}

void AgentMetrics::setLastTest(std::optional<double> capacityPercent, int weakestBlock)
{
    m_lastCapacityPercent = capacityPercent;
    m_lastWeakestBlock = weakestBlock;
}

QString AgentMetrics::labels(const QString &extraName, const QString &extraValue) const
{
    QString text = QStringLiteral("{serial=\"%1\"").arg(escapeLabel(m_serial));
    if (!extraName.isEmpty())
        text += QStringLiteral(",%1=\"%2\"").arg(extraName, escapeLabel(extraValue));
    return text + QLatin1Char('}');
}

void AgentMetrics::mqttFamilies(QTextStream &out) const
{
    family(out, "zarion_mqtt_connected", "gauge", "1 while the agent is connected to the MQTT broker.");
    out << "zarion_mqtt_connected" << labels() << ' ' << (m_mqttConnected ? 1 : 0) << '\n';
    family(out, "zarion_mqtt_reconnects_total", "counter", "Attempts to connect to the broker after the first one.");
    out << "zarion_mqtt_reconnects_total" << labels() << ' ' << m_mqttReconnects << '\n';
    family(out, "zarion_mqtt_topic_clashes_total", "counter", "Other agents seen publishing under this controller's topics.");
    out << "zarion_mqtt_topic_clashes_total" << labels() << ' ' << m_topicClashes << '\n';
    family(out, "zarion_tests_waiting", "gauge", "Archived tests not yet published to the broker.");
    out << "zarion_tests_waiting" << labels() << ' ' << m_testsWaiting << '\n';
}

QByteArray AgentMetrics::page() const
{
    QString text;
    QTextStream out(&text);
    family(out, "zarion_link_up", "gauge", "1 while the controller answers the poll cycle.");
    out << "zarion_link_up" << labels() << ' ' << (m_linkUp ? 1 : 0) << '\n';
    family(out, "zarion_polls_total", "counter", "Exchanges with the controller that succeeded.");
    out << "zarion_polls_total" << labels() << ' ' << m_polls << '\n';
    family(out, "zarion_poll_errors_total", "counter", "Failed exchanges with the controller, each attempt, by kind.");
    for (auto it = m_errors.cbegin(); it != m_errors.cend(); ++it)
        out << "zarion_poll_errors_total" << labels(QStringLiteral("kind"), it.key()) << ' ' << it.value() << '\n';
    if (m_mqttEnabled)
        mqttFamilies(out);
    if (m_state) {
        family(out, "zarion_last_state_timestamp_seconds", "gauge",
               "When the newest live state came from the controller, by the agent's clock (Unix time).");
        out << "zarion_last_state_timestamp_seconds" << labels() << ' '
            << QString::number(m_stateReceivedAt.toMSecsSinceEpoch() / 1000.0, 'f', 3) << '\n';
    }
    // Old values are no measurement: while the link is down or the state is stale the
    // samples are left out, not repeated.
    if (m_state && m_linkUp && m_stateCurrent)
        writePlant(out);
    if (m_lastCapacityPercent) {
        family(out, "zarion_last_test_capacity_percent", "gauge", "Capacity of the last completed test against the rated capacity.");
        out << "zarion_last_test_capacity_percent" << labels() << ' ' << QString::number(*m_lastCapacityPercent, 'g', 12) << '\n';
    }
    if (m_lastWeakestBlock > 0) {
        family(out, "zarion_last_test_weakest_block", "gauge", "Number of the weakest block in the last completed test.");
        out << "zarion_last_test_weakest_block" << labels() << ' ' << m_lastWeakestBlock << '\n';
    }
    writeDrift(out);
    out.flush();
    return text.toUtf8();
}

void AgentMetrics::writePlant(QTextStream &out) const
{
    const DisplayValues &v = m_state->values;
    family(out, "zarion_battery_voltage_volts", "gauge", "Battery voltage.");
    out << "zarion_battery_voltage_volts" << labels() << ' ' << sampleValue(v.voltage) << '\n';
    family(out, "zarion_battery_current_amperes", "gauge", "Battery current, negative while discharging.");
    out << "zarion_battery_current_amperes" << labels() << ' ' << sampleValue(v.current) << '\n';
    family(out, "zarion_battery_capacity_ah", "gauge", "Battery capacity in ampere-hours.");
    out << "zarion_battery_capacity_ah" << labels() << ' ' << sampleValue(v.capacity) << '\n';
    family(out, "zarion_mains_failed", "gauge", "1 while the mains have failed.");
    out << "zarion_mains_failed" << labels() << ' ' << (v.mains ? 1 : 0) << '\n';
    family(out, "zarion_battery_mode", "gauge", "Battery mode code (0 discharge, 1 charge, 2 float, ...).");
    out << "zarion_battery_mode" << labels() << ' ' << v.mode << '\n';
    family(out, "zarion_test_running", "gauge", "1 while a battery test runs.");
    out << "zarion_test_running" << labels() << ' ' << (v.status == 2 ? 1 : 0) << '\n';
    family(out, "zarion_alarm_active", "gauge", "1 while the alarm is active.");
    for (std::size_t i = 0; i < m_state->alarms.size(); ++i)
        out << "zarion_alarm_active" << labels(QStringLiteral("alarm"), QString::fromLatin1(alarmJsonKey(i)))
            << ' ' << (m_state->alarms[i] ? 1 : 0) << '\n';
}

// Daily figures from the history: they stand while the link is down, as the last test does.
void AgentMetrics::writeDrift(QTextStream &out) const
{
    bool any = false;
    for (const BlockDrift &drift : m_drift.blocks)
        any = any || drift.deviationMv;
    if (!any)
        return;
    family(out, "zarion_block_float_deviation_volts", "gauge",
           "The block's voltage on float charge less the mean of the blocks, mean of the newest plant day.");
    for (const BlockDrift &drift : m_drift.blocks)
        if (drift.deviationMv)
            out << "zarion_block_float_deviation_volts" << labels(QStringLiteral("block"), QString::number(drift.block))
                << ' ' << QString::number(*drift.deviationMv / 1000.0, 'g', 12) << '\n';
    family(out, "zarion_block_float_drift_flagged", "gauge",
           "1 while the block's float voltage stays beyond the threshold or its trend reaches it within 30 days.");
    for (const BlockDrift &drift : m_drift.blocks)
        if (drift.deviationMv)
            out << "zarion_block_float_drift_flagged" << labels(QStringLiteral("block"), QString::number(drift.block))
                << ' ' << (drift.flagged() ? 1 : 0) << '\n';
}
