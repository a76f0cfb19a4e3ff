#pragma once

#include "history/historyevent.h"

#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

class QProcess;

// Runs the operator's command on each journal entry, as plant monitors run a notify
// command: the program itself with its own arguments, never a shell, the entry in its
// environment (ZARION_EVENT_KIND, ZARION_EVENT_TEXT, ZARION_SERIAL, ZARION_TIME_UTC).
// A few run at once, the rest wait their turn; one that runs too long is killed;
// every failure is reported.
class EventCommandRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMostRunning = 3;
    static constexpr int kMostWaiting = 100;
    static constexpr int kTimeLimitMs = 30000;

    // command: the program and its arguments.
    explicit EventCommandRunner(const QStringList &command, QObject *parent = nullptr);

    void setSerial(const QString &serial) { m_serial = serial; }
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    int running() const { return m_running; }

public slots:
    void slotEvent(HistoryEvent event);

signals:
    // One run ended well (exit code 0).
    void sigFinished();
    // One run failed: not started, killed after the time limit, or a code other than 0.
    void sigFailure(QString text);

private:
    void startNext();
    void finished(QProcess *process, const QString &failure);

    QStringList m_command;
    QString m_serial;
    QQueue<HistoryEvent> m_waiting;
    int m_running = 0;
    int m_timeLimitMs = kTimeLimitMs;
};
