// Arbitrary bytes as what a controller sends back: the answer is judged the way the
// communication worker judges it (12-byte header, data length L, L bytes of data,
// the CRC), and nothing may read a byte the line did not deliver. The same bytes
// also serve as a data block that must survive being framed and judged again.
//
// Input layout: the first byte is the command the PC asked with, the rest is the
// line. Every piece handed to Frame lives in a heap block of exactly its own size,
// seen through QByteArray::fromRawData, so a read past what arrived lands outside
// the block and the address sanitizer reports it. (A prefix of libFuzzer's buffer
// would hide an overrun in the bytes after it, and a QByteArray copy hides one byte
// behind its terminating '\0'.)
//
// The CRC check is held to an independent reference: CRC-16/ARC computed bit by bit
// from its published definition (reflected polynomial 0xA001, start 0, no final XOR),
// not from the table the link uses.

#include "link/commandcode.h"
#include "link/frame.h"
#include "link/statussendcommand.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Bytes in a block of exactly their size; bytes() must not outlive the piece.
class Piece
{
public:
    Piece(const std::uint8_t *data, std::size_t size)
        : block(new char[size]), length(size)
    {
        if (size != 0)
            std::memcpy(block.get(), data, size);
    }
    QByteArray bytes() const { return QByteArray::fromRawData(block.get(), static_cast<int>(length)); }

private:
    std::unique_ptr<char[]> block;
    std::size_t length;
};

void require(bool condition)
{
    if (!condition)
        std::abort();
}

quint16 crcBitByBit(const QByteArray &bytes, int size)
{
    quint16 crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= static_cast<quint8>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<quint16>((crc >> 1) ^ 0xA001u) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

// The last two bytes, low byte first, are the CRC of all before them.
bool crcMatchesByDefinition(const QByteArray &frame)
{
    if (frame.size() < Frame::kCrcSize)
        return false;
    const int body = frame.size() - Frame::kCrcSize;
    const quint16 received = static_cast<quint16>(static_cast<quint8>(frame[body])
                                                  | (static_cast<quint8>(frame[body + 1]) << 8));
    return crcBitByBit(frame, body) == received;
}

// The worker's receive path, over exactly the bytes that have arrived.
void judgeLikeTheWorker(quint8 command, const std::uint8_t *line, std::size_t size)
{
    const Piece arrivedPiece(line, size);
    const QByteArray arrived = arrivedPiece.bytes();
    if (size < std::size_t(Frame::kHeaderSize)) {
        // A header that never completed is a silent controller, never a verdict.
        require(Frame::judgeHeader(arrived, command) == AnswerTimeout);
        return;
    }
    const Piece headerPiece(line, Frame::kHeaderSize);
    const QByteArray header = headerPiece.bytes();
    const StatusSendCommand status = Frame::judgeHeader(header, command);
    const bool ours = line[0] == 0x3C && line[1] == 0x2D && line[2] == command && line[3] == 0;
    require(ours || status == AnswerNotRecognised);
    const bool tooLong = Frame::readLength(header, 8) > Frame::kMaxAnswerLength;
    if (ours && statusFromResultByte(line[4]) == LinkOk && tooLong)
        require(status == AnswerNotRecognised);
    else if (ours)
        require(status == statusFromResultByte(line[4]));
    if (status != LinkOk)
        return;

    // The length field is the header's last four bytes: read it from the header alone.
    const quint32 length = Frame::readLength(header, 8);
    const std::uint64_t whole = std::uint64_t(Frame::kHeaderSize) + length + Frame::kCrcSize;
    if (whole > size)
        return; // the worker waits for the rest and times out

    const Piece framePiece(line, static_cast<std::size_t>(whole));
    const QByteArray frame = framePiece.bytes();
    const bool crcOk = Frame::crcMatches(frame);
    require(crcOk == crcMatchesByDefinition(frame));
    // The worker checks its whole buffer, bytes after the CRC included.
    require(Frame::crcMatches(arrived) == crcMatchesByDefinition(arrived));
    if (crcOk && length != 0) {
        const QByteArray document = frame.mid(Frame::kHeaderSize, int(length) - 1);
        require(document.size() == int(length) - 1);
    }
}

// A data block framed by our own writer must be judged as sent.
void roundTrip(quint8 command, quint8 result, const std::uint8_t *block, std::size_t size)
{
    const Piece dataPiece(block, size);
    const QByteArray data = dataPiece.bytes();

    const QByteArray answer = Frame::answer(command, data, result);
    require(answer.size() == Frame::kHeaderSize + int(size) + Frame::kCrcSize);
    require(Frame::judgeHeader(answer.left(Frame::kHeaderSize), command) == statusFromResultByte(result));
    require(Frame::readLength(answer, 8) == quint32(size));
    require(Frame::crcMatches(answer));

    // CRC-16 catches every burst of up to 16 bits, so any one changed byte is caught.
    QByteArray damaged = answer;
    const int at = int(size % std::size_t(damaged.size()));
    damaged[at] = char(damaged[at] ^ 0x5A);
    require(!Frame::crcMatches(damaged));

    const QByteArray request = Frame::request(Pack(command, data));
    const int carried = Frame::commandCarriesData(command) ? int(size) : 0;
    require(request.size() == Frame::kRequestHeaderSize + carried + Frame::kCrcSize);
    require(Frame::readLength(request, 4) == quint32(carried));
    require(Frame::crcMatches(request));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The published check value: CRC-16/ARC of the nine ASCII digits 1 to 9.
    const QByteArray digits("123456789");
    require(crcBitByBit(digits, digits.size()) == 0xBB3D);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0 || size > std::size_t(1) << 20)
        return 0;
    const quint8 command = data[0];
    const std::uint8_t *line = data + 1;
    const std::size_t lineSize = size - 1;

    judgeLikeTheWorker(command, line, lineSize);

    // The CRC check on arbitrary bytes of any length, down to none at all.
    const Piece whole(line, lineSize);
    require(Frame::crcMatches(whole.bytes()) == crcMatchesByDefinition(whole.bytes()));

    if (lineSize > 0)
        roundTrip(command, line[0], line + 1, lineSize - 1);
    return 0;
}
