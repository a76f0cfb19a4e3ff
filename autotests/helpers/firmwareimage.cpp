/*
 * Makes firmware images for tests, writes them to disk and builds the log line that reports an
 * image's size and SHA-256.
 */
#include "helpers/firmwareimage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

QByteArray randomFirmwareImage(int size, quint32 seed)
{
    QByteArray image(size, Qt::Uninitialized);
    // The same size and seed give the same bytes, so a test can build an image again instead of
    // keeping it.
    QRandomGenerator generator(seed);
    for (char &byte : image)
        byte = static_cast<char>(generator.bounded(256));
    return image;
}

QString acceptedImageLogLine(const QByteArray &image)
{
    return QStringLiteral("firmware image of %1 bytes accepted, sha256 %2")
        .arg(image.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
}

QString writeImageFile(const QString &path, const QByteArray &image)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return QString();
    return path;
}
