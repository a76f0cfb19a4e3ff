#pragma once

#include "agent/metricfamily.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The samples of one part of a metrics page (one controller's, or the agent's own),
// family by family in the order first added: the one-controller page writes them as
// they stand, the page of many merges the controllers' samples family by family.
class MetricSamples
{
public:
    struct Sample
    {
        // The sample's own labels after the part's common ones ("kind=\"crc\""), empty for none.
        QByteArray labels;
        double value = 0;
    };
    struct Family
    {
        MetricFamily family;
        QVector<Sample> samples;
    };

    // Labels every sample of the part carries first ("serial=\"1\",controller=\"a\""), empty for none.
    void setCommonLabels(const QByteArray &labels) { m_commonLabels = labels; }
    const QByteArray &commonLabels() const { return m_commonLabels; }
    // A sample of the family; samples of one family stay together wherever they are added.
    void add(const MetricFamily &family, double value, const QByteArray &labels = QByteArray());
    const QVector<Family> &families() const { return m_families; }

    // The part as a page of the text exposition format.
    QByteArray text() const;
    // One sample line of a family, the common labels first; NaN is written as Prometheus reads it.
    static void writeSample(QByteArray *out, const QByteArray &family, const QByteArray &commonLabels,
                            const Sample &sample);
    // One label, its value escaped for the exposition format.
    static QByteArray label(const QByteArray &name, const QString &value);

private:
    QByteArray m_commonLabels;
    QVector<Family> m_families;
};
