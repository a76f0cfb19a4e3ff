#pragma once

#include <QtGlobal>

// Command codes of the ВИРМА-В protocol, one byte on the wire.
enum CommandCode : quint8 {
    CheckLink = 1,
    ReadSettings = 2,
    WriteSettings = 3,
    ReadValues = 4,
    ReadTests = 5,
    UpdateFirmware = 7,
    TestStart = 8,
    TestStop = 9,
    TestAfterCharge = 10,
    EqualizingChargeStart = 11,
    EqualizingChargeStop = 12,
    SetDateTime = 13
};
