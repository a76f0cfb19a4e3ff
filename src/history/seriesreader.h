#pragma once

#include "history/historyquantity.h"
#include "history/historyquery.h"

#include <QVector>

class HistoryStore;

// Reads quantities per step from a history file: a step of an hour or more from the
// hour rows it holds whole and the minutes at its ends, a shorter one from the minutes.
class SeriesReader
{
public:
    // The most steps a series walks: a year of minutes.
    static constexpr qint64 kMostSeriesSteps = 366LL * 1440;

    explicit SeriesReader(const HistoryStore &store) : m_store(store) {}

    QVector<HistoryStep> series(const HistoryQuantity &quantity, qint64 sinceSec, qint64 untilSec,
                                qint64 stepSeconds) const;
    QVector<QVector<HistoryStep>> series(const QVector<HistoryQuantity> &quantities, qint64 sinceSec,
                                         qint64 untilSec, qint64 stepSeconds) const;
    qint64 stepsWalked() const { return m_stepsWalked; }

private:
    QVector<HistoryStep> seriesFromMinutes(const HistoryQuantity &quantity, qint64 sinceSec, qint64 untilSec,
                                           qint64 stepSeconds, qint64 from, qint64 to) const;
    QVector<QVector<HistoryStep>> seriesFromHours(const QVector<HistoryQuantity> &quantities, qint64 sinceSec,
                                                  qint64 untilSec, qint64 stepSeconds, qint64 from, qint64 to) const;

    const HistoryStore &m_store;
    mutable qint64 m_stepsWalked = 0;
};
