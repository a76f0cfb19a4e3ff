#pragma once

#include "agent/metricsamples.h"
#include "agent/metricsindexpage.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

#include <mutex>

// The one metrics page of an agent of many controllers. Each controller hands in its
// samples when something on it changed; the page Prometheus reads is put together
// only when it asks, each family's HELP and TYPE once and every controller's samples
// of it beneath. Safe to use from the metrics server's thread while the controllers write.
class FleetMetricsPage
{
public:
    // The agent's own families (its broker connection), shown first, without controller labels.
    void setAgentPart(const MetricSamples &samples);
    // One controller's samples, under its name; they replace what it handed in before.
    void setController(const QString &name, const MetricSamples &samples);
    // The controller leaves the page and the index.
    void removeController(const QString &name);

    QByteArray page() const;
    // The page at "/" that names the controllers.
    MetricsIndexPage *index() { return &m_index; }

private:
    mutable std::mutex m_mutex;
    MetricSamples m_agentPart;
    QMap<QString, MetricSamples> m_controllers;
    // Families in the order first seen, so that the page keeps one order from scrape to
    // scrape, and where each stands in it.
    QVector<MetricFamily> m_familyOrder;
    QHash<QByteArray, int> m_familyIndex;
    MetricsIndexPage m_index;
};
