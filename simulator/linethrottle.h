#pragma once

#include <QtGlobal>

#include <array>

// The pace of the serial line: at most so many bytes a second each way, as on a real
// line, so that a large upload takes visible time on a pseudo-terminal. 0: no limit.
class LineThrottle
{
public:
    enum Direction { Incoming, Outgoing };

    static constexpr int kSlowest = 100;
    static constexpr int kFastest = 100 * 1000 * 1000;

    explicit LineThrottle(int bytesPerSecond = 0) { setBytesPerSecond(bytesPerSecond); }

    // 0 lifts the limit; other values are kept within kSlowest..kFastest.
    void setBytesPerSecond(int bytesPerSecond);
    int bytesPerSecond() const { return m_bytesPerSecond; }

    // How many bytes may pass now in that direction (no limit: wanted).
    qint64 allowance(Direction direction, qint64 nowMs, qint64 wanted);
    void spend(Direction direction, qint64 bytes);
    // Milliseconds until at least one byte may pass (0: now).
    qint64 msUntilAllowed(Direction direction, qint64 nowMs);

private:
    struct Bucket {
        double bytes = 0;
        qint64 atMs = -1;
    };

    void refill(Bucket &bucket, qint64 nowMs) const;
    double burst() const;

    int m_bytesPerSecond = 0;
    std::array<Bucket, 2> m_buckets{};
};
