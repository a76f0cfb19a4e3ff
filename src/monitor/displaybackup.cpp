#include "monitor/displaybackup.h"

#include "documents/livestate.h"
#include "documents/backuptexts.h"
#include "health/livebackup.h"

namespace {

// A gap longer than this between two live states is not counted as discharge: the
// link was away and what the battery did meanwhile is not known.
constexpr qint64 kLongestCountedGapS = 120;

} // namespace

DisplayBackup::DisplayBackup(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("backupLine"));
    setAttribute(Qt::WA_StyledBackground, true);
    setContentsMargins(8, 2, 8, 2);
    QFont font(QStringLiteral("Times"), 12);
    setFont(font);
    showLine();
}

void DisplayBackup::setTests(const QVector<TestData> &tests)
{
    m_estimate = BackupEstimate(tests, HealthInputs());
    estimateNow();
}

void DisplayBackup::setLiveState(const LiveState &state)
{
    countFailure(state);
    m_last = state;
    estimateNow();
}

void DisplayBackup::estimateNow()
{
    if (!m_last) {
        showLine();
        return;
    }
    BackupConditions conditions = backupConditionsOf(*m_last);
    if (!conditions.takenAh && m_inFailure)
        conditions.takenAh = m_failureTakenAh;
    conditions.lastFailureLoadA = m_lastFailureLoadA;
    m_result = m_estimate.estimate(conditions);
    showLine();
}

// The charge a mains failure takes, summed from the battery's current between polls on
// the controller's clock, and the load it carried, for the estimate on float afterwards.
void DisplayBackup::countFailure(const LiveState &state)
{
    const BackupConditions now = backupConditionsOf(state);
    const bool failing = state.values.mains && now.currentA && *now.currentA < 0;
    if (failing && m_inFailure && m_previousTime.isValid() && state.dateTime.isValid()) {
        const qint64 seconds = m_previousTime.secsTo(state.dateTime);
        if (seconds > 0 && seconds <= kLongestCountedGapS)
            m_failureTakenAh += -*now.currentA * seconds / 3600.0;
    }
    if (failing) {
        if (!m_inFailure)
            m_failureTakenAh = 0;
        m_lastFailureLoadA = -*now.currentA;
    }
    m_inFailure = failing;
    m_previousTime = state.dateTime;
}

void DisplayBackup::setStale(bool stale)
{
    if (stale == m_stale)
        return;
    m_stale = stale;
    showLine();
}

void DisplayBackup::showLine()
{
    const QString line = m_last ? backupLineText(m_result) : QStringLiteral("Резерв: нет данных");
    setText(m_stale ? line + QStringLiteral(" — данные устарели") : line);
    setStyleSheet(m_stale ? QStringLiteral("background-color:white; color:gray;")
                          : QStringLiteral("background-color:white; color:black;"));
}
