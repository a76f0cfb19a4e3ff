/*
 * Reduces minutes to steps of equal length, for several quantities in one pass. addMinute()
 * gathers the current step and closes it when a minute falls into another one; finish() closes the
 * last and applies the scales. Minutes must come in order of time, or one step would be split into
 * several.
 */
#include "history/seriesreducer.h"

#include <cmath>

SeriesReducer::SeriesReducer(int quantities, qint64 sinceSec, qint64 stepSeconds)
    : m_since(sinceSec)
    , m_step(stepSeconds)
    , m_gathering(quantities)
    , m_result(quantities)
{
}

void SeriesReducer::closeStep()
{
    for (int q = 0; q < m_gathering.size(); ++q) {
        Gathering &g = m_gathering[q];
        // A quantity without minutes in this step gets no entry, so the series may differ in
        // length and must be matched by start.
        if (g.minutes > 0) {
            HistoryStep step;
            step.start = m_since + m_current * m_step;
            step.minutes = g.minutes;
            step.minimum = double(g.minimum);
            step.maximum = double(g.maximum);
            step.mean = g.samples > 0 ? g.weighted / double(g.samples) : std::nan("");
            m_result[q].append(step);
        }
        g = Gathering();
    }
}

void SeriesReducer::addMinute(qint64 minute, int samples, const qint64 *minimum, const qint64 *mean,
                              const qint64 *maximum, const bool *has)
{
    // Floor division: a step before the start (never asked for) stays apart too.
    const qint64 offset = minute * 60 - m_since;
    // With a step of 300 s, an offset of 420 gives 1 and -60 gives -1; plain division would put
    // the latter in step 0.
    const qint64 index = offset >= 0 ? offset / m_step : -((-offset + m_step - 1) / m_step);
    if (!m_started || index != m_current) {
        if (m_started)
            closeStep();
        m_current = index;
        m_started = true;
    }
    for (int q = 0; q < m_gathering.size(); ++q) {
        if (!has[q])
            continue;
        Gathering &g = m_gathering[q];
        g.minimum = g.minutes == 0 ? minimum[q] : qMin(g.minimum, minimum[q]);
        g.maximum = g.minutes == 0 ? maximum[q] : qMax(g.maximum, maximum[q]);
        // Means of 100 over 10 states and 200 over 30 give 7000 / 40 = 175, not 150.
        g.weighted += double(mean[q]) * samples;
        g.samples += samples;
        ++g.minutes;
    }
}

// Needs one scale per quantity and is called once, at the end, as it divides the kept results in
// place.
QVector<QVector<HistoryStep>> SeriesReducer::finish(const QVector<double> &scales)
{
    if (m_started)
        closeStep();
    m_started = false;
    for (int q = 0; q < m_result.size(); ++q) {
        for (HistoryStep &step : m_result[q]) {
            step.minimum /= scales.at(q);
            step.mean /= scales.at(q);
            step.maximum /= scales.at(q);
        }
    }
    return m_result;
}
