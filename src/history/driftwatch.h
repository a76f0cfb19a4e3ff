#pragma once

#include "health/floatdriftreport.h"

#include <QDate>
#include <QObject>

class HistoryDatabase;
class HistoryRecorder;

// Keeps an eye on the blocks' float voltage for a recorder: judges the drift from the
// records at start and whenever the plant's day turns (on the controller's clock, so a
// fast simulated plant is judged as often as its days pass), over the whole days before
// the one in progress, and writes to the journal once per block and side when a block
// is flagged, and again only after it cleared.
class DriftWatch : public QObject
{
    Q_OBJECT

public:
    // The plant days read back from the newest record: more than the trend's window.
    static constexpr int kReadDays = 45;

    explicit DriftWatch(HistoryRecorder *recorder, QObject *parent = nullptr);

    const FloatDriftReport &report() const { return m_report; }
    // Reads the records and judges the whole days before today's (on the plant's clock).
    void evaluate();

signals:
    void sigReport(FloatDriftReport report);

private slots:
    void slotWritten();

private:
    QDate plantDay(qint64 pcSeconds) const;
    void journal(const HistoryDatabase &db);

    HistoryRecorder *m_recorder;
    QDate m_judgedDay;
    bool m_evaluating = false;
    FloatDriftReport m_report;
};
