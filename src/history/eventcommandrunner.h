#pragma once

#include "history/historyevent.h"

#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

class GroupedProcess;

// Runs the operator's command on each journal entry, as plant monitors run a notify
// command: the program itself with its own arguments, never a shell, the entry in its
// environment (ZARION_EVENT_KIND, ZARION_EVENT_TEXT, ZARION_SERIAL, ZARION_TIME_UTC).
// A few run at once, the rest wait their turn; each runs in a process group of its own,
// which is ended with it (after its time limit, at its end, at the agent's stop), so that
// nothing it started lives on; what it writes to standard error comes through a pipe,
// kept up to a size and logged by its first lines; every failure is reported.
class EventCommandRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMostRunning = 3;
    static constexpr int kMostWaiting = 100;
    static constexpr int kTimeLimitMs = 30000;
    static constexpr int kKeptOutputBytes = 4096;
    static constexpr int kLoggedLines = 5;

    // command: the program and its arguments.
    explicit EventCommandRunner(const QStringList &command, QObject *parent = nullptr);
    ~EventCommandRunner() override;

    void setSerial(const QString &serial);
    // Entries wait up to this long for the controller's number before they run without
    // it: the start entry comes before the settings that carry it.
    void holdForSerial(int ms);
    // The next entry of this kind runs no command.
    void skipNext(const QString &kind) { m_skipped.append(kind); }
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    int running() const { return m_running; }

public slots:
    void slotEvent(HistoryEvent event);

signals:
    // One run ended well (exit code 0).
    void sigFinished();
    // One run failed: not started, killed after the time limit, or a code other than 0.
    void sigFailure(QString text);
    // The first lines a run wrote to its standard error.
    void sigOutput(QString text);

private:
    void startNext();
    GroupedProcess *newProcess(const HistoryEvent &event);
    void keepOutput(GroupedProcess *process);
    void reportOutput(GroupedProcess *process);
    void finished(GroupedProcess *process, const QString &failure);

    QStringList m_command;
    QString m_serial;
    QStringList m_skipped;
    bool m_holding = false;
    QQueue<HistoryEvent> m_waiting;
    int m_running = 0;
    int m_timeLimitMs = kTimeLimitMs;
};
