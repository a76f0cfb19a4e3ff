#pragma once

#include <QByteArray>
#include <QString>

// A firmware image of this size whose bytes come from a generator seeded with this
// value: the same seed gives the same image, so a failing run can be repeated.
QByteArray randomFirmwareImage(int size, quint32 seed);

// The line virma-sim logs once it has taken this image whole: its size and SHA-256.
QString acceptedImageLogLine(const QByteArray &image);

// Writes the image to this file; the file's path, or an empty string when it could not
// be written whole.
QString writeImageFile(const QString &path, const QByteArray &image);
