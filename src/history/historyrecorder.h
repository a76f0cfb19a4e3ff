#pragma once

#include "documents/livestate.h"
#include "history/eventdetector.h"
#include "history/historydatabase.h"
#include "history/historyevent.h"
#include "history/historylock.h"
#include "history/historyrecorderoptions.h"
#include "history/minuteaccumulator.h"

#include <QObject>
#include <QTimer>
#include <QVector>

#include <functional>

class SettingsDocument;

// Keeps one controller's history: the live states become minute records (one
// transaction a minute), their changes and this PC's actions become journal entries
// (written as they come). Only one process records a controller; another one reads
// and says so once. A disk that is full or a folder that cannot be written pauses
// recording with one message, and it resumes by itself; a damaged file is moved aside
// and a new one started; a file of a newer program is left as it is.
class HistoryRecorder : public QObject
{
    Q_OBJECT

public:
    enum class State { Waiting, Recording, ReadingOnly, Paused, Off };

    explicit HistoryRecorder(const HistoryRecorderOptions &options, QObject *parent = nullptr);
    ~HistoryRecorder() override;

    // The controller's serial number, once read; opens its file. Entries made before
    // are kept and written then. Another serial later (a controller changed on the same
    // port) ends the old file as a stop does and goes on in the new serial's file.
    void setSerial(const QString &serial);
    QString serial() const { return m_serial; }
    QString databasePath() const { return m_path; }
    State state() const { return m_state; }

    void addLiveState(const LiveState &state);
    // The settings last read: the block threshold kept with the records, the rated
    // capacity for tests, and the "before" of a settings write.
    void addSettings(const SettingsDocument &settings);
    // A newly read archive of tests: the backup-time estimate for the journal's mains failures.
    void addArchive(const QVector<TestData> &tests);
    // An entry of this PC's own (time filled in when zero).
    void recordEvent(HistoryEvent event);
    // Writes the minute being gathered and lets go of the file.
    void finish();

    // For tests and tools: the PC's clock in milliseconds since 1970.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    qint64 now() const { return m_clock(); }
    // The controller's clock minus the PC's, in seconds, from the last state; false unknown.
    bool controllerOffset(qint64 *seconds) const;

signals:
    // Every entry once written (or kept for writing): for commands, the broker and notices.
    void sigEvent(HistoryEvent event);
    // The operator's word on the recording itself, once per change.
    void sigMessage(QString text);
    // A transaction went to disk; the newest minute written so far (0 none yet).
    void sigWritten(qint64 lastMinute);

private slots:
    void slotTick();

private:
    void openDatabase();
    bool openWritable();
    void readStored();
    void checkClock(const LiveState &state, qint64 nowMs);
    void pcClockMoved(qint64 expectedMs, qint64 nowMs);
    bool pruneAllowed(qint64 nowMs) const;
    void spillUnwritten();
    void takeInSpilled();
    QString heldText() const;
    void endFile();
    void moveAside(const QString &why);
    void writePending();
    void pruneIfDue();
    void pause(const QString &text);
    void say(const QString &text);
    qint64 eventTime(qint64 wanted);

    HistoryRecorderOptions m_options;
    std::function<qint64()> m_clock;
    QString m_serial;
    QString m_path;
    State m_state = State::Waiting;
    HistoryDatabase m_db;
    HistoryLock m_lock;
    MinuteAccumulator m_minute;
    EventDetector m_detector;
    QVector<MinuteRecord> m_pendingMinutes;
    QVector<HistoryEvent> m_pendingEvents;
    qint64 m_lastEventMs = 0;
    qint64 m_lastWrittenMinute = 0;
    bool m_newer = false;
    bool m_wasPaused = false;
    qint64 m_lastTry = 0;
    qint64 m_offsetSec = 0;
    bool m_offsetKnown = false;
    // The last state's PC time and controller time (0 unknown), against which a jump
    // of the PC's clock shows.
    qint64 m_clockRefMs = 0;
    qint64 m_clockRefControllerSec = 0;
    // When the PC's clock was last seen moved; pruning waits a day after it.
    qint64 m_clockMovedMs = 0;
    bool m_clockMoved = false;
    // A file of records left by a stop, taken in: removed once they are written.
    QString m_spillTaken;
    bool m_sayWrittenAtStop = false;
    QString m_lastMessage;
    QTimer m_tick;
};
