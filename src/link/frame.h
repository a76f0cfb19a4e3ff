#pragma once

#include "link/pack.h"

#include <QByteArray>

// The two frame layouts of the controller's protocol, as plain functions so that the
// worker, the simulated controller, the tests and the fuzzers share one definition.
namespace Frame {

constexpr int kHeaderSize = 12;
constexpr int kRequestHeaderSize = 8;
constexpr int kCrcSize = 2;

// The longest data block an answer may announce. The largest document a controller
// holds, its full test archive, is about 15 MB; four times that leaves room for any
// firmware to come, while a header that claims more is refused before a byte of it is
// read, so a broken or hostile peer cannot make the PC buffer gigabytes.
constexpr quint32 kMaxAnswerLength = 64u * 1024u * 1024u;

// Only these commands carry a data block in the request.
bool commandCarriesData(quint8 command);

// Request frame PC -> controller: "->", code, 0, length, data, CRC (low byte first).
QByteArray request(const Pack &pack);

// Answer frame controller -> PC carrying a data block (result byte 0).
QByteArray answer(quint8 command, const QByteArray &dataBlock, quint8 result = 0);

// Error answer: the 12-byte header with the result byte and length 0, plus a CRC.
QByteArray errorAnswer(quint8 command, quint8 result);

// Appends the CRC of everything in the frame, low byte first.
void appendCrc(QByteArray &frame);

// True when the last two bytes are the CRC of all bytes before them (a frame
// shorter than three bytes checks against CRC 0).
bool crcMatches(const QByteArray &frame);

// Reads a 32-bit little-endian value at offset; the caller guarantees 4 bytes.
quint32 readLength(const QByteArray &bytes, int offset);

// Judges a complete 12-byte answer header: LinkOk when a data block follows,
// AnswerNotRecognised for a foreign header or one announcing more than
// kMaxAnswerLength bytes, or the status of an error answer.
StatusSendCommand judgeHeader(const QByteArray &header, quint8 command);

} // namespace Frame
