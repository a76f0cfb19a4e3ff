#include "link/crc16.h"

#include <array>

namespace {

// The table of the reflected polynomial, kept as its high-byte and low-byte halves
// the way the controller's firmware stores it.
struct CrcTables {
    std::array<quint8, 256> high{};
    std::array<quint8, 256> low{};
};

constexpr CrcTables makeTables()
{
    CrcTables tables;
    for (unsigned index = 0; index < 256; ++index) {
        unsigned value = index;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) ? (value >> 1) ^ 0xA001u : value >> 1;
        tables.high[index] = static_cast<quint8>(value >> 8);
        tables.low[index] = static_cast<quint8>(value & 0xFFu);
    }
    return tables;
}

constexpr CrcTables kTables = makeTables();

} // namespace

quint16 crc16(const char *data, qsizetype size)
{
    quint16 crc = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const quint8 index = static_cast<quint8>((crc & 0xFFu) ^ static_cast<quint8>(data[i]));
        crc = static_cast<quint16>((kTables.high[index] << 8) | ((crc >> 8) ^ kTables.low[index]));
    }
    return crc;
}

quint16 crc16(const QByteArray &bytes)
{
    return crc16(bytes.constData(), bytes.size());
}
