/*
 * Turns each live state into journal entries by setting it against the state before. compare
 * reduces the new state to a Seen, lets each compare step append its entries to one list, then
 * makes the new Seen the last one and stamps the list with common times. The steps read m_last
 * unchecked, so they run only once a state has been seen. The backup step also remembers the
 * running failure's start, the estimate made then and the latest discharge current. baseline and
 * setBaseline carry the last state and the running failure through JSON, but not the archive, the
 * rated capacity or that current.
 */
#include "history/eventdetector.h"

#include "documents/alarmclassification.h"
#include "documents/controllernumber.h"
#include "documents/shematexts.h"
#include "documents/backuptexts.h"
#include "health/livebackup.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

const int kEqualizingMode = 5;
const int kFloatMode = 2;
const int kTestRunning = 2;

HistoryEvent event(const QString &kind, const QString &text, const QJsonObject &details = QJsonObject())
{
    HistoryEvent e;
    e.kind = kind;
    e.text = text;
    e.details = details;
    return e;
}

// A mode with no text of its own is shown by its number, so that a change to it can still be read
// in the journal.
QString modeName(int mode)
{
    const QString text = batteryModeText(quint8(mode));
    return text.isNull() ? QStringLiteral("код %1").arg(mode) : text;
}

// A failure's real duration, to the minute ("1 ч 12 мин", "7 мин", "40 с").
QString durationText(qint64 seconds)
{
    // A clock set back during the failure makes the difference negative; the text then says 0 с.
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(std::max<qint64>(0, seconds));
    // Rounds to the nearest minute: 89 s gives 1, 90 s gives 2. 3599 s gives 60 and so goes on to
    // the hour form, as "1 ч 00 мин".
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 мин").arg(minutes);
    return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// These keys go into the details of journal entries, so changing one splits old entries from new.
// None gives a null string.
QString basisKey(BackupBasis basis)
{
    switch (basis) {
    case BackupBasis::PresentCurrent: return QStringLiteral("discharge");
    case BackupBasis::LastMainsFailureLoad: return QStringLiteral("last_mains_failure");
    case BackupBasis::TestCurrent: return QStringLiteral("test_current");
    case BackupBasis::None: break;
    }
    return QString();
}

void insertEstimate(const BackupResult &result, QJsonObject &details)
{
    // An entry has either the reason or the runtime figures, never both, so a reader can tell by
    // the key that is present.
    if (!result.available) {
        details.insert(QStringLiteral("runtime_reason"), backupGapText(result.gap));
        return;
    }
    details.insert(QStringLiteral("runtime_s"), qint64(std::llround(result.seconds)));
    details.insert(QStringLiteral("runtime_low_s"), qint64(std::llround(result.lowSeconds)));
    details.insert(QStringLiteral("runtime_high_s"), qint64(std::llround(result.highSeconds)));
    // The load is kept to hundredths: 12.346 A becomes 1234.6, then 1235, then 12.35.
    details.insert(QStringLiteral("runtime_load_a"), std::round(result.loadA * 100.0) / 100.0);
    details.insert(QStringLiteral("runtime_basis"), basisKey(result.basis));
    if (result.chargePercent)
        details.insert(QStringLiteral("charge_percent"), std::round(*result.chargePercent * 10.0) / 10.0);
}

}  // namespace

void EventDetector::setArchive(const QVector<TestData> &tests)
{
    // Until this is called compare skips the backup step, so a failure that begins earlier has no
    // start on record and, unless a baseline brought one, gets no duration entry. A later call
    // replaces the estimator but leaves the running failure's figures alone.
    m_backup.emplace(tests, HealthInputs());
}

// At a failure's start the estimate as it stood then; at its end the real duration
// beside it, so that the journal shows how far the estimate can be trusted.
void EventDetector::compareBackup(const Seen &now, const LiveState &state, qint64 pcMs, QVector<HistoryEvent> &out)
{
    const bool failed = contextOf(now).mainsFailed;
    const bool wasFailed = contextOf(*m_last).mainsFailed;
    // Whole seconds, from the controller's clock where it is valid, otherwise from the PC's
    // milliseconds.
    const qint64 at = state.dateTime.isValid() ? state.dateTime.toSecsSinceEpoch() : pcMs / 1000;
    if (failed && !wasFailed) {
        m_failedAt = at;
        out.append(backupAtFailure(state));
    } else if (!failed && wasFailed && m_failedAt > 0) {
        // Needs the start and the estimate still in place, so the start is cleared only
        // afterwards. 0 means no failure is being timed, and baseline then leaves the failure's
        // keys out.
        out.append(backupAfterFailure(at - m_failedAt));
        m_failedAt = 0;
    }
    // Comes after the estimate above, so that a failure's first state is estimated with the load
    // of an earlier one. A discharge current is negative and is kept as a positive load, -12.5 A
    // as 12.5; each further failed state that shows one overwrites it.
    const BackupConditions conditions = backupConditionsOf(state);
    if (failed && conditions.currentA && *conditions.currentA < 0)
        m_lastFailureLoadA = -*conditions.currentA;
}

// Leaves the estimate and its wording in members for backupAfterFailure and baseline. It must run
// while m_last is still the state before the failure, because the float rule looks at the mode the
// battery came from.
HistoryEvent EventDetector::backupAtFailure(const LiveState &state)
{
    BackupConditions conditions = backupConditionsOf(state);
    // The first state of a failure may still show the charge current: then the load of
    // the failure before, or the test's.
    if (!conditions.currentA || *conditions.currentA >= 0) {
        conditions.discharging = false;
        conditions.takenAh.reset();
    }
    // A battery that was on float until now is full: nothing is taken yet.
    if (m_last && m_last->mode == kFloatMode && conditions.discharging && !conditions.takenAh)
        conditions.takenAh = 0.0;
    // Stays empty until some failed state has shown a discharge current.
    conditions.lastFailureLoadA = m_lastFailureLoadA;
    const BackupResult result = m_backup->estimate(conditions);
    // Below 0 stands for no estimate, because 0 seconds is a possible one.
    m_estimateAtFailure = result.available ? result.seconds : -1;
    // Cuts the opening word by its length without looking for it, so backupLineText has to begin
    // with "Резерв". The rest is joined to a different opening in each of the two entries.
    m_estimateText = backupLineText(result).mid(QStringLiteral("Резерв").size());
    QJsonObject details;
    insertEstimate(result, details);
    return event(QStringLiteral("backup_at_failure"), QStringLiteral("Резерв на начало аварии сети") + m_estimateText,
                 details);
}

// The details keep the exact seconds while the text rounds them: 4320 goes in as it is and reads
// "1 ч 12 мин".
HistoryEvent EventDetector::backupAfterFailure(qint64 seconds)
{
    QJsonObject details;
    details.insert(QStringLiteral("duration_s"), seconds);
    QString text = QStringLiteral("Авария сети длилась %1").arg(durationText(seconds));
    if (m_estimateAtFailure >= 0) {
        details.insert(QStringLiteral("runtime_at_start_s"), qint64(std::llround(m_estimateAtFailure)));
        text += QStringLiteral("; резерв на её начало") + m_estimateText;
    } else {
        text += QStringLiteral("; оценки резерва на её начало не было");
    }
    return event(QStringLiteral("backup_after_failure"), text, details);
}

// Every comparison gets its context here, so the mains, alarm and backup entries agree on whether
// the mains have failed. The mode has no part in it.
AlarmClassification::Context EventDetector::contextOf(const Seen &seen)
{
    return AlarmClassification::contextOf(seen.alarms, seen.mains, seen.status);
}

QVector<HistoryEvent> EventDetector::compare(const LiveState &state, qint64 pcMs)
{
    Seen now;
    now.mains = state.values.mains;
    now.alarms = state.alarms;
    now.mode = state.values.mode;
    now.status = state.values.status;
    QVector<HistoryEvent> out;
    if (m_last) {
        compareMains(now, out);
        compareAlarms(now, out);
        compareMode(now, out);
        compareTest(now, state, out);
        if (m_backup)
            compareBackup(now, state, pcMs, out);
    }
    // Must follow the comparisons, which all take m_last for the state before.
    m_last = now;
    // Seconds, 0 when the controller's clock is not valid, whereas the PC's time beside it is in
    // milliseconds.
    const qint64 controllerTime = state.dateTime.isValid() ? state.dateTime.toSecsSinceEpoch() : 0;
    for (HistoryEvent &e : out) {
        e.timeUtcMs = pcMs;
        e.controllerTime = controllerTime;
    }
    return out;
}

// The mains state and the mains flag are one event: the mains count as failed while
// either says so, and the journal has one entry when they fail and one when they return.
void EventDetector::compareMains(const Seen &now, QVector<HistoryEvent> &out) const
{
    const bool failed = contextOf(now).mainsFailed;
    if (failed == contextOf(*m_last).mainsFailed)
        return;
    QJsonObject details;
    // The return of the mains carries the same class as the failure it ends.
    details.insert(QStringLiteral("class"), alarmClassKey(AlarmClass::Critical));
    if (failed)
        out.append(event(QStringLiteral("mains_failed"), QStringLiteral("Авария сети"), details));
    else
        out.append(event(QStringLiteral("mains_restored"), QStringLiteral("Сеть восстановлена"), details));
}

// Only the flags that are alarms of their own are journalled as alarms: a charge or a
// discharge under test is told by the mode and test entries, the mains flag by the mains'.
void EventDetector::compareAlarms(const Seen &now, QVector<HistoryEvent> &out) const
{
    // Each state is judged in its own context, so a flag that stays set can still come out as
    // raised or cleared when the context around it changes.
    const AlarmClassification::Context nowContext = contextOf(now);
    const AlarmClassification::Context lastContext = contextOf(*m_last);
    const AlarmFlags raised = AlarmClassification::ownAlarms(now.alarms, nowContext);
    const AlarmFlags before = AlarmClassification::ownAlarms(m_last->alarms, lastContext);
    for (std::size_t i = 0; i < raised.size(); ++i) {
        if (raised[i] == before[i])
            continue;
        // A cleared alarm takes its class from the state in which it still stood, since the new
        // context may judge the flag differently.
        const AlarmClass alarmClass = AlarmClassification::flagClass(i, raised[i] ? nowContext : lastContext);
        const QString text = AlarmClassification::alarmText(i);
        QJsonObject details;
        // The name stays plain here even when the text gets the "Снято" prefix, so a clearing can
        // be matched to its raising by index, key or name.
        details.insert(QStringLiteral("alarm"), int(i));
        details.insert(QStringLiteral("name"), text);
        details.insert(QStringLiteral("key"), AlarmClassification::flagKey(i));
        details.insert(QStringLiteral("class"), alarmClassKey(alarmClass));
        if (raised[i])
            out.append(event(QStringLiteral("alarm_raised"), text, details));
        else
            out.append(event(QStringLiteral("alarm_cleared"), QStringLiteral("Снято: %1").arg(text), details));
    }
}

void EventDetector::compareMode(const Seen &now, QVector<HistoryEvent> &out) const
{
    if (now.mode == m_last->mode)
        return;
    QJsonObject details;
    details.insert(QStringLiteral("old_mode"), m_last->mode);
    details.insert(QStringLiteral("new_mode"), now.mode);
    // Both names are filled in by one arg call, so a percent sign inside the first cannot be taken
    // for a place marker.
    out.append(event(QStringLiteral("mode_changed"),
                     QStringLiteral("Режим батареи: %1 → %2").arg(modeName(m_last->mode), modeName(now.mode)),
                     details));
    // These come on top of the mode entry: going from 2 to 5 gives mode_changed and then
    // equalizing_started, going back gives mode_changed and equalizing_stopped.
    if (now.mode == kEqualizingMode)
        out.append(event(QStringLiteral("equalizing_started"), QStringLiteral("Начат выравнивающий заряд")));
    else if (m_last->mode == kEqualizingMode)
        out.append(event(QStringLiteral("equalizing_stopped"), QStringLiteral("Выравнивающий заряд окончен")));
}

// Only steps into or out of status 2 are journalled; a change between two other codes gives
// nothing.
void EventDetector::compareTest(const Seen &now, const LiveState &state, QVector<HistoryEvent> &out) const
{
    if (now.status == m_last->status)
        return;
    if (now.status == kTestRunning) {
        out.append(event(QStringLiteral("test_started"), QStringLiteral("Начат тест батареи")));
        return;
    }
    if (m_last->status != kTestRunning)
        return;
    QJsonObject details;
    // The status that replaces "running" is the test's result code.
    details.insert(QStringLiteral("end_code"), now.status);
    const double capacity = controllerNumber(state.values.capacity);
    details.insert(QStringLiteral("capacity_ah"), capacity);
    QString text = testStatusText(quint8(now.status));
    // A code without a text is shown by its number, so that the end of the test is still
    // journalled.
    if (text.isEmpty())
        text = QStringLiteral("Тест окончен (код %1)").arg(now.status);
    text += QStringLiteral(": ёмкость %1 Ач").arg(state.values.capacity.isEmpty() ? QStringLiteral("0")
                                                                                  : state.values.capacity);
    // A capacity no battery could have gives no percentage at all, rather than a wrapped one.
    const std::optional<qint32> tenths = m_ratedCapacity > 0 ? controllerInteger(capacity * 1000.0 / m_ratedCapacity)
                                                             : std::nullopt;
    // With 175 Ач of a rated 200 the tenths are 875: the details get 87.5 and the text, without
    // decimals, 88. An unknown rated capacity (0) leaves both out.
    if (tenths) {
        details.insert(QStringLiteral("capacity_percent"), *tenths / 10.0);
        text += QStringLiteral(" (%1 % номинальной)").arg(QString::number(*tenths / 10.0, 'f', 0));
    }
    out.append(event(QStringLiteral("test_ended"), text, details));
}

QJsonObject EventDetector::baseline() const
{
    // Before the first state the object is empty, and setBaseline ignores such an object because
    // its alarm list has the wrong length.
    QJsonObject o;
    if (!m_last)
        return o;
    QJsonArray alarms;
    for (bool a : m_last->alarms)
        alarms.append(a);
    o.insert(QStringLiteral("mains"), m_last->mains);
    o.insert(QStringLiteral("alarms"), alarms);
    o.insert(QStringLiteral("mode"), m_last->mode);
    o.insert(QStringLiteral("status"), m_last->status);
    // Written only while a failure is being timed, so that its end can be reported with the true
    // duration after a restart.
    if (m_failedAt > 0) {
        o.insert(QStringLiteral("mains_failed_at"), m_failedAt);
        o.insert(QStringLiteral("runtime_at_failure_s"), m_estimateAtFailure);
        o.insert(QStringLiteral("runtime_at_failure_text"), m_estimateText);
    }
    return o;
}

void EventDetector::setBaseline(const QJsonObject &baseline)
{
    const QJsonArray alarms = baseline.value(QStringLiteral("alarms")).toArray();
    // A baseline with another number of flags cannot be matched by index; it is dropped whole and
    // the detector stays as it was.
    if (alarms.size() != int(AlarmFlags().size()))
        return;
    Seen seen;
    seen.mains = baseline.value(QStringLiteral("mains")).toBool();
    for (int i = 0; i < alarms.size(); ++i)
        seen.alarms[std::size_t(i)] = alarms.at(i).toBool();
    seen.mode = baseline.value(QStringLiteral("mode")).toInt();
    seen.status = baseline.value(QStringLiteral("status")).toInt();
    m_last = seen;
    // A missing start reads as 0, no failure being timed, and a missing estimate as -1, so that it
    // is not taken for an estimate of 0 seconds.
    m_failedAt = baseline.value(QStringLiteral("mains_failed_at")).toVariant().toLongLong();
    m_estimateAtFailure = baseline.value(QStringLiteral("runtime_at_failure_s")).toDouble(-1);
    m_estimateText = baseline.value(QStringLiteral("runtime_at_failure_text")).toString();
}
