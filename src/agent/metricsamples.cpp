/*
 * Collects metric samples by family and writes them in the Prometheus text format. A family is
 * opened by its first sample, so none stands empty, and text() puts its header once before its
 * samples.
 */
#include "agent/metricsamples.h"

#include <cmath>

void MetricSamples::add(const MetricFamily &family, double value, const QByteArray &labels)
{
    // The search runs from the end, so a run of samples for one family finds it at once. Only
    // names are compared; the type and help first given stay.
    for (int i = m_families.size() - 1; i >= 0; --i) {
        if (m_families.at(i).family.name == family.name) {
            m_families[i].samples.append(Sample{labels, value});
            return;
        }
    }
    m_families.append(Family{family, {Sample{labels, value}}});
}

QByteArray MetricSamples::text() const
{
    QByteArray out;
    for (const Family &family : m_families) {
        out += family.family.header();
        for (const Sample &sample : family.samples)
            writeSample(&out, family.family.name, m_commonLabels, sample);
    }
    return out;
}

void MetricSamples::writeSample(QByteArray *out, const QByteArray &family, const QByteArray &commonLabels,
                                const Sample &sample)
{
    *out += family;
    if (!commonLabels.isEmpty() || !sample.labels.isEmpty()) {
        *out += '{';
        *out += commonLabels;
        // The comma is written only between two non-empty parts.
        if (!commonLabels.isEmpty() && !sample.labels.isEmpty())
            *out += ',';
        *out += sample.labels;
        *out += '}';
    }
    *out += ' ';
    // Fifteen digits keep a controller's decimals and a time stamp's milliseconds as they were.
    *out += std::isnan(sample.value) ? QByteArrayLiteral("NaN") : QByteArray::number(sample.value, 'g', 15);
    *out += '\n';
}

QByteArray MetricSamples::label(const QByteArray &name, const QString &value)
{
    QByteArray escaped = value.toUtf8();
    // Backslashes go first: replaced after the quotes, they would double the backslash just put
    // before a quote, and the value would end early.
    escaped.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return name + "=\"" + escaped + '"';
}
