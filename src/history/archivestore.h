#pragma once

#include "history/keptarchive.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Keeps the last archive read completely from each controller beside its history, one
// file per serial number, so that a slow line need not read it again at every start.
// A file is replaced only once the new one is whole on the disk; one that is damaged,
// cut short or another controller's is never taken for this one's.
class ArchiveStore
{
public:
    // The history folder (the default one when empty).
    explicit ArchiveStore(const QString &folder = QString());

    QString path(const QString &serial) const;
    // Keeps the document; empty on success, otherwise the system's reason.
    QString save(const QString &serial, const QString &port, const QByteArray &document,
                 const QDateTime &readAt, qint64 readMs = -1) const;
    KeptArchive load(const QString &serial) const;
    // The kept archive read last through this port, of whichever controller.
    KeptArchive loadForPort(const QString &port) const;

    // The file's bytes for a kept archive, and the reading of them.
    static QByteArray encode(const KeptArchive &kept);
    static KeptArchive decode(const QByteArray &bytes);

private:
    KeptArchive loadFile(const QString &filePath) const;

    QString m_folder;
};
