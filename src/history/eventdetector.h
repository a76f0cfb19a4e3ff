#pragma once

#include "documents/alarmclassification.h"
#include "documents/livestate.h"
#include "health/backupestimate.h"
#include "history/historyevent.h"

#include <QJsonObject>
#include <QVector>

#include <optional>

// Sees the plant's events in successive live states: mains failure and return, each
// alarm raised and cleared (as AlarmClassification judges the flags), battery mode changes, a test started and ended,
// equalizing charge started and stopped. The last state seen can be kept and given
// back (baseline), so that a restart neither repeats nor misses a change.
class EventDetector
{
public:
    // The events of this state against the one before; none for the first state
    // without a baseline.
    QVector<HistoryEvent> compare(const LiveState &state, qint64 pcMs);

    // The rated capacity of the group (Ач) for a test's percentage; 0 unknown.
    void setRatedCapacity(double ampereHours) { m_ratedCapacity = ampereHours; }

    // The controller's archive, for the backup-time estimate: once given, each mains
    // failure gets an entry with the estimate at its start, and its end one with the
    // failure's real duration beside that estimate.
    void setArchive(const QVector<TestData> &tests);

    QJsonObject baseline() const;
    bool hasBaseline() const { return m_last.has_value(); }
    // Forgets the state seen last: the next one is another controller's first.
    void forget() { m_last.reset(); }
    void setBaseline(const QJsonObject &baseline);

private:
    struct Seen
    {
        bool mains = false;
        AlarmFlags alarms{};
        int mode = 0;
        int status = 0;
    };

    static AlarmClassification::Context contextOf(const Seen &seen);
    void compareMains(const Seen &now, QVector<HistoryEvent> &out) const;
    void compareAlarms(const Seen &now, QVector<HistoryEvent> &out) const;
    void compareMode(const Seen &now, QVector<HistoryEvent> &out) const;
    void compareTest(const Seen &now, const LiveState &state, QVector<HistoryEvent> &out) const;
    void compareBackup(const Seen &now, const LiveState &state, qint64 pcMs, QVector<HistoryEvent> &out);
    HistoryEvent backupAtFailure(const LiveState &state);
    HistoryEvent backupAfterFailure(qint64 seconds);

    std::optional<Seen> m_last;
    double m_ratedCapacity = 0;
    std::optional<BackupEstimate> m_backup;
    // The mains failure going on: its start (seconds since 1970, the controller's clock
    // where known) and the estimate then, seconds (below 0: none).
    qint64 m_failedAt = 0;
    double m_estimateAtFailure = -1;
    QString m_estimateText;
    std::optional<double> m_lastFailureLoadA;
};
