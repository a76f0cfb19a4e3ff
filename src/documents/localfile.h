#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFile;

// The operator's own files on this computer, read and written so that a device, a pipe
// or a crash half way cannot hurt: only regular files are read, never more than a limit,
// and a file is replaced only once its new contents are whole on the disk.
class LocalFile
{
public:
    // Opens a regular file for reading without ever waiting on it (a named pipe would
    // block the opening itself). False with the operator's text in *reason otherwise.
    static bool openRegular(const QString &path, QFile *file, QString *reason);

    // Reads the whole regular file, refusing one longer than limit bytes.
    static bool read(const QString &path, qint64 limit, QByteArray *bytes, QString *reason);

    // Replaces the file with bytes through a temporary file beside it and a rename.
    // Empty on success, otherwise the system's reason.
    static QString write(const QString &path, const QByteArray &bytes);

    // Limits for the documents the programs read from files.
    static constexpr qint64 kLargestSettings = 4 * 1024 * 1024;
    static constexpr qint64 kLargestArchive = 256 * 1024 * 1024;
};
