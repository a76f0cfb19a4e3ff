#pragma once

#include "history/minuterecord.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// One hour of minute records reduced to what a long period's steps need: per quantity
// the smallest and largest minute value and the sum of the minute means weighted by
// their live states, so that a step made of whole hours gives exactly what the same
// step reads from its minutes. A year is read as 8 760 such rows instead of 525 600.
class HourSummary
{
public:
    // One quantity over the hour: minutes that hold it, their live states, and the
    // minimum, weighted sum and maximum of the stored integers.
    struct Part
    {
        qint64 minutes = 0;
        qint64 samples = 0;
        qint64 minimum = 0;
        qint64 sum = 0;
        qint64 maximum = 0;
        void add(qint64 low, qint64 mean, qint64 high, qint64 weight);
        void merge(const Part &other);
    };

    explicit HourSummary(qint64 hour = 0) : m_hour(hour) {}

    void add(const MinuteRecord &record);

    qint64 hour() const { return m_hour; }
    qint64 minutes() const { return m_battery[0].minutes; }
    // Battery voltage, current, temperature: 0, 1, 2.
    const Part &battery(int which) const { return m_battery[which]; }
    // False when the hour's minutes did not all hold the same number of blocks: a
    // block's figures are then read from the minutes themselves.
    bool blocksUniform() const { return m_blocksUniform; }
    int blockCount() const { return m_blockCount; }
    // One block's voltage (which 0) or temperature (1); block from 0.
    Part block(int index, int which) const;

    // The blocks' parts as one blob (empty when not uniform), and back.
    QByteArray packBlocks() const;
    bool unpackBlocks(const QByteArray &blob);
    void setBattery(int which, const Part &part) { m_battery[which] = part; }

private:
    qint64 m_hour = 0;
    Part m_battery[3];
    bool m_blocksUniform = true;
    int m_blockCount = -1;
    // Per block, voltage then temperature: minimum, sum, maximum.
    QVector<Part> m_blocks;
};
