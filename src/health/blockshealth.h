#pragma once

#include "health/blockendvoltage.h"

#include <QVector>

// The blocks of one test: their end voltages at the last point that read every block,
// the weak ones, and the hottest block over the whole test.
struct BlocksHealth
{
    bool available = false;           // a point with every block's voltage was found
    int pointIndex = -1;              // that point, 0-based in the test's points
    QVector<BlockEndVoltage> blocks;  // in block order
    QVector<int> ranking;             // block numbers from the lowest end voltage up
    double meanVoltage = 0;           // V
    double weakThresholdMv = 0;       // a block this far below the mean or more is weak
    bool thresholdFromSettings = false;  // the controller's "batblockVdown", else 2 % of the mean
    QVector<int> weakBlocks;          // block numbers, from the lowest up

    bool hottestKnown = false;
    int hottestBlock = 0;             // 1-based
    double hottestTemperature = 0;    // °C, the highest block reading of the test
    double hottestAboveMean = 0;      // °C above the mean of the blocks at that point
};
