/*
 * Records one controller's minutes and events into its history file, and goes on taking them while
 * the file cannot be written. Live states pass through a clock check, a change detector that
 * yields events and a builder that yields minute records; both kinds wait in pending lists that
 * writePending() stores in one transaction. Nothing is written until setSerial() has named the
 * file and its lock is held; without the lock, events are still signalled but not stored. A
 * failure pauses the recorder, and the timer brings the retries. On stopping or changing
 * controller, what could not be written goes to a spill file, which the next writable open takes
 * in.
 */
#include "history/historyrecorder.h"

#include "documents/controllernumber.h"
#include "documents/settingsdocument.h"
#include "history/historypaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <limits>

namespace {

const int kTickMs = 2000;
// What is kept in memory while recording is paused: a day of minutes, and entries.
const int kMostPendingMinutes = 24 * 60;
const int kMostPendingEvents = 10000;
const qint64 kDayMs = 24LL * 3600 * 1000;
const QString kBaselineKey = QStringLiteral("baseline");
const QString kPrunedKey = QStringLiteral("pruned_utc_ms");
// A PC clock that moves further than this against the controller's (or back before
// what is stored) was set, not drifting.
const qint64 kClockJumpMs = 5 * 60 * 1000;
// What one pruning run may take beyond the retention: a wrong date never empties a file.
const qint64 kMostPrunedDays = 3;

// Takes milliseconds since 1970, whereas minuteText() below takes whole minutes.
QString utcText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

// Gives the two largest useful units and drops the rest: 90000000 ms is 1 day 1 hour, and -3725000
// ms is back by 1 hour 2 minutes. The sign shows only in the leading word.
QString shiftText(qint64 ms)
{
    const qint64 s = qAbs(ms) / 1000;
    QString amount;
    if (s >= 86400)
        amount = QStringLiteral("%1 сут %2 ч").arg(s / 86400).arg(s % 86400 / 3600);
    else if (s >= 3600)
        amount = QStringLiteral("%1 ч %2 мин").arg(s / 3600).arg(s % 3600 / 60);
    else
        amount = QStringLiteral("%1 мин %2 с").arg(s / 60).arg(s % 60);
    return (ms > 0 ? QStringLiteral("вперёд на ") : QStringLiteral("назад на ")) + amount;
}

QString minuteText(qint64 minute)
{
    return QDateTime::fromSecsSinceEpoch(minute * 60, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm")) + QLatin1Char('Z');
}

// In WAL mode SQLite keeps two companion files beside the database. They go with it, so that a
// later database of the same name does not meet an old log.
void removeDatabaseFiles(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

// The lists run from oldest to newest, so the surplus is cut from the front: 1443 minutes with a
// limit of 1440 lose the first three.
template<typename T>
void keepNewest(QVector<T> &items, int most)
{
    if (items.size() > most)
        items.remove(0, items.size() - most);
}

}  // namespace

// The event type is registered because Qt needs that to carry it through queued connections. The
// timer is set up here but started by setSerial(), as there is no file to write before that.
HistoryRecorder::HistoryRecorder(const HistoryRecorderOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    qRegisterMetaType<HistoryEvent>();
    if (!options.enabled)
        m_state = State::Off;
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &HistoryRecorder::slotTick);
}

HistoryRecorder::~HistoryRecorder()
{
    finish();
}

// Repeating the present serial does nothing, so it can be called with each settings read. For
// another serial the old file is finished first, while m_serial and m_path still name it;
// otherwise its pending records would go to the new controller's file.
void HistoryRecorder::setSerial(const QString &serial)
{
    if (m_state == State::Off || serial.isEmpty() || serial == m_serial)
        return;
    if (!m_serial.isEmpty()) {
        endFile();
        m_newer = false;
        m_state = State::Waiting;
    }
    m_serial = serial;
    m_path = HistoryPaths::databasePath(HistoryPaths::folder(m_options.folder), serial);
    openDatabase();
    m_tick.start();
    writePending();
}

// Takes the lock before any writable open, so two processes do not record into one file. It ends
// in one of several states: recording, reading only, or paused for a later try.
void HistoryRecorder::openDatabase()
{
    m_lastTry = m_clock();
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        pause(QStringLiteral("Папка истории %1 недоступна; история не записывается, опрос продолжается.")
                  .arg(QFileInfo(m_path).absolutePath()));
        return;
    }
    if (!m_lock.tryLock(m_path)) {
        // A refused lock has two causes. If the lock file exists and the folder is writable,
        // another process is taken to hold it; otherwise the lock file could not be made or used,
        // which is a fault of the folder and may pass.
        if (QFileInfo::exists(m_path + QStringLiteral(".lock"))
            && QFileInfo(QFileInfo(m_path).absolutePath()).isWritable()) {
            m_state = State::ReadingOnly;
            // The file is opened just long enough to take the last known state and clock
            // reference, so that events can be told from there.
            if (m_db.open(m_path, false) == HistoryDatabase::OpenResult::Opened)
                readStored();
            m_db.close();
            say(QStringLiteral("История контроллера № %1 уже записывается другой программой; здесь она только читается.")
                    .arg(m_serial));
        } else {
            pause(QStringLiteral("Папка истории %1 недоступна для записи; история не записывается, опрос продолжается.")
                      .arg(QFileInfo(m_path).absolutePath()));
        }
        return;
    }
    openWritable();
}

// Expects the lock to be held already. A damaged file is set aside and a new one tried once; if
// that fails as well, the recorder pauses like for any other failure.
bool HistoryRecorder::openWritable()
{
    HistoryDatabase::OpenResult result = m_db.open(m_path, true);
    if (result == HistoryDatabase::OpenResult::Damaged) {
        moveAside(m_db.lastError());
        result = m_db.open(m_path, true);
    }
    if (result == HistoryDatabase::OpenResult::Newer) {
        m_state = State::Paused;
        // m_newer stops writePending() from trying again and spillUnwritten() from keeping
        // anything. It is cleared when the serial changes. The lock is released so that the newer
        // program can take it.
        m_newer = true;
        m_lock.unlock();
        say(QStringLiteral("Файл истории %1 записан более новой версией программы и не изменяется; история не записывается.")
                .arg(m_path));
        return false;
    }
    if (result != HistoryDatabase::OpenResult::Opened) {
        pause(QStringLiteral("История не записывается (%1); опрос продолжается.").arg(m_db.lastError()));
        return false;
    }
    m_state = State::Recording;
    // eventTime() never goes below this value, so entries made after a restart follow those
    // already stored.
    m_lastEventMs = m_db.lastEventTime();
    // Entries stamped ahead of this clock came from a clock that was wrong then or is
    // wrong now; the first live state tells which, and new entries keep the present time.
    if (m_lastEventMs > m_clock() + kClockJumpMs)
        m_lastEventMs = m_clock();
    readStored();
    // Only adds to the pending lists; the writePending() that follows stores the records.
    takeInSpilled();
    return true;
}

void HistoryRecorder::readStored()
{
    // The file's last state only stands in for one not yet seen: after a pause it is
    // older than what this process saw, and would hide the changes since.
    if (!m_detector.hasBaseline() && !m_db.meta(kBaselineKey).isEmpty())
        m_detector.setBaseline(QJsonDocument::fromJson(m_db.meta(kBaselineKey).toUtf8()).object());
    // A reference from a live state of this process is newer than the file's, so it is kept.
    if (m_clockRefMs != 0)
        return;
    const qint64 last = m_db.lastMinute();
    if (last == 0)
        return;
    const QVector<MinuteRecord> newest = m_db.minutes(last, last);
    // The last stored minute serves as the previous state in checkClock(), so a clock changed
    // while nothing was recording is noticed as well. A controller time of 0 makes that check rely
    // on the PC's clock alone.
    m_clockRefMs = last * 60000;
    m_clockRefControllerSec = newest.isEmpty() ? 0 : newest.first().controllerTime;
}

// Compares how far each clock went since the previous state. If the PC went from 12:00:00 to
// 13:00:02 while the controller advanced 2 s, the difference of 3600 s exceeds the limit of 300 s
// and the PC moved further, so the PC's clock was set and 12:00:02 was expected. Had the
// controller jumped instead, its delta would be the larger one and no entry would be made. The
// reference moves on with each state, so slow drift does not add up to a jump.
void HistoryRecorder::checkClock(const LiveState &state, qint64 nowMs)
{
    const qint64 controllerSec = state.dateTime.isValid() ? state.dateTime.toSecsSinceEpoch() : 0;
    if (m_clockRefMs != 0) {
        const qint64 pcDelta = nowMs - m_clockRefMs;
        const qint64 controllerDelta = (controllerSec - m_clockRefControllerSec) * 1000;
        // A controller's clock that stands still (a flat clock battery) tells nothing.
        const bool controllerRuns = controllerSec != 0 && m_clockRefControllerSec != 0 && controllerDelta > 0;
        if (controllerRuns) {
            // Of the two clocks, the one that moved further since the last state was set.
            if (qAbs(pcDelta - controllerDelta) > kClockJumpMs && qAbs(pcDelta) > qAbs(controllerDelta))
                pcClockMoved(m_clockRefMs + controllerDelta, nowMs);
        } else if (pcDelta < -kClockJumpMs) {
            // Without a running controller clock a forward jump looks the same as a long gap
            // between states, so only a step back of more than five minutes counts.
            pcClockMoved(m_clockRefMs, nowMs);
        }
    }
    m_clockRefMs = nowMs;
    m_clockRefControllerSec = controllerSec;
}

// Starts a new stretch of time: the open minute is closed and the event floor is set to the new
// time.
void HistoryRecorder::pcClockMoved(qint64 expectedMs, qint64 nowMs)
{
    // The states before the move and after it never share a minute.
    if (std::optional<MinuteRecord> done = m_minute.take())
        m_pendingMinutes.append(*done);
    // Has to come before recordEvent(): after a step back, eventTime() would otherwise stamp this
    // entry and the following ones with the old, later time.
    m_lastEventMs = nowMs;
    m_clockMovedMs = nowMs;
    m_clockMoved = true;
    HistoryEvent e;
    e.kind = QStringLiteral("pc_clock_changed");
    e.timeUtcMs = nowMs;
    e.text = QStringLiteral("Часы компьютера переведены: %1 → %2 (%3)")
                 .arg(utcText(expectedMs), utcText(nowMs), shiftText(nowMs - expectedMs));
    e.details = QJsonObject{{QStringLiteral("expected_utc_ms"), double(expectedMs)},
                            {QStringLiteral("new_utc_ms"), double(nowMs)},
                            {QStringLiteral("shift_s"), double((nowMs - expectedMs) / 1000)}};
    recordEvent(e);
}

// The companions take the same new name, so SQLite still finds them beside the set-aside database
// and the new file starts without them.
void HistoryRecorder::moveAside(const QString &why)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    QFile::rename(m_path, aside);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(m_path + suffix))
            QFile::rename(m_path + suffix, aside + suffix);
    }
    say(QStringLiteral("Файл истории %1 повреждён (%2) и отложен как %3; начат новый.").arg(m_path, why, aside));
}

// The database is closed, which together with the state is what writePending() looks for before a
// retry. The lock is not released, so a recorder that held it keeps its claim on the file
// meanwhile.
void HistoryRecorder::pause(const QString &text)
{
    m_state = State::Paused;
    m_wasPaused = true;
    m_db.close();
    say(text);
}

// Drops a message equal to the last one, so a failure met at each retry is reported once.
void HistoryRecorder::say(const QString &text)
{
    if (text == m_lastMessage)
        return;
    m_lastMessage = text;
    emit sigMessage(text);
}

qint64 HistoryRecorder::eventTime(qint64 wanted)
{
    // A PC clock set back never puts an entry before those already written.
    m_lastEventMs = qMax(m_lastEventMs, wanted);
    return m_lastEventMs;
}

// The clock check comes first, so that after a clock change the events found by the detector are
// already stamped on the new time. A reader without the lock stops before the minute builder and
// gathers no records.
void HistoryRecorder::addLiveState(const LiveState &state)
{
    if (m_state == State::Off || !state.ok)
        return;
    const qint64 nowMs = m_clock();
    checkClock(state, nowMs);
    if (state.dateTime.isValid()) {
        // Controller time minus PC time in seconds: positive when the controller is ahead.
        m_offsetSec = state.dateTime.toSecsSinceEpoch() - nowMs / 1000;
        m_offsetKnown = true;
    }
    // The plant's events are told (commands, broker) whether or not this process writes.
    for (HistoryEvent &e : m_detector.compare(state, nowMs))
        recordEvent(e);
    if (m_state == State::ReadingOnly)
        return;
    if (std::optional<MinuteRecord> done = m_minute.add(state, nowMs)) {
        // add() hands back a record once one is finished; until then there is nothing new to
        // write.
        m_pendingMinutes.append(*done);
        writePending();
    }
}

void HistoryRecorder::addArchive(const QVector<TestData> &tests)
{
    m_detector.setArchive(tests);
}

void HistoryRecorder::addSettings(const SettingsDocument &settings)
{
    if (!settings.isComplete())
        return;
    const QString vdown = settings.value(SettingsParamId::BatblockVdown);
    // A blank value is kept away from the number conversion. Blank or unusable, it reaches the
    // minute builder as -1.
    const std::optional<qint32> mv = vdown.trimmed().isEmpty() ? std::nullopt : controllerInteger(controllerNumber(vdown));
    m_minute.setBlockVdown(mv.value_or(-1));
    m_detector.setRatedCapacity(controllerNumber(settings.value(SettingsParamId::BatteryGrpCapacity)));
}

// Fills in the missing times, queues the entry, signals it and tries to write. An entry without a
// time gets the present one. With the controller 7200 s ahead, an entry at 1000000000500 ms gets
// the controller time 1000007200.
void HistoryRecorder::recordEvent(HistoryEvent event)
{
    if (m_state == State::Off)
        return;
    event.timeUtcMs = eventTime(event.timeUtcMs ? event.timeUtcMs : m_clock());
    if (!event.controllerTime && m_offsetKnown)
        event.controllerTime = event.timeUtcMs / 1000 + m_offsetSec;
    // The recorder that holds the file writes the entry; this one only tells it.
    if (m_state != State::ReadingOnly) {
        m_pendingEvents.append(event);
        // The limit is applied at once, so events from a long pause cannot grow the list past
        // 10000.
        keepNewest(m_pendingEvents, kMostPendingEvents);
    }
    emit sigEvent(event);
    writePending();
}

void HistoryRecorder::slotTick()
{
    const qint64 nowMs = m_clock();
    // Closes a minute that no further live state will end, as when the link is lost: the minute of
    // 12:05 is closed by the first tick at or after 12:06:00.
    if (!m_minute.isEmpty() && nowMs / 60000 > m_minute.minute()) {
        if (std::optional<MinuteRecord> done = m_minute.take())
            m_pendingMinutes.append(*done);
    }
    // When the other recorder lets the lock go, this one takes over the file without a restart.
    if (m_state == State::ReadingOnly && nowMs - m_lastTry >= m_options.retryMs && m_lock.tryLock(m_path)) {
        say(QStringLiteral("История контроллера № %1 теперь записывается здесь.").arg(m_serial));
        openWritable();
    }
    writePending();
}

// Stores all that is pending, or nothing. It is called after each new record and on each tick, so
// it returns early when there is nothing to store, no file, or a pause whose retry time has not
// come.
void HistoryRecorder::writePending()
{
    keepNewest(m_pendingMinutes, kMostPendingMinutes);
    if (m_serial.isEmpty() || m_newer || (m_pendingMinutes.isEmpty() && m_pendingEvents.isEmpty()))
        return;
    if (m_state == State::Paused && !m_db.isOpen()) {
        if (m_clock() - m_lastTry < m_options.retryMs)
            return;
        // A recorder that paused with the lock in hand only has to reopen the file; one that never
        // got it goes through the folder and lock checks again.
        if (m_lock.isLocked())
            openWritable();
        else
            openDatabase();
    }
    if (m_state != State::Recording)
        return;
    // Each step runs only if those before it succeeded, so the first failure leads to the
    // rollback. The lists are kept then, and the same records are tried again.
    bool ok = m_db.begin();
    for (const MinuteRecord &r : qAsConst(m_pendingMinutes))
        ok = ok && m_db.insertMinute(r);
    for (const HistoryEvent &e : qAsConst(m_pendingEvents))
        ok = ok && m_db.insertEvent(e) > 0;
    // The detector's state is saved in the same transaction as the events drawn from it. Saved
    // apart, a crash between the two could repeat changes at the next start or lose them.
    ok = ok && m_db.setMeta(kBaselineKey, QString::fromUtf8(QJsonDocument(m_detector.baseline()).toJson(QJsonDocument::Compact)));
    ok = ok && m_db.commit();
    if (!ok) {
        m_db.rollback();
        m_lastTry = m_clock();
        // The message is built before pause() closes the database, while lastError() still tells
        // of this failure.
        pause(QStringLiteral("История не записывается (%1); опрос продолжается, запись возобновится сама.")
                  .arg(m_db.lastError()));
        return;
    }
    // heldText() counts the pending lists, so this comes before they are cleared.
    if (m_sayWrittenAtStop)
        say(QStringLiteral("При остановке записаны %1.").arg(heldText()));
    m_sayWrittenAtStop = false;
    if (!m_pendingMinutes.isEmpty())
        m_lastWrittenMinute = qMax(m_lastWrittenMinute, m_pendingMinutes.last().minute);
    // The spill file is deleted only after the commit; until then it is the one copy on disk of
    // the records taken from it.
    if (!m_spillTaken.isEmpty())
        removeDatabaseFiles(m_spillTaken);
    m_spillTaken.clear();
    m_pendingMinutes.clear();
    m_pendingEvents.clear();
    // Said once the pause's records are on disk: a disk that opens but is still full
    // would otherwise have the recording resume and pause again at every retry.
    if (m_wasPaused)
        say(QStringLiteral("История контроллера № %1 снова записывается.").arg(m_serial));
    m_wasPaused = false;
    // Pruning runs in a transaction of its own after the records are stored, so its failure does
    // not undo them.
    pruneIfDue();
    emit sigWritten(m_lastWrittenMinute);
}

// Runs about once a day, by the time noted in the file. The difference is taken without its sign,
// so a note lying far in the future does not put pruning off until then.
void HistoryRecorder::pruneIfDue()
{
    const qint64 nowMs = m_clock();
    const qint64 last = m_db.meta(kPrunedKey).toLongLong();
    // A file whose own notes cannot be read is not pruned on a guess of when it last was.
    if (!m_db.readProblem().isEmpty())
        return;
    if (!pruneAllowed(nowMs) || (last > 0 && qAbs(nowMs - last) < kDayMs))
        return;
    // Counted back from the newest record stored (not after this clock), and a few days
    // at most per run, so a clock set years ahead deletes nothing.
    const qint64 newestMs = qMax(m_db.lastMinuteUpTo(nowMs / 60000) * 60000, qMin(m_db.lastEventTime(), nowMs));
    // Both parts are 0 for a file that holds nothing, and then there is nothing to count back
    // from.
    if (newestMs <= 0)
        return;
    // The earlier of two limits applies. With 30 days to keep, the oldest minute on day 0 and the
    // newest on day 100, retention alone would delete up to day 70, but this run stops at day 3
    // and later runs go on from there.
    const qint64 recordsBefore = qMin((newestMs - qint64(m_options.keepRecordsDays) * kDayMs) / 60000,
                                      m_db.firstMinute() + kMostPrunedDays * 1440);
    const qint64 eventsBefore = qMin(newestMs - qint64(m_options.keepEventsDays) * kDayMs,
                                     m_db.firstEventTime() + kMostPrunedDays * kDayMs);
    // The time of pruning is stored with the deletion, so a failed run is not counted as done and
    // is tried after the next write.
    if (m_db.begin() && m_db.prune(recordsBefore, eventsBefore) && m_db.setMeta(kPrunedKey, QString::number(nowMs)))
        m_db.commit();
    else
        m_db.rollback();
}

bool HistoryRecorder::pruneAllowed(qint64 nowMs) const
{
    // A day after the PC's clock moved, in case it moves back.
    return !m_clockMoved || qAbs(nowMs - m_clockMovedMs) >= kDayMs;
}

// Needs at least one pending record, which both callers have checked: with none, first and last
// would keep their extreme starting values.
QString HistoryRecorder::heldText() const
{
    qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
    for (const MinuteRecord &r : m_pendingMinutes) {
        first = qMin(first, r.minute);
        last = qMax(last, r.minute);
    }
    for (const HistoryEvent &e : m_pendingEvents) {
        first = qMin(first, e.timeUtcMs / 60000);
        last = qMax(last, e.timeUtcMs / 60000);
    }
    return QStringLiteral("%1 минутных записей и %2 событий за %3 – %4")
        .arg(m_pendingMinutes.size())
        .arg(m_pendingEvents.size())
        .arg(minuteText(first), minuteText(last));
}

// The last resort when a file ends with records still pending. They go into a small database of
// the same form, in one transaction, at a path built from the serial so that the next start finds
// it.
void HistoryRecorder::spillUnwritten()
{
    // A file of a newer program is not written to at all, and nothing is kept for it.
    if (m_serial.isEmpty() || m_newer || (m_pendingMinutes.isEmpty() && m_pendingEvents.isEmpty()))
        return;
    const QString path = HistoryPaths::spillPath(m_options.spillFolder, m_serial);
    QDir().mkpath(QFileInfo(path).absolutePath());
    HistoryDatabase spill;
    bool ok = spill.open(path, true) == HistoryDatabase::OpenResult::Opened && spill.begin();
    for (const MinuteRecord &r : qAsConst(m_pendingMinutes))
        ok = ok && spill.insertMinute(r);
    for (const HistoryEvent &e : qAsConst(m_pendingEvents))
        ok = ok && spill.insertEvent(e) > 0;
    ok = ok && spill.commit();
    if (!ok) {
        spill.rollback();
        say(QStringLiteral("История контроллера № %1 не записана при остановке: потеряны %2 (%3).")
                .arg(m_serial, heldText(), spill.lastError()));
        return;
    }
    say(QStringLiteral("История контроллера № %1 не записана при остановке; %2 сохранены в %3 и будут записаны при следующем запуске.")
            .arg(m_serial, heldText(), path));
    m_pendingMinutes.clear();
    m_pendingEvents.clear();
}

// The spill file is opened writable, which also brings its schema up to date if it was left by an
// earlier version.
void HistoryRecorder::takeInSpilled()
{
    const QString path = HistoryPaths::spillPath(m_options.spillFolder, m_serial);
    if (!QFileInfo(path).isFile())
        return;
    HistoryDatabase spill;
    if (spill.open(path, true) != HistoryDatabase::OpenResult::Opened) {
        say(QStringLiteral("Записи, оставленные при остановке в %1, не читаются (%2).").arg(path, spill.lastError()));
        return;
    }
    const QVector<MinuteRecord> minutes = spill.minutes(spill.firstMinute(), spill.lastMinute());
    const QVector<HistoryEvent> events = spill.events(EventQuery());
    // The spilled records are older, so they go in front. This keeps the lists in time order, on
    // which keepNewest() and the last written minute depend.
    m_pendingMinutes = minutes + m_pendingMinutes;
    m_pendingEvents = events + m_pendingEvents;
    // Only noted here; writePending() deletes the file once the records are committed.
    m_spillTaken = path;
    say(QStringLiteral("Взяты записи, оставленные при остановке в %1: %2 минутных записей и %3 событий.")
            .arg(path)
            .arg(minutes.size())
            .arg(events.size()));
}

// Ends work on one file in a fixed order: close the open minute, try a last write, spill what
// remains, and only then close the database and release the lock. What was learnt from this
// controller's file is then reset, so the next one starts with no baseline, clock reference or
// event time of the old.
void HistoryRecorder::endFile()
{
    if (std::optional<MinuteRecord> done = m_minute.take())
        m_pendingMinutes.append(*done);
    // Makes a paused recorder try once more now, whatever is left of its retry time.
    m_lastTry = 0;
    m_sayWrittenAtStop = m_wasPaused;
    writePending();
    m_sayWrittenAtStop = false;
    spillUnwritten();
    m_db.close();
    m_lock.unlock();
    m_pendingMinutes.clear();
    m_pendingEvents.clear();
    m_detector.forget();
    m_lastEventMs = 0;
    m_lastWrittenMinute = 0;
    m_wasPaused = false;
    m_clockRefMs = 0;
    m_clockRefControllerSec = 0;
    if (m_state == State::Recording)
        m_state = State::Waiting;
}

// *seconds is written in either case; it means something only when the result is true.
bool HistoryRecorder::controllerOffset(qint64 *seconds) const
{
    *seconds = m_offsetSec;
    return m_offsetKnown;
}

// Can be called more than once, as the destructor does after an explicit stop: by then the pending
// lists are empty and nothing is written again.
void HistoryRecorder::finish()
{
    endFile();
    m_tick.stop();
}
