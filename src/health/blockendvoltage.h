#pragma once

// One battery block at the end of a test: its voltage and how far it lies from the
// mean of the blocks.
struct BlockEndVoltage
{
    int block = 0;            // 1-based, in the controller's order of readings
    double voltage = 0;       // V
    double deviationMv = 0;   // voltage minus the mean of the blocks, mV
    bool weak = false;        // below the mean by more than the threshold
};
