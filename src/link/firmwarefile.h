#pragma once

#include <QByteArray>
#include <QString>

// Reading the operator's firmware file for the controller: the image goes out as it is,
// whole, or not at all.
namespace FirmwareFile {

// The largest image the request frame can carry: its length field has 32 bits.
qint64 largestForFrame();
// The largest image the program can hold in memory together with the frame around it.
qint64 largestInMemory();

// Reads the whole file into image. False, with the reason for the operator in reason
// (the system's error text where there is one), when the file cannot be opened, is
// too big, or cannot be read to its end; image is then left empty.
bool read(const QString &path, QByteArray *image, QString *reason);

} // namespace FirmwareFile
