/*
 * Chooses the "not available" value by register kind; a bit ends up at 0.
 */
#include "agent/modbus/modbusregister.h"

quint32 ModbusRegister::notAvailable() const
{
    switch (kind) {
    case Kind::Unsigned16: return 0xFFFF;
    case Kind::Signed16: return 0x8000;
    case Kind::Unsigned32: return 0xFFFFFFFF;
    case Kind::Bit: break;
    }
    return 0;
}
