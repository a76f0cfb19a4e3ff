/*
 * Paces bytes with one token bucket per direction, refilled from the time the caller passes in.
 * The caller asks allowance(), moves at most that many bytes and reports the number to spend();
 * msUntilAllowed() gives the wait when nothing may pass.
 */
#include "linethrottle.h"

#include <algorithm>
#include <cmath>

namespace {

// A twentieth of a second's worth may pass at once: the line's bytes come in small
// bursts, not in one lump after a pause.
constexpr double kBurstSeconds = 0.05;

} // namespace

void LineThrottle::setBytesPerSecond(int bytesPerSecond)
{
    m_bytesPerSecond = bytesPerSecond <= 0 ? 0 : std::clamp(bytesPerSecond, kSlowest, kFastest);
    m_buckets.fill(Bucket());
}

double LineThrottle::burst() const
{
    return std::max(1.0, m_bytesPerSecond * kBurstSeconds);
}

void LineThrottle::refill(Bucket &bucket, qint64 nowMs) const
{
    if (bucket.atMs < 0) {
        bucket.bytes = burst();
    } else {
        // At 1000 bytes a second the bucket holds at most 50, and 10 ms add 10.
        bucket.bytes = std::min(burst(), bucket.bytes + double(nowMs - bucket.atMs) * m_bytesPerSecond / 1000.0);
    }
    bucket.atMs = nowMs;
}

qint64 LineThrottle::allowance(Direction direction, qint64 nowMs, qint64 wanted)
{
    if (m_bytesPerSecond == 0)
        return wanted;
    Bucket &bucket = m_buckets[direction];
    refill(bucket, nowMs);
    return std::min(wanted, qint64(std::floor(bucket.bytes)));
}

void LineThrottle::spend(Direction direction, qint64 bytes)
{
    if (m_bytesPerSecond != 0)
        m_buckets[direction].bytes -= double(bytes);
}

qint64 LineThrottle::msUntilAllowed(Direction direction, qint64 nowMs)
{
    if (m_bytesPerSecond == 0)
        return 0;
    Bucket &bucket = m_buckets[direction];
    refill(bucket, nowMs);
    if (bucket.bytes >= 1.0)
        return 0;
    // Rounded up so that a whole byte is there after the wait: 0.25 left at 1000 a second gives 1
    // ms.
    return qint64(std::ceil((1.0 - bucket.bytes) * 1000.0 / m_bytesPerSecond));
}
