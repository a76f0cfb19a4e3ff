#pragma once

#include <QDateTime>

#include <optional>

// What the assessment needs besides the archive: the battery's rated capacity and the
// controller's limit for a block falling below the others, each unknown when absent.
struct HealthInputs
{
    // Rated capacity of one battery group, A·h ("batteryGrpCapacity").
    std::optional<double> ratedCapacityAh;
    // How far a block may fall below the mean of the blocks, mV ("batblockVdown").
    std::optional<double> blockVdownMv;
    // The moment the trend's 80 % date is measured from; invalid means the PC's clock now.
    QDateTime now;
};
