/*
 * Turns successive live states into log lines about incidents. The detector starts from an
 * all-quiet baseline, incidentsFor drops what is classed as a plain state from its findings, and
 * linesOf words the rest.
 */
#include "history/alarmlog.h"

#include "documents/alarmclassification.h"

#include <QJsonArray>
#include <QJsonObject>

AlarmLog::AlarmLog()
{
    // A quiet plant before the first state, so that what already stands is told once.
    QJsonArray alarms;
    for (std::size_t i = 0; i < AlarmClassification::FlagCount; ++i)
        alarms.append(false);
    QJsonObject quiet;
    quiet.insert(QStringLiteral("mains"), false);
    quiet.insert(QStringLiteral("alarms"), alarms);
    m_detector.setBaseline(quiet);
}

QVector<HistoryEvent> AlarmLog::incidentsFor(const LiveState &state)
{
    QVector<HistoryEvent> incidents;
    for (const HistoryEvent &e : m_detector.compare(state, 0)) {
        if (AlarmClassification::eventClass(e.kind, e.details) != AlarmClass::State)
            incidents.append(e);
    }
    return incidents;
}

QStringList AlarmLog::linesOf(const QVector<HistoryEvent> &incidents)
{
    QStringList lines;
    for (const HistoryEvent &e : incidents) {
        const AlarmClass alarmClass = AlarmClassification::eventClass(e.kind, e.details);
        // A non-empty clearedKind marks the event as an ending, so its line reads "text
        // (окончание, class)"; a beginning has only "text (class)".
        const bool ends = !AlarmClassification::clearedKind(e.kind).isEmpty();
        lines << QStringLiteral("%1 (%2%3)").arg(e.text, ends ? QStringLiteral("окончание, ") : QString(),
                                                 alarmClassKey(alarmClass));
    }
    return lines;
}
