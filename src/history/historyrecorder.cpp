/*
 * Collects live states and journal entries, queues them in memory and writes them to the
 * controller's database in transactions. Collecting can start before the serial is known;
 * setSerial() then picks the file, takes its lock, opens it and starts the tick. Finished records
 * and the tick both end in writePending(), which also brings a paused recorder back. A read-only
 * recorder waits for the lock, and one that is off ignores states and entries.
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

namespace {

const int kTickMs = 2000;
// What is kept in memory while recording is paused: a day of minutes, and entries.
const int kMostPendingMinutes = 24 * 60;
const int kMostPendingEvents = 10000;
const qint64 kDayMs = 24LL * 3600 * 1000;
const QString kBaselineKey = QStringLiteral("baseline");
const QString kPrunedKey = QStringLiteral("pruned_utc_ms");

template<typename T>
void keepNewest(QVector<T> &items, int most)
{
    if (items.size() > most)
        items.remove(0, items.size() - most);
}

}  // namespace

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

void HistoryRecorder::setSerial(const QString &serial)
{
    // Only the first non-empty serial counts, so one recorder never mixes two controllers in a
    // file.
    if (m_state == State::Off || !m_serial.isEmpty() || serial.isEmpty())
        return;
    m_serial = serial;
    m_path = HistoryPaths::databasePath(HistoryPaths::folder(m_options.folder), serial);
    openDatabase();
    m_tick.start();
    writePending();
}

void HistoryRecorder::openDatabase()
{
    m_lastTry = m_clock();
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        pause(QStringLiteral("Папка истории %1 недоступна; история не записывается, опрос продолжается.")
                  .arg(QFileInfo(m_path).absolutePath()));
        return;
    }
    if (!m_lock.tryLock(m_path)) {
        // A lock file in a writable folder is taken as held by another process; otherwise the
        // folder itself is blamed and the recorder pauses.
        if (QFileInfo::exists(m_path + QStringLiteral(".lock"))
            && QFileInfo(QFileInfo(m_path).absolutePath()).isWritable()) {
            m_state = State::ReadingOnly;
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

bool HistoryRecorder::openWritable()
{
    HistoryDatabase::OpenResult result = m_db.open(m_path, true);
    if (result == HistoryDatabase::OpenResult::Damaged) {
        moveAside(m_db.lastError());
        result = m_db.open(m_path, true);
    }
    if (result == HistoryDatabase::OpenResult::Newer) {
        m_state = State::Paused;
        m_newer = true;
        // Given up so that a newer program can record here; m_newer stops later attempts by this
        // object.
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
    // eventTime() goes on from the newest entry on disk, so entries of an earlier run stay in
    // front.
    m_lastEventMs = m_db.lastEventTime();
    if (!m_db.meta(kBaselineKey).isEmpty())
        m_detector.setBaseline(QJsonDocument::fromJson(m_db.meta(kBaselineKey).toUtf8()).object());
    return true;
}

// The ".lock" file is not renamed, so the lock already held covers the new database too.
void HistoryRecorder::moveAside(const QString &why)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    QFile::rename(m_path, aside);
    // SQLite's side files must go along, or it could apply the old log to the new database.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(m_path + suffix))
            QFile::rename(m_path + suffix, aside + suffix);
    }
    say(QStringLiteral("Файл истории %1 повреждён (%2) и отложен как %3; начат новый.").arg(m_path, why, aside));
}

// Closes the database but keeps the lock and the queues, so writePending() can reopen it and write
// what has gathered.
void HistoryRecorder::pause(const QString &text)
{
    m_state = State::Paused;
    m_wasPaused = true;
    m_db.close();
    say(text);
}

void HistoryRecorder::say(const QString &text)
{
    if (text == m_lastMessage)
        return;
    m_lastMessage = text;
    emit sigMessage(text);
}

// After an entry at 5000, a wanted 3000 gives 5000 and 7000 gives 7000; equal times can occur.
qint64 HistoryRecorder::eventTime(qint64 wanted)
{
    // A PC clock set back never puts an entry before those already written.
    m_lastEventMs = qMax(m_lastEventMs, wanted);
    return m_lastEventMs;
}

void HistoryRecorder::addLiveState(const LiveState &state)
{
    if (m_state == State::Off || !state.ok)
        return;
    const qint64 nowMs = m_clock();
    if (state.dateTime.isValid()) {
        // Controller minus PC: 1000 s against 940000 ms gives 60. Updated in read-only mode too,
        // as controllerOffset() still serves it.
        m_offsetSec = state.dateTime.toSecsSinceEpoch() - nowMs / 1000;
        m_offsetKnown = true;
    }
    if (m_state == State::ReadingOnly)
        return;
    for (HistoryEvent &e : m_detector.compare(state, nowMs))
        recordEvent(e);
    if (std::optional<MinuteRecord> done = m_minute.add(state, nowMs)) {
        m_pendingMinutes.append(*done);
        writePending();
    }
}

void HistoryRecorder::addSettings(const SettingsDocument &settings)
{
    if (!settings.isComplete())
        return;
    const QString vdown = settings.value(SettingsParamId::BatblockVdown);
    // An empty value becomes -1, which keeps it apart from a real zero.
    m_minute.setBlockVdown(vdown.trimmed().isEmpty() ? -1 : qint32(qRound(controllerNumber(vdown))));
    m_detector.setRatedCapacity(controllerNumber(settings.value(SettingsParamId::BatteryGrpCapacity)));
}

void HistoryRecorder::recordEvent(HistoryEvent event)
{
    if (m_state == State::Off || m_state == State::ReadingOnly)
        return;
    event.timeUtcMs = eventTime(event.timeUtcMs ? event.timeUtcMs : m_clock());
    if (!event.controllerTime && m_offsetKnown)
        event.controllerTime = event.timeUtcMs / 1000 + m_offsetSec;
    m_pendingEvents.append(event);
    keepNewest(m_pendingEvents, kMostPendingEvents);
    // Sent before the write, so listeners hear of an entry even while recording is paused.
    emit sigEvent(event);
    writePending();
}

void HistoryRecorder::slotTick()
{
    const qint64 nowMs = m_clock();
    // Minute 10 is closed here once the clock reaches 660000 ms, even if no further state arrives
    // to end it.
    if (!m_minute.isEmpty() && nowMs / 60000 > m_minute.minute()) {
        if (std::optional<MinuteRecord> done = m_minute.take())
            m_pendingMinutes.append(*done);
    }
    if (m_state == State::ReadingOnly && nowMs - m_lastTry >= m_options.retryMs && m_lock.tryLock(m_path)) {
        say(QStringLiteral("История контроллера № %1 теперь записывается здесь.").arg(m_serial));
        openWritable();
    }
    writePending();
}

void HistoryRecorder::writePending()
{
    // Trimmed ahead of the early returns, so the minutes stay bounded while nothing can be
    // written.
    keepNewest(m_pendingMinutes, kMostPendingMinutes);
    if (m_serial.isEmpty() || m_newer || (m_pendingMinutes.isEmpty() && m_pendingEvents.isEmpty()))
        return;
    if (m_state == State::Paused && !m_db.isOpen()) {
        if (m_clock() - m_lastTry < m_options.retryMs)
            return;
        // After a failed write the lock is still held and reopening is enough; without it, folder
        // and lock come first.
        if (m_lock.isLocked())
            openWritable();
        else
            openDatabase();
    }
    if (m_state != State::Recording)
        return;
    // One transaction for all: the first failure skips the rest, and the queues are cleared only
    // after the commit, so a failed write is retried whole.
    bool ok = m_db.begin();
    for (const MinuteRecord &r : qAsConst(m_pendingMinutes))
        ok = ok && m_db.insertMinute(r);
    for (const HistoryEvent &e : qAsConst(m_pendingEvents))
        ok = ok && m_db.insertEvent(e) > 0;
    // Saved with the entries it led to, so that the stored baseline and the journal cannot drift
    // apart.
    ok = ok && m_db.setMeta(kBaselineKey, QString::fromUtf8(QJsonDocument(m_detector.baseline()).toJson(QJsonDocument::Compact)));
    ok = ok && m_db.commit();
    if (!ok) {
        m_db.rollback();
        m_lastTry = m_clock();
        pause(QStringLiteral("История не записывается (%1); опрос продолжается, запись возобновится сама.")
                  .arg(m_db.lastError()));
        return;
    }
    if (!m_pendingMinutes.isEmpty())
        m_lastWrittenMinute = qMax(m_lastWrittenMinute, m_pendingMinutes.last().minute);
    m_pendingMinutes.clear();
    m_pendingEvents.clear();
    // Said once the pause's records are on disk: a disk that opens but is still full
    // would otherwise have the recording resume and pause again at every retry.
    if (m_wasPaused)
        say(QStringLiteral("История контроллера № %1 снова записывается.").arg(m_serial));
    m_wasPaused = false;
    pruneIfDue();
    emit sigWritten(m_lastWrittenMinute);
}

void HistoryRecorder::pruneIfDue()
{
    const qint64 nowMs = m_clock();
    const qint64 last = m_db.meta(kPrunedKey).toLongLong();
    // Due when never done, a day after the last time, or when the clock now stands before it.
    if (last > 0 && nowMs - last < kDayMs && nowMs >= last)
        return;
    // Minutes since the epoch, while the entries' limit is in milliseconds: 30 days are 43200
    // minutes.
    const qint64 recordsBefore = (nowMs - qint64(m_options.keepRecordsDays) * kDayMs) / 60000;
    const qint64 eventsBefore = nowMs - qint64(m_options.keepEventsDays) * kDayMs;
    // The time is stored in the same transaction, so a failed pruning is due again at the next
    // write.
    if (m_db.begin() && m_db.prune(recordsBefore, eventsBefore) && m_db.setMeta(kPrunedKey, QString::number(nowMs)))
        m_db.commit();
    else
        m_db.rollback();
}

bool HistoryRecorder::controllerOffset(qint64 *seconds) const
{
    *seconds = m_offsetSec;
    return m_offsetKnown;
}

void HistoryRecorder::finish()
{
    if (std::optional<MinuteRecord> done = m_minute.take())
        m_pendingMinutes.append(*done);
    // Makes a paused recorder try once more without waiting for retryMs.
    m_lastTry = 0;
    writePending();
    m_tick.stop();
    // The database is closed before the lock goes, so the next recorder does not open it while
    // this one still has it open.
    m_db.close();
    m_lock.unlock();
    if (m_state == State::Recording)
        m_state = State::Waiting;
}
