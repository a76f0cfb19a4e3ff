#pragma once

#include "history/historyquantity.h"
#include "history/historyquery.h"

#include <QVector>

// Reduces minutes, given in time order, to a minimum, mean (weighted by the live
// states of each minute) and maximum per step for several quantities at once, the
// same steps as HistoryDatabase::series gives for each alone: a minute belongs to the
// step its first second is in, and a step without a value of the quantity is left out.
class SeriesReducer
{
public:
    SeriesReducer(int quantities, qint64 sinceSec, qint64 stepSeconds);

    // One minute: its live states and, per quantity, its stored minimum, mean and
    // maximum (integers in the store's resolution); has[q] false where it holds none.
    void addMinute(qint64 minute, int samples, const qint64 *minimum, const qint64 *mean, const qint64 *maximum,
                   const bool *has);
    // The steps of each quantity, scaled by scales[q] (stored integers per unit).
    QVector<QVector<HistoryStep>> finish(const QVector<double> &scales);

private:
    struct Gathering
    {
        int minutes = 0;
        qint64 minimum = 0;
        qint64 maximum = 0;
        double weighted = 0;
        qint64 samples = 0;
    };
    void closeStep();

    qint64 m_since;
    qint64 m_step;
    qint64 m_current = 0;
    bool m_started = false;
    QVector<Gathering> m_gathering;
    // In the store's integers until finish().
    QVector<QVector<HistoryStep>> m_result;
};
