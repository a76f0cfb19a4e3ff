#pragma once

// How long the battery will carry the load: from this battery's own latest completed
// capacity test (its capacity at 25 °C and its discharge curve), carried to today by the
// capacity trend, to the present temperature, and to the present current by Peukert's
// law. Qt Core only: the desktop program, zarionctl and the agent share it.

#include "documents/testdata.h"
#include "health/archivehealth.h"
#include "health/backupconditions.h"
#include "documents/backupresult.h"
#include "health/healthinputs.h"

#include <QPointF>
#include <QVector>

class BackupEstimate
{
public:
    // Peukert's exponent of stationary lead-acid batteries, when the archive cannot tell
    // this battery's own, and the span it is known to take.
    static constexpr double kDefaultPeukertExponent = 1.15;
    static constexpr double kLowPeukertExponent = 1.10;
    static constexpr double kHighPeukertExponent = 1.25;

    // No archive: every estimate says there is no completed test.
    BackupEstimate() = default;
    // The archive is assessed once here; estimate() is then cheap enough for every poll.
    BackupEstimate(const QVector<TestData> &tests, const HealthInputs &inputs);

    bool available() const { return m_gap == BackupGap::None; }
    BackupGap gap() const { return m_gap; }

    // The backup time and state of charge under these conditions.
    BackupResult estimate(const BackupConditions &conditions) const;

private:
    void chooseTest(const QVector<TestData> &tests);
    void measurePeukert();
    double ageFactor(const QDateTime &now) const;
    double chargeTakenFromVoltage(double voltage) const;
    BackupResult describeTest() const;

    ArchiveHealth m_health;
    BackupGap m_gap = BackupGap::NoCompletedTest;
    int m_test = -1;              // index into m_health.tests
    double m_deliveredAh = 0;
    QVector<QPointF> m_curve;     // A·h taken against volts, voltage never rising
    double m_peukert = kDefaultPeukertExponent;
    bool m_peukertMeasured = false;
};
