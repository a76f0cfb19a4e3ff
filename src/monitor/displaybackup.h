#pragma once

#include "documents/livestate.h"
#include "health/backupestimate.h"
#include "documents/backupresult.h"

#include <QDateTime>
#include <QLabel>

#include <optional>

// The line under the mimic diagram's battery fields: how long the battery will carry
// the load and how full it is, from its own latest completed test («Резерв: ≈ 2 ч 40 мин
// (2 ч 10 мин – 3 ч 05 мин), заряд 78 %»), or on float at the load of the last mains
// failure seen. The charge taken in a mains failure is counted from its start, as the
// controller counts it only in a test.
class DisplayBackup : public QLabel
{
    Q_OBJECT

public:
    explicit DisplayBackup(QWidget *parent = nullptr);

    // A new archive: the estimate is worked out from it once, not at every poll.
    void setTests(const QVector<TestData> &tests);
    void setLiveState(const LiveState &state);
    // The live state is no longer current: the line says that its figures are old.
    void setStale(bool stale);

    const BackupResult &result() const { return m_result; }
    bool isStale() const { return m_stale; }

private:
    void countFailure(const LiveState &state);
    void estimateNow();
    void showLine();

    BackupEstimate m_estimate;
    BackupResult m_result;
    std::optional<LiveState> m_last;
    // The mains failure going on: its start on the controller's clock, the charge
    // taken since, and the load of the last one seen.
    QDateTime m_previousTime;
    bool m_inFailure = false;
    double m_failureTakenAh = 0;
    std::optional<double> m_lastFailureLoadA;
    bool m_stale = false;
};
