#include "agent/agentmetrics.h"
#include "agent/metricfamily.h"

#include "documents/plantvariables.h"

#include <QStringList>


namespace {

// A variable as a sample value: flags 1 or 0, NaN when the controller's text is not a number.
double metricValue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return value.isDouble() ? value.toDouble() : qQNaN();
}

MetricFamily gaugeOf(const PlantVariable &variable)
{
    return MetricFamily{variable.metric.toLatin1(), QByteArrayLiteral("gauge"), variable.metricHelp.toUtf8()};
}

// A plant variable's own labels: its block or alarm key, and an alarm's class now.
QByteArray variableLabels(const PlantVariable &variable)
{
    if (variable.metricLabelName.isEmpty())
        return QByteArray();
    QByteArray labels = MetricSamples::label(variable.metricLabelName.toLatin1(), variable.metricLabel);
    if (!variable.metricClass.isEmpty())
        labels += ',' + MetricSamples::label("class", variable.metricClass);
    return labels;
}

}  // namespace

AgentMetrics::AgentMetrics()
{
    for (const QString &kind : pollErrorKinds())
        m_errors.insert(kind, 0);
    composeLabels();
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
    QVector<PlantVariable> variables = PlantVariables::ofLiveState(state);
    m_plantVariables.swap(variables);
}

void AgentMetrics::countPollError(const QString &kind)
{
    // An unlisted kind is counted as "other"; indexing by it directly would add a new key to the
    // map and so a new series to the page.
    ++m_errors[m_errors.contains(kind) ? kind : QStringLiteral("other")];
}

// The two figures are shown independently. An empty capacity, or a block number of zero or less,
// takes its family off the page.
void AgentMetrics::setLastTest(std::optional<double> capacityPercent, int weakestBlock)
{
    m_lastCapacityPercent = capacityPercent;
    m_lastWeakestBlock = weakestBlock;
}

void AgentMetrics::setSerial(const QString &serial)
{
    m_serial = serial;
    composeLabels();
}

void AgentMetrics::setExtraLabels(const QVector<QPair<QString, QString>> &labels)
{
    // Copied and swapped in, as the drift samples are.
    QVector<QPair<QString, QString>> copy(labels.cbegin(), labels.cend());
    m_extraLabels.swap(copy);
    composeLabels();
}

QStringList AgentMetrics::ownLabelNames()
{
    return {QStringLiteral("serial"), QStringLiteral("controller"), QStringLiteral("kind"), QStringLiteral("alarm"),
            QStringLiteral("class"), QStringLiteral("block"), QStringLiteral("name"), QStringLiteral("firmware"),
            QStringLiteral("model")};
}

void AgentMetrics::composeLabels()
{
    m_labels = MetricSamples::label("serial", m_serial);
    for (const auto &label : qAsConst(m_extraLabels))
        m_labels += ',' + MetricSamples::label(label.first.toLatin1(), label.second);
}

void AgentMetrics::setIdentity(const QVector<PlantVariable> &settings)
{
    m_identity.clear();
    for (const PlantVariable &variable : settings) {
        if (variable.metric.isEmpty() || variable.metricLabelName.isEmpty() || !variable.value.isString()
            || variable.value.toString().isEmpty())
            continue;
        if (m_identity.isEmpty())
            m_identityFamily = gaugeOf(variable);
        m_identity += (m_identity.isEmpty() ? "" : ",") + variableLabels(variable);
    }
}

void AgentMetrics::addMqtt(MetricSamples *out) const
{
    if (!m_sharedBroker) {
        out->add(MetricFamily::mqttConnected, m_mqttConnected ? 1 : 0);
        out->add(MetricFamily::mqttReconnects, double(m_mqttReconnects));
    }
    out->add(MetricFamily::topicClashes, double(m_topicClashes));
    out->add(MetricFamily::testsWaiting, m_testsWaiting);
}

QByteArray AgentMetrics::page() const
{
    return samples().text();
}

MetricSamples AgentMetrics::samples() const
{
    MetricSamples out;
    out.setCommonLabels(m_labels);
    out.add(MetricFamily::linkUp, m_linkUp ? 1 : 0);
    out.add(MetricFamily::polls, double(m_polls));
    for (auto it = m_errors.cbegin(); it != m_errors.cend(); ++it)
        out.add(MetricFamily::pollErrors, double(it.value()), MetricSamples::label("kind", it.key()));
    if (m_mqttEnabled)
        addMqtt(&out);
    if (!m_identity.isEmpty())
        out.add(m_identityFamily, 1, m_identity);
    if (m_state) {
        out.add(MetricFamily::lastStateTimestamp, m_stateReceivedAt.toMSecsSinceEpoch() / 1000.0);
        out.add(MetricFamily::clockFrozen, m_clockFrozen ? 1 : 0);
    }
    // Old values are no measurement: while the link is down or the state is stale the
    // samples are left out, not repeated.
    if (m_state && m_linkUp && m_stateCurrent) {
        addPlant(&out);
        addBackup(&out);
    }
    if (m_lastCapacityPercent)
        out.add(MetricFamily::lastTestCapacity, *m_lastCapacityPercent);
    if (m_lastWeakestBlock > 0)
        out.add(MetricFamily::lastTestWeakestBlock, m_lastWeakestBlock);
    addDrift(&out);
    return out;
}

// The plant's series by the table of the plant's variables, in the table's order.
void AgentMetrics::addPlant(MetricSamples *out) const
{
    MetricFamily family;
    for (const PlantVariable &variable : m_plantVariables) {
        if (variable.metric.isEmpty())
            continue;
        if (variable.metric.toLatin1() != family.name)
            family = gaugeOf(variable);
        out->add(family, metricValue(variable.value), variableLabels(variable));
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
void AgentMetrics::addBackup(MetricSamples *out) const
{
    for (const PlantVariable &variable : m_backup) {
        if (variable.metric.isEmpty() || !variable.value.isDouble())
            continue;
        out->add(gaugeOf(variable), variable.value.toDouble() * variable.metricScale);
    }
}

// Each report replaces the former one whole, so one without deviations clears both drift families.
// Blocks without a deviation are skipped, and millivolts become volts: 25 mV is kept as 0.025.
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
void AgentMetrics::addDrift(MetricSamples *out) const
{
    for (const DriftSample &sample : m_drift)
        out->add(MetricFamily::blockFloatDeviation, sample.volts, MetricSamples::label("block", QString::number(sample.block)));
    for (const DriftSample &sample : m_drift)
        out->add(MetricFamily::blockFloatDriftFlagged, sample.flagged ? 1 : 0,
                 MetricSamples::label("block", QString::number(sample.block)));
}
