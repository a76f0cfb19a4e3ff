#include "history/hoursummary.h"

namespace {

void putVarint(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

bool getVarint(const QByteArray &in, int *pos, quint64 *v)
{
    quint64 result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (*pos >= in.size())
            return false;
        const auto byte = static_cast<unsigned char>(in.at((*pos)++));
        result |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            *v = result;
            return true;
        }
    }
    return false;
}

quint64 zigzag(qint64 v) { return (quint64(v) << 1) ^ quint64(v >> 63); }
qint64 unzigzag(quint64 v) { return qint64(v >> 1) ^ -qint64(v & 1); }

// The blob's fields per part, each as the difference from the same field of the part
// before: neighbouring blocks read alike, so most take a byte or two.
qint64 HourSummary::Part::*const kFields[] = {&HourSummary::Part::minimum, &HourSummary::Part::sum,
                                              &HourSummary::Part::maximum};

}  // namespace

void HourSummary::Part::add(qint64 low, qint64 mean, qint64 high, qint64 weight)
{
    minimum = minutes ? qMin(minimum, low) : low;
    maximum = minutes ? qMax(maximum, high) : high;
    sum += mean * weight;
    samples += weight;
    ++minutes;
}

void HourSummary::Part::merge(const Part &other)
{
    if (!other.minutes)
        return;
    minimum = minutes ? qMin(minimum, other.minimum) : other.minimum;
    maximum = minutes ? qMax(maximum, other.maximum) : other.maximum;
    sum += other.sum;
    samples += other.samples;
    minutes += other.minutes;
}

void HourSummary::add(const MinuteRecord &r)
{
    m_battery[0].add(r.voltageMin, r.voltageMean, r.voltageMax, r.samples);
    m_battery[1].add(r.currentMin, r.currentMean, r.currentMax, r.samples);
    m_battery[2].add(r.temperature, r.temperature, r.temperature, r.samples);
    // The packed minute pads the shorter list to the longer one's length.
    const int count = qMax(r.blockVoltages.size(), r.blockTemperatures.size());
    if (m_blockCount < 0) {
        m_blockCount = count;
        m_blocks.resize(2 * count);
    } else if (m_blockCount != count) {
        m_blocksUniform = false;
    }
    if (!m_blocksUniform)
        return;
    for (int b = 0; b < count; ++b) {
        const qint64 v = b < r.blockVoltages.size() ? r.blockVoltages.at(b) : 0;
        const qint64 t = b < r.blockTemperatures.size() ? r.blockTemperatures.at(b) : 0;
        m_blocks[2 * b].add(v, v, v, r.samples);
        m_blocks[2 * b + 1].add(t, t, t, r.samples);
    }
}

HourSummary::Part HourSummary::block(int index, int which) const
{
    if (!m_blocksUniform || index < 0 || index >= m_blockCount)
        return Part();
    return m_blocks.at(2 * index + which);
}

QByteArray HourSummary::packBlocks() const
{
    if (!m_blocksUniform || m_blockCount < 0)
        return QByteArray();
    QByteArray out;
    putVarint(out, quint64(m_blockCount));
    // All parts of a uniform hour share its minutes and live states.
    Part previous;
    for (const Part &p : m_blocks) {
        for (auto field : kFields)
            putVarint(out, zigzag(p.*field - previous.*field));
        previous = p;
    }
    return out;
}

bool HourSummary::unpackBlocks(const QByteArray &blob)
{
    m_blocks.clear();
    m_blocksUniform = !blob.isEmpty();
    m_blockCount = -1;
    if (blob.isEmpty())
        return true;
    int pos = 0;
    quint64 count = 0;
    if (!getVarint(blob, &pos, &count) || count > 100000)
        return false;
    Part previous;
    for (quint64 i = 0; i < 2 * count; ++i) {
        Part p;
        for (auto field : kFields) {
            quint64 v = 0;
            if (!getVarint(blob, &pos, &v))
                return false;
            p.*field = previous.*field + unzigzag(v);
        }
        p.minutes = m_battery[0].minutes;
        p.samples = m_battery[0].samples;
        m_blocks.append(p);
        previous = p;
    }
    m_blockCount = int(count);
    return pos == blob.size();
}
