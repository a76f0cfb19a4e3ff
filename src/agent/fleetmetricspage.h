#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

#include <mutex>

// The one metrics page of an agent of many controllers. Each controller hands in its
// own page when something on it changed; the page Prometheus reads is put together
// only when it asks, each family's HELP and TYPE once and the controllers' samples
// beneath. Safe to use from the metrics server's thread while the controllers write.
class FleetMetricsPage
{
public:
    // The agent's own families (its broker connection), shown first, without controller labels.
    void setAgentPart(const QByteArray &text);
    // One controller's page as AgentMetrics renders it, under its name.
    void setController(const QString &name, const QByteArray &page);
    void removeController(const QString &name);

    QByteArray page() const;

private:
    // One family of one controller: its header lines and its samples.
    struct Family
    {
        QByteArray header;
        QByteArray samples;
    };
    using Fragment = QHash<QByteArray, Family>;

    static Fragment split(const QByteArray &page, QVector<QByteArray> *order);

    mutable std::mutex m_mutex;
    QByteArray m_agentPart;
    QMap<QString, Fragment> m_controllers;
    // Families in the order first seen, so that the page keeps one order from scrape to scrape.
    QVector<QByteArray> m_familyOrder;
};
