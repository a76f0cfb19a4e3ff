#pragma once

#include "history/historyevent.h"
#include "history/historyrecorderoptions.h"

#include <QObject>
#include <QString>
#include <QStringList>

class DriftWatch;
class EventCommandRunner;
class HistoryFeed;
class HistoryRecorder;
class PlantSession;

// The history as a program keeps it while it polls: the recorder fed from the
// plant session, the command run on each entry, and the entries of the
// program's own start and stop. The desktop program and the agent use it alike.
class PlantHistory : public QObject
{
    Q_OBJECT

public:
    // who: "program" or "agent", for the start and stop entries.
    PlantHistory(PlantSession *session, const HistoryRecorderOptions &options, const QStringList &onEvent,
                 const QString &who, QObject *parent = nullptr);
    ~PlantHistory() override;

    HistoryRecorder *recorder() const { return m_recorder; }
    HistoryFeed *feed() const { return m_feed; }
    EventCommandRunner *commands() const { return m_commands; }
    // The blocks' float voltage judged from the records.
    DriftWatch *drift() const { return m_drift; }

    // Writes the stop entry and the minute being gathered, and lets go of the file.
    void stop();
    // The agent is about to poll anew after a reload: its stop writes no entry.
    void restartBegins() { m_quietStop = true; }
    // This history starts on such a restart: its entry tells of the restart, with the
    // command run for it or not.
    void restartedByReload(bool runCommand);

signals:
    void sigEvent(HistoryEvent event);
    // The operator's word on the recording and on failed commands, once each.
    void sigMessage(QString text);

private:
    void recordStart();

    HistoryRecorder *m_recorder;
    HistoryFeed *m_feed;
    DriftWatch *m_drift;
    EventCommandRunner *m_commands = nullptr;
    QString m_who;
    bool m_stopped = false;
    bool m_startRecorded = false;
    bool m_quietStop = false;
    bool m_restarted = false;
};
