// Arbitrary bytes as what a controller sends the worker's real receive loop: a fake
// device hands them out in chunks of the input's choosing, and the worker checks the
// link and sends one request, reading each answer as it reads a port. It must come to a
// verdict for every exchange (an answer taken, a timeout, a bad frame) without crashing,
// hanging or holding more than one answer's worth.
//
// Input: the request's command (one byte), the chunk size (one byte, 1 to 256), then one
// segment for each exchange the device answers in turn (the link check first): a 16-bit
// little-endian length and that many bytes.

#include "link/commandcode.h"
#include "link/pack.h"
#include "link/workbase.h"
#include "link/workserial.h"

#include <QCoreApplication>
#include <QThread>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The device's bytes, one segment an exchange, in chunks; nothing waits on real time.
class FakeDevice : public WorkBase
{
public:
    FakeDevice(QList<QByteArray> answers, int chunk) : m_answers(std::move(answers)), m_chunk(chunk) {}

    bool openForExchange() override
    {
        m_pending = m_answers.isEmpty() ? QByteArray() : m_answers.takeFirst();
        return true;
    }
    void endExchange(StatusSendCommand) override {}
    void close() override {}
    void discardPending() override {}
    qint64 write(const char *, qint64 size) override { return size; }
    qint64 bytesToWrite() const override { return 0; }
    bool waitForBytesWritten(int) override { return true; }
    QByteArray readAll() override
    {
        const QByteArray chunk = m_pending.left(m_chunk);
        m_pending.remove(0, chunk.size());
        return chunk;
    }
    bool waitForReadyRead(int) override { return !m_pending.isEmpty(); }
    bool broken() const override { return m_pending.isEmpty(); }
    QString failureText() const override { return QString(); }

private:
    QList<QByteArray> m_answers;
    QByteArray m_pending;
    int m_chunk;
};

QList<QByteArray> segmentsOf(const std::uint8_t *data, std::size_t size)
{
    QList<QByteArray> segments;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::size_t(data[at]) | (std::size_t(data[at + 1]) << 8);
        at += 2;
        const std::size_t taken = std::min(length, size - at);
        segments.append(QByteArray(reinterpret_cast<const char *>(data + at), int(taken)));
        at += taken;
    }
    return segments;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const quint8 commands[] = {CheckLink, ReadSettings, ReadValues, ReadTests};
    const quint8 command = commands[data[0] % 4];
    FakeDevice device(segmentsOf(data + 2, size - 2), data[1] + 1);
    {
        WorkSerial worker(QThread::currentThread());
        worker.useLine(&device);
        worker.slotAddPack(Pack(command));
    }
    return 0;
}
