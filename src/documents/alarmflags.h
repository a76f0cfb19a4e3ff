#pragma once

#include <array>

// The controller's alarm and event flags in the order the alarm list shows them:
// МАК, ВИРМА, discharge, charge, fast charge, battery overheat, battery
// disconnected, ВБВ, mains, temperature sensor, УПКБ, block/element.
using AlarmFlags = std::array<bool, 12>;
