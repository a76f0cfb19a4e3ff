#include "link/firmwarefile.h"

#include "documents/localfile.h"
#include "link/frame.h"

#include <QFile>

#include <limits>
#include <new>

namespace FirmwareFile {

namespace {

// A byte array of Qt 5 holds fewer than 2^31 bytes, its own header included.
constexpr qint64 kByteArrayHeader = 64;
constexpr qint64 kReadPiece = 1024 * 1024;

// Empty when an image of this size can be sent; otherwise why not.
QString sizeProblem(qint64 size)
{
    if (size > largestForFrame())
        return QStringLiteral("Файл слишком велик для отправки контроллеру: %1 байт, "
                              "в запросе помещается не более %2 байт.").arg(size).arg(largestForFrame());
    if (size > largestInMemory())
        return QStringLiteral("Файл слишком велик, чтобы держать его в памяти целиком: %1 байт, "
                              "допустимо не более %2 байт.").arg(size).arg(largestInMemory());
    return QString();
}

// Reads to the end of the file, never more than the limit; sequential files (pipes,
// devices) have no size to check beforehand.
bool readToEnd(QFile &file, qint64 limit, QByteArray *image, QString *reason)
{
    if (!file.isSequential())
        image->reserve(int(file.size()));
    for (;;) {
        const QByteArray piece = file.read(qMin(kReadPiece, limit + 1 - image->size()));
        if (piece.isEmpty())
            break;
        image->append(piece);
        if (image->size() > limit) {
            *reason = sizeProblem(image->size());
            return false;
        }
    }
    if (file.error() != QFile::NoError) {
        *reason = file.errorString();
        return false;
    }
    if (!file.isSequential() && image->size() != file.size()) {
        *reason = QStringLiteral("Файл прочитан не полностью: %1 байт из %2.").arg(image->size()).arg(file.size());
        return false;
    }
    return true;
}

} // namespace

qint64 largestForFrame()
{
    return std::numeric_limits<quint32>::max();
}

qint64 largestInMemory()
{
    return std::numeric_limits<int>::max() - kByteArrayHeader - Frame::kRequestHeaderSize - Frame::kCrcSize;
}

bool read(const QString &path, QByteArray *image, QString *reason)
{
    image->clear();
    QFile file;
    if (!LocalFile::openRegular(path, &file, reason))
        return false;
    if (file.size() == 0) {
        *reason = QStringLiteral("Файл пуст: в нём нет прошивки.");
        return false;
    }
    const qint64 limit = qMin(largestForFrame(), largestInMemory());
    if (!file.isSequential() && file.size() > limit) {
        *reason = sizeProblem(file.size());
        return false;
    }
    bool whole = false;
    try {
        whole = readToEnd(file, limit, image, reason);
    } catch (const std::bad_alloc &) {
        // Qt reports an allocation it could not make this way; the operator gets a box instead.
        *reason = QStringLiteral("Не хватает памяти, чтобы прочитать файл целиком.");
    }
    if (whole && image->isEmpty()) {
        *reason = QStringLiteral("Файл пуст: в нём нет прошивки.");
        whole = false;
    }
    if (!whole)
        image->clear();
    return whole;
}

} // namespace FirmwareFile
