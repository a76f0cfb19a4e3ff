#pragma once

#include "health/healthinputs.h"
#include "health/healthverdict.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The battery-health verdict of the newest completed test, kept beside the archive this
// PC keeps of the controller (ArchiveStore), so that a check need not read that archive
// again while it is unchanged: the verdict holds for the kept file as it is on disk (its
// size and time) and the settings it was judged with (rated capacity, block limit).
class HealthVerdictCache
{
public:
    // The history folder (the default one when empty).
    explicit HealthVerdictCache(const QString &folder = QString());

    // What was judged: a verdict, or that the archive holds no completed test.
    struct Entry
    {
        qint64 archiveSize = -1;
        qint64 archiveModifiedMs = -1;
        std::optional<double> ratedCapacityAh;
        std::optional<double> blockVdownMv;
        bool tested = false;
        HealthVerdict verdict = HealthVerdict::NotAssessed;
    };

    // True with the kept verdict in *verdict (nullopt: no completed test) when one is
    // kept for the controller's kept archive as it is now and for these settings.
    bool find(const QString &serial, const HealthInputs &inputs, std::optional<HealthVerdict> *verdict) const;
    // Keeps the verdict judged from the kept archive as it is now; a folder that cannot
    // be written costs only the next check's reading of the archive.
    void keep(const QString &serial, const HealthInputs &inputs, std::optional<HealthVerdict> verdict) const;

    // The file's bytes and their reading; false for anything but a whole entry.
    static QByteArray encode(const Entry &entry);
    static bool decode(const QByteArray &bytes, Entry *entry);

private:
    QString path(const QString &serial) const;
    // The kept archive's size and time now; false when there is none.
    bool archiveStamp(const QString &serial, Entry *entry) const;

    QString m_folder;
};
