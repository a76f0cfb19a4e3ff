/*
 * Stores and reads back archive files made of a short text header followed by the document's own
 * bytes. Saving builds the bytes with encode and puts them on the disk through a temporary file.
 * Reading goes through loadFile and decode, which rejects a file at the first check it fails, with
 * the reason in the error field. A caller must therefore look at ok before using a loaded copy.
 */
#include "history/archivestore.h"

#include "documents/archivereader.h"
#include "documents/localfile.h"
#include "history/historypaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray kMagic = QByteArrayLiteral("zarion-kept-archive 1");
const QString kSuffix = QStringLiteral(".archive");
const QString kHistorySuffix = QStringLiteral(".sqlite");

QByteArray digest(const QByteArray &document)
{
    return QCryptographicHash::hash(document, QCryptographicHash::Sha256).toHex();
}

KeptArchive failed(const QString &error)
{
    KeptArchive kept;
    kept.error = error;
    return kept;
}

// Written to a temporary file beside the old one, flushed to the disk, renamed over it
// and the folder flushed too: a crash leaves the old copy or the new one, never half.
QString writeDurably(const QString &path, const QByteArray &bytes)
{
    // The temporary file lies in the same folder because a rename replaces its target in one step
    // only within one file system.
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    // The order matters: flush() hands Qt's buffer to the system, and only then can fsync() bring
    // those bytes to the disk. Renaming earlier could leave the final name on an incomplete file
    // after a crash.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        // Taken before close() and remove(), which can reset it. It may be empty when only fsync()
        // failed, since QFile knows nothing of that call; the general text stands in then.
        const QString reason = file.errorString();
        file.close();
        file.remove();
        return reason.isEmpty() ? QStringLiteral("запись на диск не удалась") : reason;
    }
    file.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return QStringLiteral("не удалось заменить %1").arg(path);
    }
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return QString();
}

} // namespace

ArchiveStore::ArchiveStore(const QString &folder)
    : m_folder(HistoryPaths::folder(folder))
{
}

QString ArchiveStore::path(const QString &serial) const
{
    // The history's file name with its ending swapped, so X.sqlite gives X.archive. The chop
    // removes seven characters without looking, so kHistorySuffix must match the ending
    // databasePath gives.
    QString file = HistoryPaths::databasePath(m_folder, serial);
    file.chop(kHistorySuffix.size());
    return file + kSuffix;
}

QString ArchiveStore::save(const QString &serial, const QString &port, const QByteArray &document,
                           const QDateTime &readAt, qint64 readMs) const
{
    // decode refuses an empty serial, so such a file could never be read back. An empty port is
    // allowed.
    if (serial.isEmpty())
        return QStringLiteral("заводской номер контроллера не известен");
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("не удалось создать папку %1").arg(m_folder);
    KeptArchive kept;
    kept.serial = serial;
    kept.port = port;
    kept.readAt = readAt;
    kept.readMs = readMs;
    kept.document = document;
    return writeDurably(path(serial), encode(kept));
}

KeptArchive ArchiveStore::load(const QString &serial) const
{
    KeptArchive kept = loadFile(path(serial));
    // The serial inside the file decides, not the file's name: a copy renamed or put in the wrong
    // place is refused.
    if (kept.ok && kept.serial != serial)
        return failed(QStringLiteral("в файле %1 архив другого контроллера (№ %2)").arg(path(serial), kept.serial));
    return kept;
}

KeptArchive ArchiveStore::loadForPort(const QString &port) const
{
    // Starts as a failure, so the first matching file is taken whatever its time. After that only
    // a later readAt wins, and on a tie the first by name stays. Files that do not decode are
    // passed over.
    KeptArchive newest = failed(QStringLiteral("архив, прочитанный через порт %1, не сохранён").arg(port));
    const QStringList files = QDir(m_folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        const KeptArchive kept = loadFile(QDir(m_folder).filePath(name));
        if (kept.ok && kept.port == port && (!newest.ok || kept.readAt > newest.readAt))
            newest = kept;
    }
    return newest;
}

KeptArchive ArchiveStore::loadFile(const QString &filePath) const
{
    if (!QFileInfo::exists(filePath))
        return failed(QStringLiteral("сохранённого архива нет"));
    QByteArray bytes;
    QString reason;
    // The 4096 bytes over the largest archive leave room for the header.
    if (!LocalFile::read(filePath, LocalFile::kLargestArchive + 4096, &bytes, &reason))
        return failed(reason);
    KeptArchive kept = decode(bytes);
    if (!kept.ok)
        kept.error = QStringLiteral("файл %1 повреждён: %2").arg(filePath, kept.error);
    return kept;
}

QByteArray ArchiveStore::encode(const KeptArchive &kept)
{
    QByteArray bytes = kMagic + '\n';
    // Percent-encoding turns a line break into %0A, so neither serial nor port can add a header
    // line or end the header early.
    bytes += "serial " + kept.serial.toUtf8().toPercentEncoding() + '\n';
    bytes += "port " + kept.port.toUtf8().toPercentEncoding() + '\n';
    bytes += "read " + QByteArray::number(kept.readAt.toMSecsSinceEpoch()) + '\n';
    bytes += "took " + QByteArray::number(kept.readMs) + '\n';
    bytes += "length " + QByteArray::number(kept.document.size()) + '\n';
    bytes += "sha256 " + digest(kept.document) + "\n\n";
    return bytes + kept.document;
}

// Every field must be there and agree with the document, and the document must read
// as an archive: anything less is a damaged file.
KeptArchive ArchiveStore::decode(const QByteArray &bytes)
{
    // The first blank line ends the header; blank lines inside the document come later and do no
    // harm.
    const int headerEnd = bytes.indexOf("\n\n");
    if (headerEnd < 0 || !bytes.startsWith(kMagic + '\n'))
        return failed(QStringLiteral("не тот формат"));
    constexpr int kFields = 6;
    QByteArray fields[kFields];
    const char *const names[kFields] = {"serial ", "port ", "read ", "took ", "length ", "sha256 "};
    // The magic line and six fields make seven lines, in the order encode writes them. A new field
    // must be added in both places, and files written before it would then be refused.
    const QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
    if (lines.size() != kFields + 1)
        return failed(QStringLiteral("заголовок не полон"));
    for (int i = 0; i < kFields; ++i) {
        if (!lines.at(i + 1).startsWith(names[i]))
            return failed(QStringLiteral("заголовок не полон"));
        fields[i] = lines.at(i + 1).mid(int(qstrlen(names[i])));
    }
    KeptArchive kept;
    kept.serial = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]));
    kept.port = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[1]));
    bool timeOk = false;
    bool tookOk = false;
    bool lengthOk = false;
    kept.readAt = QDateTime::fromMSecsSinceEpoch(fields[2].toLongLong(&timeOk), Qt::UTC);
    // -1 stands for an unknown reading time, so any lower number is brought up to it.
    kept.readMs = qMax<qint64>(-1, fields[3].toLongLong(&tookOk));
    const qint64 length = fields[4].toLongLong(&lengthOk);
    kept.document = bytes.mid(headerEnd + 2);
    // The numbers count only if they parsed, since toLongLong gives 0 on failure. The length
    // catches a cut file before the hash is computed: with 500 in the header and 480 bytes after
    // it, the file is refused here.
    if (kept.serial.isEmpty() || !timeOk || !tookOk || !lengthOk || length != kept.document.size())
        return failed(QStringLiteral("длина или время не сходятся"));
    if (digest(kept.document) != fields[5])
        return failed(QStringLiteral("контрольная сумма не сходится"));
    // The checksum shows only that the bytes are those written; save does not test whether the
    // document reads as an archive, so that is done here.
    if (!readTestArchive(kept.document).ok)
        return failed(QStringLiteral("документ архива не читается"));
    kept.ok = true;
    return kept;
}
