#pragma once

#include <QtGlobal>

// What a test's assessment had to do without; a test's gaps are these flags or'ed.
namespace HealthGap {
enum : quint32 {
    NoPoints = 1u << 0,               // the test holds no points
    CapacityNotNumber = 1u << 1,      // neither the test nor its last point gives a capacity
    DurationUnknown = 1u << 2,        // duration 0 and no test timer to take it from
    CurrentUnknown = 1u << 3,         // no discharge current and no duration to divide by
    TemperatureNotMeasured = 1u << 4, // no temperature at all: 25 °C assumed
    TemperatureImplausible = 1u << 5, // so cold that the correction has no meaning
    RatedCapacityUnknown = 1u << 6,   // no rated capacity: no per cent, no verdict
    NoBlocks = 1u << 7,               // the test reads no blocks
    BlocksIncomplete = 1u << 8,       // no point holds a reading for every block
    BlockTemperatureUnknown = 1u << 9,  // no block temperature is a number
};
}
