#pragma once

#include "documents/livestate.h"
#include "history/minuterecord.h"

#include <optional>

// Gathers the live states of one minute of the PC's clock into a minute record:
// minimum, mean and maximum of the battery's voltage and current, the means of the
// temperature and of every block, the states as last seen, mains failed if it failed
// at any moment of the minute.
class MinuteAccumulator
{
public:
    // Adds a state polled at pcMs. When the state opens a later minute, the minute
    // before is complete and is given back. A state of a minute earlier than the one
    // being gathered (the PC's clock moved back) counts in the minute being gathered.
    std::optional<MinuteRecord> add(const LiveState &state, qint64 pcMs);
    // The minute being gathered, ended now; nothing when no state is held.
    std::optional<MinuteRecord> take();
    bool isEmpty() const { return m_samples == 0; }
    qint64 minute() const { return m_minute; }
    void setBlockVdown(qint32 millivolts) { m_blockVdown = millivolts; }

private:
    void start(qint64 minute);
    MinuteRecord finish() const;

    qint64 m_minute = 0;
    int m_samples = 0;
    qint64 m_controllerTime = 0;
    qint64 m_vSum = 0, m_iSum = 0, m_tSum = 0;
    qint32 m_vMin = 0, m_vMax = 0, m_iMin = 0, m_iMax = 0;
    int m_mode = 0, m_status = 0;
    bool m_mainsFailed = false, m_contactor = false;
    qint32 m_blockVdown = -1;
    QVector<qint64> m_blockV, m_blockT;
    QVector<int> m_blockSamples;
};
