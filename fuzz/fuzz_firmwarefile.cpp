// Arbitrary bytes as the operator's firmware file: the reader must hand over exactly
// the file's bytes, read from a file on disk and from a pipe (which has no size to
// check beforehand), and the image framed for the controller must carry them whole.

#include "documents/firmwarefile.h"
#include "link/commandcode.h"
#include "link/frame.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A pipe holds this much without a reader; the bytes go in whole before reading.
constexpr std::size_t kPipeHolds = 60000;

void readThroughPipe(const QByteArray &bytes)
{
    int ends[2];
    require(pipe(ends) == 0);
    require(write(ends[1], bytes.constData(), std::size_t(bytes.size())) == bytes.size());
    close(ends[1]);
    QByteArray image("left over");
    QString reason;
    const bool read = FirmwareFile::read(QStringLiteral("/dev/fd/%1").arg(ends[0]), &image, &reason);
    close(ends[0]);
    require(read && reason.isEmpty() && image == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    require(folder.isValid());
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString path = folder.filePath(QStringLiteral("firmware.bin"));
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    require(file.write(bytes) == bytes.size());
    file.close();

    QByteArray image("left over");
    QString reason;
    require(FirmwareFile::read(path, &image, &reason));
    require(reason.isEmpty());
    require(image == bytes);
    if (size <= kPipeHolds)
        readThroughPipe(bytes);

    // The request carries the image after its header, followed by the CRC.
    const QByteArray request = Frame::request(Pack(UpdateFirmware, image));
    require(request.mid(Frame::kRequestHeaderSize, image.size()) == image);
    require(Frame::crcMatches(request));

    // A file that is gone is refused with the system's reason and an empty image.
    QByteArray none("left over");
    require(!FirmwareFile::read(folder.filePath(QStringLiteral("absent.bin")), &none, &reason));
    require(none.isEmpty() && !reason.isEmpty());
    return 0;
}
