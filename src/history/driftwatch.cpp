/*
 * Judges float drift once per plant day and passes the result to the journal and to listeners.
 * Each write by the recorder leads to slotWritten(), which calls evaluate() when the plant's date
 * differs from the day last judged. evaluate() reads the daily figures, keeps the report, lets
 * journal() record changes and then emits it. The journal itself is the memory of what was already
 * announced, so no such list is held here.
 */
#include "history/driftwatch.h"

#include "health/floatdrift.h"
#include "health/floatdriftjson.h"
#include "health/healthtexts.h"
#include "history/historydatabase.h"
#include "history/historyrecorder.h"

#include <QDateTime>
#include <QHash>
#include <QScopedValueRollback>

namespace {

const QString kFlaggedKind = QStringLiteral("float_drift");
const QString kClearedKind = QStringLiteral("float_drift_cleared");
const qint64 kMinutesPerDay = 24 * 60;

}  // namespace

DriftWatch::DriftWatch(HistoryRecorder *recorder, QObject *parent)
    : QObject(parent)
    , m_recorder(recorder)
{
    // Registration lets the report travel through queued connections.
    qRegisterMetaType<FloatDriftReport>();
    connect(recorder, &HistoryRecorder::sigWritten, this, &DriftWatch::slotWritten);
}

QDate DriftWatch::plantDay(qint64 pcSeconds) const
{
    // If the recorder sets no offset, the PC's own time is used.
    qint64 offset = 0;
    m_recorder->controllerOffset(&offset);
    return QDateTime::fromSecsSinceEpoch(pcSeconds + offset).date();
}

void DriftWatch::slotWritten()
{
    // The date is invalid until the first evaluation, so the first write triggers one if none has
    // run yet.
    if (!m_evaluating && plantDay(m_recorder->now() / 1000) != m_judgedDay)
        evaluate();
}

void DriftWatch::evaluate()
{
    // The journal's own entries are written, and signalled, while judging.
    const QScopedValueRollback<bool> busy(m_evaluating, true);
    // Set before the database is opened: a failed open keeps the earlier report and is not
    // repeated on every write of the same day.
    m_judgedDay = plantDay(m_recorder->now() / 1000);
    HistoryDatabase db;
    if (db.open(m_recorder->databasePath(), false) != HistoryDatabase::OpenResult::Opened)
        return;
    const qint64 last = db.lastMinute();
    QVector<FloatDay> days;
    // Record times are counted in minutes, so 45 days reach back 64800.
    if (last > 0)
        days = db.floatDays(last - kReadDays * kMinutesPerDay, last);
    // The day in progress is judged once it is whole.
    while (!days.isEmpty() && days.constLast().day >= m_judgedDay)
        days.removeLast();
    m_report = FloatDrift::assess(days);
    journal(db);
    emit sigReport(m_report);
}

// What the journal last said of each block decides what it says now, so that a restart
// neither repeats an entry nor forgets one.
void DriftWatch::journal(const HistoryDatabase &db)
{
    // The threshold is dereferenced below, so a report without one must stop here.
    if (m_recorder->state() != HistoryRecorder::State::Recording || !m_report.thresholdMv)
        return;
    EventQuery query;
    query.kinds = QStringList{kFlaggedKind, kClearedKind};
    QHash<int, QString> said;
    for (const HistoryEvent &e : db.events(query)) {
        const int block = e.details.value(QStringLiteral("block")).toInt();
        // Later entries overwrite earlier ones, which relies on events arriving oldest first. An
        // empty string stands for cleared, the same as a block never mentioned.
        said[block] = e.kind == kFlaggedKind ? e.details.value(QStringLiteral("direction")).toString() : QString();
    }
    for (const BlockDrift &drift : qAsConst(m_report.blocks)) {
        HistoryEvent e;
        e.details = blockDriftJson(drift);
        e.details.insert(QStringLiteral("threshold_mv"), *m_report.thresholdMv);
        // A block flagged on one side is written once, again if it changes side, and once more
        // when it turns steady. A block neither flagged nor steady writes nothing, so its last
        // entry still counts.
        if (drift.flagged() && said.value(drift.block) != driftDirectionKey(drift.direction)) {
            e.kind = kFlaggedKind;
            e.text = floatDriftText(drift, *m_report.thresholdMv);
        } else if (drift.state == BlockDrift::State::Steady && !said.value(drift.block).isEmpty()) {
            e.kind = kClearedKind;
            e.text = floatDriftClearedText(drift.block);
        } else {
            continue;
        }
        m_recorder->recordEvent(e);
    }
}
