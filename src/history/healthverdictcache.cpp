/*
 * Remembers the outcome of judging a battery archive in a small JSON file beside that archive.
 * keep() stamps the archive with its size and modification time, adds the settings and the
 * verdict, and writes them through encode(). find() takes a fresh stamp, reads the file back
 * through decode(), and answers only when stamp and settings both equal the kept ones. Whatever is
 * absent, malformed or out of date counts as a miss, so the caller simply judges the archive
 * again.
 */
#include "history/healthverdictcache.h"

#include "documents/localfile.h"
#include "history/archivestore.h"
#include "history/historypaths.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

// A verdict's file is a few hundred bytes; anything larger is not one.
constexpr qint64 kLargestFile = 4096;
// decode() compares this text exactly, so changing it turns every file written before into a miss.
const QString kKind = QStringLiteral("zarion-health-verdict 1");

// "no_test" (the archive has no completed test) is kept apart from "not_assessed" (a verdict was
// kept, but it is NotAssessed), because find() answers nullopt for the first and a value for the
// second.
QString verdictKey(bool tested, HealthVerdict verdict)
{
    if (!tested)
        return QStringLiteral("no_test");
    switch (verdict) {
    case HealthVerdict::Normal: return QStringLiteral("normal");
    case HealthVerdict::Attention: return QStringLiteral("attention");
    case HealthVerdict::Replace: return QStringLiteral("replace");
    case HealthVerdict::NotAssessed: break;
    }
    return QStringLiteral("not_assessed");
}

bool readVerdict(const QString &key, HealthVerdictCache::Entry *entry)
{
    // The place in this list is cast straight to the enum, so the order must follow the numbers of
    // HealthVerdict: "attention" is at 2 and becomes HealthVerdict(2).
    static const QStringList keys{QStringLiteral("not_assessed"), QStringLiteral("normal"), QStringLiteral("attention"),
                                  QStringLiteral("replace")};
    entry->tested = key != QLatin1String("no_test");
    const int index = int(keys.indexOf(key));
    entry->verdict = index >= 0 ? HealthVerdict(index) : HealthVerdict::NotAssessed;
    // "no_test" is not in the list and passes by the first half; an unknown word leaves tested
    // true with index -1 and is refused.
    return !entry->tested || index >= 0;
}

QJsonValue optionalNumber(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

bool readOptionalNumber(const QJsonValue &value, std::optional<double> *out)
{
    // Null means the setting was not given. A key missing from the object is undefined rather than
    // null, so it fails the number test below.
    if (value.isNull()) {
        out->reset();
        return true;
    }
    if (!value.isDouble())
        return false;
    *out = value.toDouble();
    return true;
}

// A whole number a file's size or time can be; larger ones are no such thing.
bool readStamp(const QJsonValue &value, qint64 *out)
{
    // Below 9.0e15 a double still holds every whole number exactly (the limit is 2^53, about
    // 9.007e15), so the cast gives back the very number that was written.
    const double number = value.toDouble(-1.0);
    if (!value.isDouble() || !(number >= 0.0 && number < 9.0e15) || number != std::floor(number))
        return false;
    *out = qint64(number);
    return true;
}

bool sameInputs(const HealthVerdictCache::Entry &entry, const HealthInputs &inputs)
{
    // The comparison is exact, and two absent values count as equal; a value set on one side only
    // is a difference.
    return entry.ratedCapacityAh == inputs.ratedCapacityAh && entry.blockVdownMv == inputs.blockVdownMv;
}

} // namespace

HealthVerdictCache::HealthVerdictCache(const QString &folder) : m_folder(HistoryPaths::folder(folder)) {}

QString HealthVerdictCache::path(const QString &serial) const
{
    return ArchiveStore(m_folder).path(serial) + QStringLiteral(".verdict");
}

// Fills only the two archive fields of *entry and leaves the settings and verdict to the caller.
bool HealthVerdictCache::archiveStamp(const QString &serial, Entry *entry) const
{
    const QFileInfo archive(ArchiveStore(m_folder).path(serial));
    if (!archive.isFile())
        return false;
    entry->archiveSize = archive.size();
    entry->archiveModifiedMs = archive.lastModified().toMSecsSinceEpoch();
    return true;
}

bool HealthVerdictCache::find(const QString &serial, const HealthInputs &inputs, std::optional<HealthVerdict> *verdict) const
{
    Entry now;
    QByteArray bytes;
    QString reason;
    Entry kept;
    // The cheap tests come first: without a serial or an archive, no verdict file is opened. On a
    // miss *verdict is left as it was.
    if (serial.isEmpty() || !archiveStamp(serial, &now) || !LocalFile::read(path(serial), kLargestFile, &bytes, &reason)
        || !decode(bytes, &kept))
        return false;
    if (kept.archiveSize != now.archiveSize || kept.archiveModifiedMs != now.archiveModifiedMs || !sameInputs(kept, inputs))
        return false;
    *verdict = kept.tested ? std::optional<HealthVerdict>(kept.verdict) : std::nullopt;
    return true;
}

// The stamp is taken during this call, so the verdict passed in must have been judged from the
// archive as it stands now.
void HealthVerdictCache::keep(const QString &serial, const HealthInputs &inputs, std::optional<HealthVerdict> verdict) const
{
    Entry entry;
    if (serial.isEmpty() || !archiveStamp(serial, &entry))
        return;
    entry.ratedCapacityAh = inputs.ratedCapacityAh;
    entry.blockVdownMv = inputs.blockVdownMv;
    entry.tested = verdict.has_value();
    // Without a test the value is only a filler: encode() then writes "no_test" whatever the
    // verdict is.
    entry.verdict = verdict.value_or(HealthVerdict::NotAssessed);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the earlier verdict file whole.
    QSaveFile file(path(serial));
    if (file.open(QIODevice::WriteOnly) && file.write(encode(entry)) >= 0)
        file.commit();
}

QByteArray HealthVerdictCache::encode(const Entry &entry)
{
    const QJsonObject object{{QStringLiteral("kind"), kKind},
                             {QStringLiteral("archive_size"), double(entry.archiveSize)},
                             {QStringLiteral("archive_modified_ms"), double(entry.archiveModifiedMs)},
                             {QStringLiteral("rated_capacity_ah"), optionalNumber(entry.ratedCapacityAh)},
                             {QStringLiteral("block_vdown_mv"), optionalNumber(entry.blockVdownMv)},
                             {QStringLiteral("verdict"), verdictKey(entry.tested, entry.verdict)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool HealthVerdictCache::decode(const QByteArray &bytes, Entry *entry)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    // Read into a local entry, so that a fault halfway leaves *entry untouched.
    Entry read;
    if (object.value(QStringLiteral("kind")).toString() != kKind
        || !readStamp(object.value(QStringLiteral("archive_size")), &read.archiveSize)
        || !readStamp(object.value(QStringLiteral("archive_modified_ms")), &read.archiveModifiedMs)
        || !readOptionalNumber(object.value(QStringLiteral("rated_capacity_ah")), &read.ratedCapacityAh)
        || !readOptionalNumber(object.value(QStringLiteral("block_vdown_mv")), &read.blockVdownMv)
        || !readVerdict(object.value(QStringLiteral("verdict")).toString(), &read))
        return false;
    *entry = read;
    return true;
}
