#pragma once

#include "health/floatday.h"

#include <QVector>

class HistoryStore;

// Reads the plant days of float charge from a history file's minutes.
class FloatDayReader
{
public:
    explicit FloatDayReader(const HistoryStore &store) : m_store(store) {}

    QVector<FloatDay> floatDays(qint64 fromMinute, qint64 toMinute) const;

private:
    const HistoryStore &m_store;
};
