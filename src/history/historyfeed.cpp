/*
 * Passes what the plant session and its controller thread signal on to a history recorder. Live
 * states, archives, settings and the serial number go to the recorder's own methods, while link
 * and clock changes become journal entries. For a settings, clock or firmware request the thread
 * signals twice: once when it is queued, when its data is noted here, and again with the outcome,
 * when the entry is made from the noted data. The settings last read or written are remembered as
 * the old side of the next settings entry.
 */
#include "history/historyfeed.h"

#include "history/historyrecorder.h"
#include "history/localevents.h"
#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "link/plantreply.h"
#include "link/plantsession.h"

#include <QtEndian>

// The session and the recorder are neither owned nor checked, so both have to outlive the feed.
// Each connection names the feed as its context: it ends with the feed, and the lambdas run in the
// feed's thread.
HistoryFeed::HistoryFeed(PlantSession *session, HistoryRecorder *recorder, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_recorder(recorder)
{
    connect(session, &PlantSession::sigLinkChanged, this, &HistoryFeed::slotLinkChanged);
    connect(session, &PlantSession::sigLiveState, this, &HistoryFeed::slotLiveState);
    connect(session, &PlantSession::sigClockFrozen, this, [this](bool frozen, const QDateTime &clock) {
        m_recorder->recordEvent(frozen ? LocalEvents::clockFrozen(clock) : LocalEvents::clockRunning());
    });
    connect(session, &PlantSession::sigSerialChanged, this, &HistoryFeed::slotSerialChanged);
    connect(session, &PlantSession::sigSettings, this, &HistoryFeed::slotSettings);
    // An archive that failed to read or has not changed is dropped here, so the recorder keeps the
    // tests it was last given.
    connect(session, &PlantSession::sigArchive, this, [this](const TestArchive &archive, bool unchanged) {
        if (!unchanged && archive.ok)
            m_recorder->addArchive(archive.tests);
    });
    ControllersThread *t = session->thread();
    connect(t, &ControllersThread::sigRequestQueued, this, &HistoryFeed::slotRequestQueued);
    connect(t, &ControllersThread::sigSendSettings, this, &HistoryFeed::slotSettingsWritten);
    connect(t, &ControllersThread::sigFailSendSettings, this, &HistoryFeed::slotSettingsFailed);
    connect(t, &ControllersThread::sigSetDateTimeGood, this, &HistoryFeed::slotClockSet);
    connect(t, &ControllersThread::sigFailSetDateTime, this, &HistoryFeed::slotClockFailed);
    connect(t, &ControllersThread::sigUpdateFW, this, &HistoryFeed::slotFirmwareDone);
    connect(t, &ControllersThread::sigFailUpdateFW, this, &HistoryFeed::slotFirmwareFailed);
    // These signals carry no command code, so each lambda supplies the one that the entry is made
    // from.
    connect(t, &ControllersThread::sigTestStart, this, [this] { commandAcknowledged(TestStart); });
    connect(t, &ControllersThread::sigTestStop, this, [this] { commandAcknowledged(TestStop); });
    connect(t, &ControllersThread::sigTestAfterCharge, this, [this] { commandAcknowledged(TestAfterCharge); });
    connect(t, &ControllersThread::sigEqualizingChargeStart, this,
            [this] { commandAcknowledged(EqualizingChargeStart); });
    connect(t, &ControllersThread::sigEqualizingChargeStop, this,
            [this] { commandAcknowledged(EqualizingChargeStop); });
}

// A link that comes up for the first time makes no entry, because m_linkLost is set only by a
// loss. Lost and then up gives two entries; a second up after that gives none.
void HistoryFeed::slotLinkChanged(bool up, const QString &cause)
{
    if (!up) {
        m_linkLost = true;
        m_recorder->recordEvent(LocalEvents::linkLost(cause));
    } else if (m_linkLost) {
        m_linkLost = false;
        m_recorder->recordEvent(LocalEvents::linkRestored());
    }
}

void HistoryFeed::slotLiveState(const LiveState &state)
{
    // A replayed state is no minute of the plant's.
    if (!m_session->isClockFrozen())
        m_recorder->addLiveState(state);
    // A replayed state also gives the serial number another try.
    askForSerial();
}

// Asks at most once a minute, and not while a read is still under way or once the recorder has a
// serial number.
void HistoryFeed::askForSerial()
{
    const qint64 retryMs = 60000;
    if (!m_readsSerial || !m_recorder->serial().isEmpty() || m_serialRead)
        return;
    const qint64 now = m_recorder->now();
    // A clock set back must not hold the next try up. With the last try at 100000 ms, 130000
    // waits, 160000 asks again, and so does 50000, being earlier than the last try.
    if (m_lastAskMs && now - m_lastAskMs < retryMs && now >= m_lastAskMs)
        return;
    m_lastAskMs = now;
    m_serialRead = m_session->requestOwnSettingsRead();
    // The reply is still emitting when this runs, so it is deleted later from the event loop.
    // Clearing the pointer is what allows another read.
    connect(m_serialRead, &PlantReply::sigFinished, this, [this] {
        m_serialRead->deleteLater();
        m_serialRead = nullptr;
    });
}

void HistoryFeed::slotSerialChanged(const QString &serial)
{
    m_recorder->setSerial(serial);
}

// An incomplete document is ignored whole, so it cannot replace the old values that the next
// settings entry is compared with.
void HistoryFeed::slotSettings(const SettingsDocument &settings)
{
    if (!settings.isComplete())
        return;
    // The serial number came first, by its own signal: the settings go to its file.
    m_recorder->setSerial(m_session->serial());
    m_recorder->addSettings(settings);
    m_lastRead = LocalEvents::settingsValues(settings);
}

// Notes what was sent, since the slots for the outcome get nothing they use about it.
void HistoryFeed::slotRequestQueued(quint8 command, QByteArray data)
{
    switch (command) {
    case WriteSettings: m_settingsSent = data; break;
    case UpdateFirmware: m_firmwareSent = data; break;
    case SetDateTime:
        if (data.size() >= 8) {
            // The request begins with the wanted time as a little-endian 64-bit count of
            // milliseconds. It is kept as an offset from the PC's clock in seconds: a time 3600000
            // ms ahead of now is kept as 3600. The old offset is taken at this moment, because the
            // live states that follow the change replace it in the recorder.
            const qint64 wantedMs = qFromLittleEndian<qint64>(data.constData());
            m_clockOldKnown = m_recorder->controllerOffset(&m_clockOldOffset);
            m_clockOffsetSent = (wantedMs - m_recorder->now()) / 1000;
        }
        break;
    default: break;
    }
}

void HistoryFeed::commandAcknowledged(quint8 command)
{
    m_recorder->recordEvent(LocalEvents::commandSent(command, true));
}

// An outcome with no noted document makes no entry, and the document is cleared at the end so that
// one request is journalled once.
void HistoryFeed::settingsWritten(bool ok)
{
    if (m_settingsSent.isEmpty())
        return;
    // The document goes to the controller with a closing zero byte, which is no XML.
    while (m_settingsSent.endsWith('\0'))
        m_settingsSent.chop(1);
    SettingsDocument written;
    written.load(m_settingsSent);
    // The entry is made before m_lastRead changes, as it needs the old values beside the written
    // ones. After a failure m_lastRead stays, and the next attempt is compared with the same old
    // values.
    m_recorder->recordEvent(LocalEvents::settingsWritten(m_lastRead, written, ok));
    if (ok) {
        m_lastRead = LocalEvents::settingsValues(written);
        m_recorder->addSettings(written);
    }
    m_settingsSent.clear();
}

void HistoryFeed::slotSettingsWritten() { settingsWritten(true); }
void HistoryFeed::slotSettingsFailed(QByteArray) { settingsWritten(false); }

// Uses the offsets noted when the request was queued, not the recorder's present one.
void HistoryFeed::clockSet(bool ok)
{
    m_recorder->recordEvent(LocalEvents::clockSet(m_clockOldKnown, m_clockOldOffset, m_clockOffsetSent, ok));
}

void HistoryFeed::slotClockSet() { clockSet(true); }
void HistoryFeed::slotClockFailed() { clockSet(false); }

void HistoryFeed::firmwareDone(bool ok)
{
    m_recorder->recordEvent(LocalEvents::firmwareUploaded(m_firmwareName, m_firmwareSent, ok));
    // The image is let go once its entry is made; the file name stays until another is set.
    m_firmwareSent.clear();
}

void HistoryFeed::slotFirmwareDone() { firmwareDone(true); }
void HistoryFeed::slotFirmwareFailed() { firmwareDone(false); }
