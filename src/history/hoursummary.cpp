#include "history/hoursummary.h"

#include "history/blockpacking.h"

#include <limits>

namespace {

// The blob's fields per part, each as the difference from the same field of the part
// before: neighbouring blocks read alike, so most take a byte or two.
qint64 HourSummary::Part::*const kFields[] = {&HourSummary::Part::minimum, &HourSummary::Part::sum,
                                              &HourSummary::Part::maximum};

// Checked sums: a file's numbers are outside input, and a sum that would wrap stays
// at the end of the range instead.
qint64 plus(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

qint64 times(qint64 a, qint64 b)
{
    qint64 r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return (a > 0) == (b > 0) ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

}  // namespace

void HourSummary::Part::add(qint64 low, qint64 mean, qint64 high, qint64 weight)
{
    minimum = minutes ? qMin(minimum, low) : low;
    maximum = minutes ? qMax(maximum, high) : high;
    sum = plus(sum, times(mean, weight));
    samples = plus(samples, weight);
    minutes = plus(minutes, 1);
}

void HourSummary::Part::merge(const Part &other)
{
    if (!other.minutes)
        return;
    minimum = minutes ? qMin(minimum, other.minimum) : other.minimum;
    maximum = minutes ? qMax(maximum, other.maximum) : other.maximum;
    sum = plus(sum, other.sum);
    samples = plus(samples, other.samples);
    minutes = plus(minutes, other.minutes);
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
    BlockPacking::putVarint(out, quint64(m_blockCount));
    // All parts of a uniform hour share its minutes and live states.
    Part previous;
    for (const Part &p : m_blocks) {
        for (auto field : kFields)
            BlockPacking::putDelta(out, p.*field - previous.*field);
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
    const auto *data = reinterpret_cast<const unsigned char *>(blob.constData());
    int pos = 0;
    quint64 count = 0;
    if (!BlockPacking::getVarint(data, blob.size(), &pos, &count) || count > 4096)
        return false;
    // A reader unpacks every hour of a year into the same summary: the room is kept.
    m_blocks.reserve(int(2 * count));
    Part previous;
    for (quint64 i = 0; i < 2 * count; ++i) {
        Part p;
        for (auto field : kFields) {
            qint64 delta = 0;
            // A damaged row may hold any difference: one that runs past the integer is refused.
            if (!BlockPacking::getDelta(data, blob.size(), &pos, &delta)
                || __builtin_add_overflow(previous.*field, delta, &(p.*field)))
                return false;
        }
        p.minutes = m_battery[0].minutes;
        p.samples = m_battery[0].samples;
        m_blocks.append(p);
        previous = p;
    }
    m_blockCount = int(count);
    return pos == blob.size();
}
