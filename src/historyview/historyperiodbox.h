#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QDateTimeEdit;

// The period a history window shows: the last day, week, month or year up to now,
// everything, or from one moment to another as the operator enters them (local time,
// to the minute, both ends included).
class HistoryPeriodBox : public QWidget
{
    Q_OBJECT

public:
    enum Period { Day, Week, Month, Year, All, Between };

    // withAll: «Всё» is offered (the journal); a plot always has an end.
    explicit HistoryPeriodBox(bool withAll, QWidget *parent = nullptr);

    void setPeriod(Period period);
    Period period() const;
    // The ends of the period in milliseconds since 1970 (UTC); for «Всё» the widest.
    qint64 sinceMs() const;
    qint64 untilMs() const;
    // Sets the from–to fields (and chooses «с … по …»).
    void setBetween(qint64 fromMs, qint64 toMs);

    QComboBox *choice() const { return m_choice; }

    // For tests and tools: the PC's clock in milliseconds since 1970.
    std::function<qint64()> clock;

signals:
    void sigChanged();

private:
    void slotChoice();

    QComboBox *m_choice;
    QDateTimeEdit *m_from;
    QDateTimeEdit *m_to;
};
