// Arbitrary bytes as the operator's firmware file: the reader must hand over exactly the
// file's bytes, and the image framed for the controller must carry them whole. An empty
// file holds no firmware and is refused; so are a pipe holding the same bytes (only
// regular files are read: a pipe or device could feed anything, without end) and a file
// that is gone. A refusal always gives the operator a reason and leaves no image.

#include "link/firmwarefile.h"
#include "link/commandcode.h"
#include "link/frame.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void fail(int line)
{
    std::fprintf(stderr, "fuzz_firmwarefile: check at line %d failed\n", line);
    std::abort();
}

#define check(condition) ((condition) ? void() : fail(__LINE__))

// A pipe holds this much without a reader; the bytes go in whole before reading.
constexpr std::size_t kPipeHolds = 60000;

void checkRefused(const QString &path)
{
    QByteArray image("left over");
    QString reason;
    check(!FirmwareFile::read(path, &image, &reason));
    check(image.isEmpty() && !reason.isEmpty());
}

void checkPipeRefused(const QByteArray &bytes)
{
    int ends[2];
    check(pipe(ends) == 0);
    check(write(ends[1], bytes.constData(), std::size_t(bytes.size())) == bytes.size());
    close(ends[1]);
    checkRefused(QStringLiteral("/dev/fd/%1").arg(ends[0]));
    close(ends[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    check(folder.isValid());
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString path = folder.filePath(QStringLiteral("firmware.bin"));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(bytes) == bytes.size());
    file.close();

    if (size <= kPipeHolds)
        checkPipeRefused(bytes);
    checkRefused(folder.filePath(QStringLiteral("absent.bin")));
    if (size == 0) {
        checkRefused(path);
        return 0;
    }

    QByteArray image("left over");
    QString reason;
    check(FirmwareFile::read(path, &image, &reason));
    check(reason.isEmpty());
    check(image == bytes);

    // The request carries the image after its header, followed by the CRC.
    const QByteArray request = Frame::request(Pack(UpdateFirmware, image));
    check(request.size() == Frame::kRequestHeaderSize + image.size() + Frame::kCrcSize);
    check(Frame::readLength(request, 4) == quint32(image.size()));
    check(request.mid(Frame::kRequestHeaderSize, image.size()) == image);
    check(Frame::crcMatches(request));
    return 0;
}
