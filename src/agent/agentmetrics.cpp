#include "agent/agentmetrics.h"
#include "agent/metricfamily.h"

#include "documents/plantvariables.h"

#include <QStringList>
#include <QTextStream>


namespace {

// A variable as a sample value: flags 1 or 0, "NaN" when the controller's text is not a number.
QString metricValue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.isDouble() ? QString::number(value.toDouble(), 'g', 12) : QStringLiteral("NaN");
}

QString escapeLabel(QString value)
{
    return value.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

void family(QTextStream &out, const char *name, const char *type, const char *help)
{
    out << MetricFamily{name, type, help}.header();
}

void family(QTextStream &out, const MetricFamily &family)
{
    out << family.header();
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

void AgentMetrics::setExtraLabels(const QVector<QPair<QString, QString>> &labels)
{
    m_extraLabels.clear();
    for (const auto &label : labels)
        m_extraLabels += QStringLiteral(",%1=\"%2\"").arg(label.first, escapeLabel(label.second));
}

QStringList AgentMetrics::ownLabelNames()
{
    return {QStringLiteral("serial"), QStringLiteral("controller"), QStringLiteral("kind"), QStringLiteral("alarm"),
            QStringLiteral("class"), QStringLiteral("block")};
}

QString AgentMetrics::labels(const QString &extraName, const QString &extraValue) const
{
    QString text = QStringLiteral("{serial=\"%1\"").arg(escapeLabel(m_serial)) + m_extraLabels;
    if (!extraName.isEmpty())
        text += QStringLiteral(",%1=\"%2\"").arg(extraName, escapeLabel(extraValue));
    return text + QLatin1Char('}');
}

QString AgentMetrics::alarmLabels(const PlantVariable &variable) const
{
    QString text = labels(QStringLiteral("alarm"), variable.metricLabel);
    text.chop(1);
    return text + QStringLiteral(",class=\"%1\"}").arg(variable.metricClass);
}

void AgentMetrics::mqttFamilies(QTextStream &out) const
{
    if (!m_sharedBroker) {
        family(out, MetricFamily::mqttConnected);
        out << MetricFamily::mqttConnected.name << labels() << ' ' << (m_mqttConnected ? 1 : 0) << '\n';
        family(out, MetricFamily::mqttReconnects);
        out << MetricFamily::mqttReconnects.name << labels() << ' ' << m_mqttReconnects << '\n';
    }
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
        family(out, "zarion_controller_clock_frozen", "gauge",
               "1 while the live states keep coming with the controller's clock standing still (a replayed state).");
        out << "zarion_controller_clock_frozen" << labels() << ' ' << (m_clockFrozen ? 1 : 0) << '\n';
    }
    // Old values are no measurement: while the link is down or the state is stale the
    // samples are left out, not repeated.
    if (m_state && m_linkUp && m_stateCurrent) {
        writePlant(out);
        writeBackup(out);
    }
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

// The plant's series by the table of the plant's variables, in the table's order;
// a family's lines follow its one header.
void AgentMetrics::writePlant(QTextStream &out) const
{
    QString family;
    for (const PlantVariable &variable : PlantVariables::ofLiveState(*m_state)) {
        if (variable.metric.isEmpty())
            continue;
        if (variable.metric != family) {
            family = variable.metric;
            out << "# HELP " << family << ' ' << variable.metricHelp << '\n' << "# TYPE " << family << " gauge\n";
        }
        out << family
            << (variable.metricLabel.isEmpty() ? labels() : alarmLabels(variable))
            << ' ' << metricValue(variable.value) << '\n';
    }
}

void AgentMetrics::setBackupVariables(const QVector<PlantVariable> &variables)
{
    // Copied into a vector of its own and swapped in, as the drift samples are.
    QVector<PlantVariable> copy(variables.cbegin(), variables.cend());
    m_backup.swap(copy);
}

// The backup time and charge as their own families; one without an estimate is left out
// rather than given as NaN.
void AgentMetrics::writeBackup(QTextStream &out) const
{
    for (const PlantVariable &variable : m_backup) {
        if (variable.metric.isEmpty() || !variable.value.isDouble())
            continue;
        out << "# HELP " << variable.metric << ' ' << variable.metricHelp << '\n'
            << "# TYPE " << variable.metric << " gauge\n"
            << variable.metric << labels() << ' '
            << QString::number(variable.value.toDouble() * variable.metricScale, 'g', 12) << '\n';
    }
}

void AgentMetrics::setFloatDrift(const FloatDriftReport &report)
{
    QVector<DriftSample> samples;
    for (const BlockDrift &drift : report.blocks)
        if (drift.deviationMv)
            samples.append(DriftSample{drift.block, *drift.deviationMv / 1000.0, drift.flagged()});
    // Swapped in rather than assigned: the compiler misjudges the vector's assignment.
    m_drift.swap(samples);
}

// Daily figures from the history: they stand while the link is down, as the last test does.
void AgentMetrics::writeDrift(QTextStream &out) const
{
    if (m_drift.isEmpty())
        return;
    family(out, "zarion_block_float_deviation_volts", "gauge",
           "The block's voltage on float charge less the mean of the blocks, mean of the newest plant day.");
    for (const DriftSample &sample : m_drift)
        out << "zarion_block_float_deviation_volts" << labels(QStringLiteral("block"), QString::number(sample.block))
            << ' ' << QString::number(sample.volts, 'g', 12) << '\n';
    family(out, "zarion_block_float_drift_flagged", "gauge",
           "1 while the block's float voltage stays beyond the threshold or its trend reaches it within 30 days.");
    for (const DriftSample &sample : m_drift)
        out << "zarion_block_float_drift_flagged" << labels(QStringLiteral("block"), QString::number(sample.block))
            << ' ' << (sample.flagged ? 1 : 0) << '\n';
}
