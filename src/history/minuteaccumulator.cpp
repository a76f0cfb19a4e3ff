/*
 * Converts the texts of each live state to scaled integers and keeps running sums, extremes and
 * last-seen states for one minute at a time. add() closes the gathered minute before counting the
 * new state, and take() closes it on demand; both read the record with finish() first and then
 * clear the fields with start(). The block threshold belongs to the settings, not to the minute,
 * so both carry it across that reset.
 */
#include "history/minuteaccumulator.h"

#include "documents/controllernumber.h"

#include <QtMath>

#include <limits>

namespace {

// Bounded before the conversion, because a double outside the range of qint32 has no defined
// result. Rounding keeps 54.32 V at 5432 even if the product falls just below it.
qint32 scaled(const QString &text, double scale)
{
    const double v = controllerNumber(text) * scale;
    const double limit = double(std::numeric_limits<qint32>::max());
    return qint32(qRound64(qBound(-limit, v, limit)));
}

// A sum of 5 over 2 states gives (10 + 2) / 4 = 3, and -5 gives -3.
qint32 meanOf(qint64 sum, int count)
{
    if (count <= 0)
        return 0;
    // Rounded half away from zero, as the controller's values are.
    const qint64 twice = 2 * sum + (sum >= 0 ? count : -count);
    return qint32(twice / (2 * count));
}

}  // namespace

void MinuteAccumulator::start(qint64 minute)
{
    *this = MinuteAccumulator{};
    m_minute = minute;
}

std::optional<MinuteRecord> MinuteAccumulator::add(const LiveState &state, qint64 pcMs)
{
    // Rounds down for times before 1970 too: -1 ms belongs to minute -1, where plain division
    // would give 0.
    const qint64 minute = pcMs >= 0 ? pcMs / 60000 : (pcMs - 59999) / 60000;
    std::optional<MinuteRecord> done;
    if (m_samples > 0 && minute > m_minute) {
        done = finish();
        // start() resets every field, this one to -1, so it is saved around the call.
        const qint32 vdown = m_blockVdown;
        start(minute);
        m_blockVdown = vdown;
    } else if (m_samples == 0) {
        const qint32 vdown = m_blockVdown;
        start(minute);
        m_blockVdown = vdown;
    }
    const DisplayValues &v = state.values;
    const qint32 voltage = scaled(v.voltage, HistoryScale::kVoltage);
    const qint32 current = scaled(v.current, HistoryScale::kCurrent);
    // Without this the initial zeros would remain as the minimum of positive readings or the
    // maximum of negative ones.
    if (m_samples == 0) {
        m_vMin = m_vMax = voltage;
        m_iMin = m_iMax = current;
    }
    m_vMin = qMin(m_vMin, voltage);
    m_vMax = qMax(m_vMax, voltage);
    m_iMin = qMin(m_iMin, current);
    m_iMax = qMax(m_iMax, current);
    m_vSum += voltage;
    m_iSum += current;
    m_tSum += scaled(v.batteryTemperature, HistoryScale::kTemperature);
    ++m_samples;
    m_controllerTime = state.dateTime.isValid() ? state.dateTime.toSecsSinceEpoch() : 0;
    m_mode = v.mode;
    m_status = v.status;
    m_contactor = v.contactor;
    m_mainsFailed = m_mainsFailed || v.mains;
    const int blocks = v.upkbs.size();
    // The lists only grow within a minute. Each block counts its own states, so one present in 4
    // of 10 states is averaged over those 4.
    if (m_blockV.size() < blocks) {
        m_blockV.resize(blocks);
        m_blockT.resize(blocks);
        m_blockSamples.resize(blocks);
    }
    for (int b = 0; b < blocks; ++b) {
        m_blockV[b] += scaled(v.upkbs.at(b).voltage, HistoryScale::kBlockVoltage);
        m_blockT[b] += scaled(v.upkbs.at(b).temperature, HistoryScale::kTemperature);
        ++m_blockSamples[b];
    }
    return done;
}

std::optional<MinuteRecord> MinuteAccumulator::take()
{
    if (m_samples == 0)
        return std::nullopt;
    const MinuteRecord record = finish();
    const qint32 vdown = m_blockVdown;
    start(0);
    m_blockVdown = vdown;
    return record;
}

// Changes nothing, so the caller must clear the fields afterwards or the same states would be
// counted again.
MinuteRecord MinuteAccumulator::finish() const
{
    MinuteRecord r;
    r.minute = m_minute;
    r.controllerTime = m_controllerTime;
    r.samples = m_samples;
    r.voltageMin = m_vMin;
    r.voltageMax = m_vMax;
    r.voltageMean = meanOf(m_vSum, m_samples);
    r.currentMin = m_iMin;
    r.currentMax = m_iMax;
    r.currentMean = meanOf(m_iSum, m_samples);
    r.temperature = meanOf(m_tSum, m_samples);
    r.mode = m_mode;
    r.testStatus = m_status;
    r.mainsFailed = m_mainsFailed;
    r.contactor = m_contactor;
    r.blockVdown = m_blockVdown;
    for (int b = 0; b < m_blockV.size(); ++b) {
        r.blockVoltages.append(meanOf(m_blockV.at(b), m_blockSamples.at(b)));
        r.blockTemperatures.append(meanOf(m_blockT.at(b), m_blockSamples.at(b)));
    }
    return r;
}
