#pragma once

#include "health/blockdrift.h"

#include <QDate>
#include <QMetaType>
#include <QVector>

#include <optional>

// Every block's float-charge drift as judged on the newest plant day of the records.
struct FloatDriftReport
{
    // The threshold judged against (batblockVdown), mV; none when unknown.
    std::optional<double> thresholdMv;
    QDate lastDay;
    int days = 0;  // plant days of float in the records read
    QVector<BlockDrift> blocks;

    QVector<int> flaggedBlocks() const
    {
        QVector<int> numbers;
        for (const BlockDrift &b : blocks)
            if (b.flagged())
                numbers.append(b.block);
        return numbers;
    }
};

Q_DECLARE_METATYPE(FloatDriftReport)
