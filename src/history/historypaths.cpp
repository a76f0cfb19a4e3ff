/*
 * Maps a controller's serial number to its file names and back. The serial is encoded into a file
 * stem that cannot contain a path separator, and the history file and the file for unwritten
 * records both use that stem. Listing a folder decodes the stems again.
 */
#include "history/historypaths.h"

#include <QDir>
#include <QStandardPaths>

namespace {

const QString kSuffix = QStringLiteral(".sqlite");

// The ranges are spelled out because QChar's own letter test also accepts letters outside ASCII.
bool plain(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_')
           || c == QLatin1Char('.');
}

// Works on the UTF-8 bytes, so one letter may give several escapes: "ab/1" becomes "ab%2F1", ".x"
// becomes "%2Ex" and "Ж" becomes "%D0%96". The percent sign is itself escaped, as %25, which keeps
// the decoding in serials() unambiguous. An empty serial still gets a stem, "%00".
QString fileStem(const QString &serial)
{
    QString stem;
    const QByteArray utf8 = serial.toUtf8();
    for (int i = 0; i < utf8.size(); ++i) {
        const QChar c = QLatin1Char(utf8.at(i));
        const bool leadingDot = i == 0 && c == QLatin1Char('.');
        if (uchar(utf8.at(i)) < 0x80 && plain(c) && !leadingDot)
            stem += c;
        else
            stem += QStringLiteral("%%1").arg(uchar(utf8.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return stem.isEmpty() ? QStringLiteral("%00") : stem;
}

}  // namespace

namespace HistoryPaths {

QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zarion/history");
}

QString folder(const QString &given)
{
    return given.isEmpty() ? defaultFolder() : given;
}

// The folder is used as given: QDir takes an empty one for the current directory, so the default
// has to be resolved by folder() first.
QString databasePath(const QString &folder, const QString &serial)
{
    return QDir(folder).filePath(fileStem(serial) + kSuffix);
}

QString spillPath(const QString &folder, const QString &serial)
{
    QString where = folder;
    // systemd may list several directories separated by colons; the first is used, so
    // "/var/lib/a:/var/lib/b" gives "/var/lib/a".
    if (where.isEmpty())
        where = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (where.isEmpty()) {
        const QString state = qEnvironmentVariable("XDG_STATE_HOME");
        where = (state.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/state") : state) + QStringLiteral("/zarion");
    }
    return QDir(where).filePath(fileStem(serial) + QStringLiteral(".unwritten") + kSuffix);
}

QStringList serials(const QString &folder)
{
    QStringList result;
    // The pattern ends with the suffix, so SQLite's "-wal" and "-shm" companions are not listed.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString stem = file.left(file.size() - kSuffix.size());
        result << QString::fromUtf8(QByteArray::fromPercentEncoding(stem.toLatin1()));
    }
    return result;
}

}  // namespace HistoryPaths
