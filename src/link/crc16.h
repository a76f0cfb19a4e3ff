#pragma once

#include <QByteArray>

// CRC-16/ARC (reflected 0x8005, init 0, no final XOR) as the controller computes it.
quint16 crc16(const char *data, qsizetype size);
quint16 crc16(const QByteArray &bytes);
