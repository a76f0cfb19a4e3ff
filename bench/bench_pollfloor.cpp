// The floor of one poll: the live state asked of a controller over loopback TCP, its
// answer read whole with blocking calls and its document parsed, nothing else. Run under
// callgrind by bench/poll-instructions.sh, which counts only pollOnce().
//
//   bench_pollfloor PORT POLLS

#include "documents/livestatereader.h"
#include "link/commandcode.h"
#include "link/frame.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <cstdio>

namespace {

const int kWaitMs = 5000;

bool readExactly(QTcpSocket &socket, qint64 size, QByteArray *out)
{
    while (out->size() < size) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kWaitMs))
            return false;
        out->append(socket.read(size - out->size()));
    }
    return true;
}

// Kept out of line: callgrind counts this function and what it calls.
__attribute__((noinline)) bool pollOnce(QTcpSocket &socket)
{
    socket.write(Frame::request(Pack(ReadValues)));
    if (!socket.waitForBytesWritten(kWaitMs))
        return false;
    QByteArray frame;
    if (!readExactly(socket, Frame::kHeaderSize, &frame)
        || Frame::judgeHeader(frame, ReadValues) != LinkOk)
        return false;
    const qint64 length = Frame::readLength(frame, 8);
    if (!readExactly(socket, Frame::kHeaderSize + length + Frame::kCrcSize, &frame) || !Frame::crcMatches(frame))
        return false;
    // The document ends with a zero byte, as the worker cuts it.
    return readLiveState(frame.mid(Frame::kHeaderSize, int(length) - 1)).ok;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: bench_pollfloor PORT POLLS\n", stderr);
        return 2;
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(QByteArray(argv[1]).toUInt()));
    if (!socket.waitForConnected(kWaitMs)) {
        std::fputs("no controller on that port\n", stderr);
        return 1;
    }
    const int polls = QByteArray(argv[2]).toInt();
    for (int i = 0; i < polls; ++i) {
        if (!pollOnce(socket)) {
            std::fprintf(stderr, "poll %d failed\n", i + 1);
            return 1;
        }
    }
    std::printf("%d polls\n", polls);
    return 0;
}
