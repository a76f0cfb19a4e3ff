#include "history/archivekeeper.h"

#include "documents/archivereader.h"
#include "link/controllersthread.h"
#include "link/plantsession.h"

#include <limits>

namespace {

// The list of no test, for a controller whose archive this PC does not keep.
const QByteArray kNoTests = QByteArrayLiteral("<archive><tests/></archive>");

} // namespace

ArchiveKeeper::ArchiveKeeper(PlantSession *session, const QString &folder, QObject *parent)
    : QObject(parent), m_session(session), m_thread(session->thread()), m_store(folder)
{
    ControllersThread *thread = m_thread;
    connect(session, &PlantSession::sigSettings, this, &ArchiveKeeper::slotSettings);
    connect(session, &PlantSession::sigArchive, this, &ArchiveKeeper::slotArchive);
    connect(session, &PlantSession::sigArchiveRefused, this, &ArchiveKeeper::slotArchiveRefused);
    connect(session, &PlantSession::sigLiveState, this, &ArchiveKeeper::slotLiveState);
    connect(thread, &ControllersThread::sigStartCircleTalk, this, &ArchiveKeeper::slotCycleStarted);
    connect(thread, &ControllersThread::sigArchiveProgress, this, &ArchiveKeeper::slotArchiveProgress);
}

void ArchiveKeeper::showKept(const QString &serial)
{
    if (serial.isEmpty())
        return;
    m_serial = serial;
    useKept(m_store.load(serial));
}

// Only a copy that is whole and this controller's is shown and stands for a read.
void ArchiveKeeper::useKept(const KeptArchive &kept)
{
    m_kept = kept;
    m_keptBytes = kept.ok ? kept.document.size() : 0;
    m_keptTestsDue = kept.ok;
    m_thread->slotArchiveOnHand(kept.ok ? kept.document.size() : 0, kept.ok ? kept.readMs : -1);
    if (kept.ok) {
        m_lastHeard = qMax(m_lastHeard, kept.readAt);
        emit sigArchive(kept.document, kept.readAt);
        emit sigKeptArchive(kept.document, kept.readAt);
    }
    emit sigEstimateChanged(readEstimateMs());
}

void ArchiveKeeper::slotSettings(const SettingsDocument &settings)
{
    const QString serial = PlantSession::serialOf(settings);
    if (serial.isEmpty() || serial == m_serial) {
        if (!m_unkept.isEmpty())
            keep(m_unkept, m_unkeptArchive);
        return;
    }
    // Another controller than the one whose archive is shown: its own or none.
    const bool shownOther = m_kept.ok;
    m_serial = serial;
    emit sigSerial(serial);
    if (!m_unkept.isEmpty()) {
        keep(m_unkept, m_unkeptArchive);
        return;
    }
    const KeptArchive kept = m_store.load(serial);
    if (!kept.ok && shownOther)
        emit sigArchive(kNoTests, QDateTime());
    // Without a kept copy the link's own rule reads the archive soon after the start.
    useKept(kept);
}

void ArchiveKeeper::slotArchive(const TestArchive &archive)
{
    const QByteArray document = m_session->archiveDocument();
    noteArchiveHeard(document);
    if (m_serial.isEmpty()) {
        m_unkept = document;
        m_unkeptArchive = archive;
        return;
    }
    keep(document, archive);
}

// A broken archive is shown as such and not kept.
void ArchiveKeeper::slotArchiveRefused(const TestArchive &, const QByteArray &document)
{
    noteArchiveHeard(document);
}

void ArchiveKeeper::noteArchiveHeard(const QByteArray &document)
{
    m_lastHeard = QDateTime::currentDateTimeUtc();
    if (m_readClock.isValid()) {
        // The first report comes a second into the read.
        m_lastReadMs = m_readClock.elapsed() + 1000;
        m_lastReadBytes = document.size();
        m_readClock.invalidate();
    }
    emit sigArchive(document, m_lastHeard);
}

// Only archives the session read whole come here.
void ArchiveKeeper::keep(const QByteArray &document, const TestArchive &archive)
{
    m_unkept.clear();
    m_unkeptArchive = TestArchive();
    KeptArchive kept;
    kept.ok = true;
    const QDateTime readAt = m_lastHeard.isValid() ? m_lastHeard : QDateTime::currentDateTimeUtc();
    const QString reason = m_store.save(m_serial, QString(), document, readAt, m_lastReadMs);
    if (!reason.isEmpty())
        qWarning("The archive is not kept: %s", qPrintable(reason));
    kept.serial = m_serial;
    kept.readAt = readAt;
    kept.readMs = m_lastReadMs;
    m_kept = kept;
    m_keptBytes = document.size();
    m_keptTestsDue = false;
    noteKeptTests(archive);
    m_thread->slotArchiveOnHand(document.size(), m_lastReadMs);
    emit sigEstimateChanged(readEstimateMs());
}

void ArchiveKeeper::slotArchiveProgress(qint64, qint64)
{
    if (!m_readClock.isValid())
        m_readClock.start();
}

void ArchiveKeeper::slotCycleStarted()
{
    m_judgeNextState = m_kept.ok;
}

// The first live state of a polling decides whether the kept archive still holds.
void ArchiveKeeper::slotLiveState(const LiveState &state)
{
    if (m_judgeNextState) {
        m_judgeNextState = false;
        if (canHaveChanged(state.dateTime))
            m_thread->slotReadArchive();
    }
    m_lastHeard = QDateTime::currentDateTimeUtc();
}

void ArchiveKeeper::noteKeptTests(const TestArchive &archive)
{
    qint64 shortestMs = std::numeric_limits<qint64>::max();
    QDateTime lastEnd;
    for (const TestData &test : archive.tests) {
        if (test.duration > 0)
            shortestMs = qMin(shortestMs, qint64(test.duration) * 1000);
        const QDateTime end = test.begin_datetime.addSecs(test.duration);
        if (!lastEnd.isValid() || end > lastEnd)
            lastEnd = end;
    }
    m_shortestTestMs = shortestMs == std::numeric_limits<qint64>::max() ? kShortestTestFallbackMs : shortestMs;
    m_lastTestEnd = lastEnd;
}

bool ArchiveKeeper::canHaveChanged(const QDateTime &controllerClock)
{
    // The copy from the disk is read once, when it is first judged, and let go.
    if (m_keptTestsDue) {
        noteKeptTests(readTestArchive(m_kept.document));
        m_kept.document.clear();
        m_keptTestsDue = false;
    }
    const qint64 shortestMs = m_shortestTestMs;
    const QDateTime lastEnd = m_lastTestEnd;
    const qint64 awayMs = m_lastHeard.isValid() ? m_lastHeard.msecsTo(QDateTime::currentDateTimeUtc()) : shortestMs + 1;
    if (awayMs > shortestMs)
        return true;
    // A clock set back is no clock to judge by.
    return controllerClock.isValid() && lastEnd.isValid() && controllerClock < lastEnd;
}

qint64 ArchiveKeeper::readEstimateMs() const
{
    if (m_lastReadMs < 0 || m_lastReadBytes <= 0)
        return m_kept.ok ? m_kept.readMs : -1;
    const qint64 bytes = m_kept.ok ? m_keptBytes : m_lastReadBytes;
    return bytes * m_lastReadMs / m_lastReadBytes;
}
