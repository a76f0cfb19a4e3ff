#pragma once

#include "documents/alarmclassification.h"
#include "documents/livestate.h"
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

    std::optional<Seen> m_last;
    double m_ratedCapacity = 0;
};
