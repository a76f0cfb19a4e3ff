#include "history/eventdetector.h"

#include "documents/alarmclassification.h"
#include "documents/controllernumber.h"
#include "documents/shematexts.h"

#include <QJsonArray>

namespace {

const int kEqualizingMode = 5;
const int kTestRunning = 2;

HistoryEvent event(const QString &kind, const QString &text, const QJsonObject &details = QJsonObject())
{
    HistoryEvent e;
    e.kind = kind;
    e.text = text;
    e.details = details;
    return e;
}

QString modeName(int mode)
{
    const QString text = batteryModeText(quint8(mode));
    return text.isNull() ? QStringLiteral("код %1").arg(mode) : text;
}

}  // namespace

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
    }
    m_last = now;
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
    const AlarmClassification::Context nowContext = contextOf(now);
    const AlarmClassification::Context lastContext = contextOf(*m_last);
    const AlarmFlags raised = AlarmClassification::ownAlarms(now.alarms, nowContext);
    const AlarmFlags before = AlarmClassification::ownAlarms(m_last->alarms, lastContext);
    for (std::size_t i = 0; i < raised.size(); ++i) {
        if (raised[i] == before[i])
            continue;
        const AlarmClass alarmClass = AlarmClassification::flagClass(i, raised[i] ? nowContext : lastContext);
        const QString text = AlarmClassification::alarmText(i);
        QJsonObject details;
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
    out.append(event(QStringLiteral("mode_changed"),
                     QStringLiteral("Режим батареи: %1 → %2").arg(modeName(m_last->mode), modeName(now.mode)),
                     details));
    if (now.mode == kEqualizingMode)
        out.append(event(QStringLiteral("equalizing_started"), QStringLiteral("Начат выравнивающий заряд")));
    else if (m_last->mode == kEqualizingMode)
        out.append(event(QStringLiteral("equalizing_stopped"), QStringLiteral("Выравнивающий заряд окончен")));
}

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
    details.insert(QStringLiteral("end_code"), now.status);
    const double capacity = controllerNumber(state.values.capacity);
    details.insert(QStringLiteral("capacity_ah"), capacity);
    QString text = testStatusText(quint8(now.status));
    if (text.isEmpty())
        text = QStringLiteral("Тест окончен (код %1)").arg(now.status);
    text += QStringLiteral(": ёмкость %1 Ач").arg(state.values.capacity.isEmpty() ? QStringLiteral("0")
                                                                                  : state.values.capacity);
    if (m_ratedCapacity > 0) {
        const double percent = capacity * 100.0 / m_ratedCapacity;
        details.insert(QStringLiteral("capacity_percent"), qRound(percent * 10) / 10.0);
        text += QStringLiteral(" (%1 % номинальной)").arg(QString::number(percent, 'f', 0));
    }
    out.append(event(QStringLiteral("test_ended"), text, details));
}

QJsonObject EventDetector::baseline() const
{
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
    return o;
}

void EventDetector::setBaseline(const QJsonObject &baseline)
{
    const QJsonArray alarms = baseline.value(QStringLiteral("alarms")).toArray();
    if (alarms.size() != int(AlarmFlags().size()))
        return;
    Seen seen;
    seen.mains = baseline.value(QStringLiteral("mains")).toBool();
    for (int i = 0; i < alarms.size(); ++i)
        seen.alarms[std::size_t(i)] = alarms.at(i).toBool();
    seen.mode = baseline.value(QStringLiteral("mode")).toInt();
    seen.status = baseline.value(QStringLiteral("status")).toInt();
    m_last = seen;
}
