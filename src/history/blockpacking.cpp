/*
 * Turns two series of 32-bit readings into one byte string and back. Writing goes from difference
 * to zigzag to varint; reading reverses this, with accumulate() checking each restored value.
 * Since a value is known only from the sum of the differences before it, every reader walks its
 * series from the start. The helpers in the unnamed namespace do the work, and the public
 * functions of the same name forward to them.
 */
#include "history/blockpacking.h"

#include <limits>

namespace {

void putVarint(QByteArray &out, quint64 v)
{
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300
    // becomes AC 02.
    while (v >= 0x80) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

bool getVarint(const unsigned char *data, int size, int *pos, quint64 *v)
{
    quint64 result = 0;
    // At most ten bytes are read, enough for 64 bits. On failure *v is untouched, but *pos has
    // already moved past the bytes read.
    for (int shift = 0; shift < 64; shift += 7) {
        if (*pos >= size)
            return false;
        const unsigned char byte = data[(*pos)++];
        result |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            *v = result;
            return true;
        }
    }
    return false;
}

// Small differences of either sign become small unsigned numbers: 0, -1, 1, -2 map to 0, 1, 2, 3.
// A plain cast of -1 would take ten varint bytes.
quint64 zigzag(qint64 v) { return (quint64(v) << 1) ^ quint64(v >> 63); }
qint64 unzigzag(quint64 v) { return qint64(v >> 1) ^ -qint64(v & 1); }

// The next value of a series from its stored difference. Readings are 32-bit, so no two
// neighbours differ by more than 2^32 - 1: a blob that says otherwise was damaged on disk
// and is refused before its sum can run past any integer.
bool accumulate(qint64 *current, quint64 encoded)
{
    constexpr qint64 kWidestStep = (qint64(1) << 32) - 1;
    const qint64 step = unzigzag(encoded);
    if (step > kWidestStep || step < -kWidestStep)
        return false;
    const qint64 next = *current + step;
    if (next < std::numeric_limits<qint32>::min() || next > std::numeric_limits<qint32>::max())
        return false;
    *current = next;
    return true;
}

void putSeries(QByteArray &out, const QVector<qint32> &values, int count)
{
    qint64 previous = 0;
    for (int i = 0; i < count; ++i) {
        // The shorter series is padded with zeros, because the blob holds a single count for both.
        // Starting from 0 stores the first value whole: 2250, 2252, 2251 is written as the
        // differences 2250, 2, -1.
        const qint64 v = i < values.size() ? values.at(i) : 0;
        putVarint(out, zigzag(v - previous));
        previous = v;
    }
}

}  // namespace

namespace BlockPacking {

QByteArray pack(const QVector<qint32> &voltages, const QVector<qint32> &temperatures)
{
    const int count = qMax(voltages.size(), temperatures.size());
    QByteArray out;
    out.reserve(2 + 2 * count);
    putVarint(out, quint64(count));
    putSeries(out, voltages, count);
    putSeries(out, temperatures, count);
    return out;
}

bool value(const unsigned char *data, int size, int block, int which, qint32 *result)
{
    int pos = 0;
    quint64 count = 0;
    if (!getVarint(data, size, &pos, &count) || block < 0 || quint64(block) >= count || count > 4096)
        return false;
    // With 24 blocks, temperature of block 3 is entry 24 + 3 = 27. The sum restarts at entry 24,
    // where the second series begins.
    const quint64 wanted = quint64(which) * count + quint64(block);
    qint64 current = 0;
    for (quint64 i = 0; i <= wanted; ++i) {
        if (i == count)
            current = 0;
        quint64 delta = 0;
        if (!getVarint(data, size, &pos, &delta) || !accumulate(&current, delta))
            return false;
    }
    *result = qint32(current);
    return true;
}

int voltages(const unsigned char *data, int size, qint32 *out, int most)
{
    int pos = 0;
    quint64 count = 0;
    // The count is checked before anything is written, so out is never overrun. A later failure
    // can still leave its first entries changed.
    if (!getVarint(data, size, &pos, &count) || count > quint64(most))
        return -1;
    qint64 current = 0;
    for (quint64 i = 0; i < count; ++i) {
        quint64 delta = 0;
        if (!getVarint(data, size, &pos, &delta) || !accumulate(&current, delta))
            return -1;
        out[i] = qint32(current);
    }
    return int(count);
}

bool unpack(const QByteArray &blob, QVector<qint32> *voltages, QVector<qint32> *temperatures)
{
    const auto *data = reinterpret_cast<const unsigned char *>(blob.constData());
    int pos = 0;
    quint64 count = 0;
    if (!getVarint(data, blob.size(), &pos, &count) || count > 4096)
        return false;
    // Decoding into local vectors leaves the caller's vectors as they were when the blob is
    // refused.
    QVector<qint32> series[2];
    for (auto &values : series) {
        qint64 current = 0;
        for (quint64 i = 0; i < count; ++i) {
            quint64 delta = 0;
            if (!getVarint(data, blob.size(), &pos, &delta) || !accumulate(&current, delta))
                return false;
            values.append(qint32(current));
        }
    }
    // Bytes left over after both series mean the count does not match the contents.
    if (pos != blob.size())
        return false;
    voltages->swap(series[0]);
    temperatures->swap(series[1]);
    return true;
}

// The leading :: in the body selects the file's own helper; without it the function would call
// itself.
void putVarint(QByteArray &out, quint64 v)
{
    ::putVarint(out, v);
}

bool getVarint(const unsigned char *data, int size, int *pos, quint64 *v)
{
    return ::getVarint(data, size, pos, v);
}

void putDelta(QByteArray &out, qint64 delta)
{
    ::putVarint(out, zigzag(delta));
}

// The step and range limits of accumulate() are not applied here.
bool getDelta(const unsigned char *data, int size, int *pos, qint64 *delta)
{
    quint64 v = 0;
    if (!::getVarint(data, size, pos, &v))
        return false;
    *delta = unzigzag(v);
    return true;
}

}  // namespace BlockPacking
