/*
 * Merges the samples of many controllers into one text with each family's lines together. Writers
 * replace whole sample sets under the mutex, and page() holds it while it groups them by
 * m_familyIndex.
 */
#include "agent/fleetmetricspage.h"

void FleetMetricsPage::setAgentPart(const MetricSamples &samples)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_agentPart = samples;
}

void FleetMetricsPage::setController(const QString &name, const MetricSamples &samples)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const MetricSamples::Family &family : samples.families()) {
        if (!m_familyIndex.contains(family.family.name)) {
            // The index is the place the family is about to take: after two known families the
            // third gets 2. Families are never taken out, so a stored index stays valid.
            m_familyIndex.insert(family.family.name, m_familyOrder.size());
            m_familyOrder.append(family.family);
        }
    }
    m_controllers[name] = samples;
}

void FleetMetricsPage::removeController(const QString &name)
{
    m_index.removeController(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controllers.remove(name);
}

// Each controller's samples go to their family's place, in the controllers' order;
// a family no controller has any more is left out.
QByteArray FleetMetricsPage::page() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<QByteArray> lines(m_familyOrder.size());
    for (const MetricSamples &controller : m_controllers) {
        for (const MetricSamples::Family &family : controller.families()) {
            // setController() entered every family of these samples, so the lookup cannot miss and
            // fall back to 0.
            QByteArray *out = &lines[m_familyIndex.value(family.family.name)];
            for (const MetricSamples::Sample &sample : family.samples)
                MetricSamples::writeSample(out, family.family.name, controller.commonLabels(), sample);
        }
    }
    QByteArray text = m_agentPart.text();
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            text += m_familyOrder.at(i).header() + lines.at(i);
    }
    return text;
}
