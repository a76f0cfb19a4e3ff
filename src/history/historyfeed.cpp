/*
 * Turns the signals of a communication thread into calls on the recorder. Live states and complete
 * settings are passed on; settings, clock and firmware requests are remembered when queued and
 * become journal entries when the answer arrives, so the queued signal has to come first. A lost
 * link is journalled when the polling stops after a failure, and its return at the next good live
 * state.
 */
#include "history/historyfeed.h"

#include "documents/livestatereader.h"
#include "history/historyrecorder.h"
#include "history/localevents.h"
#include "link/commandcode.h"

#include <QtEndian>

HistoryFeed::HistoryFeed(ControllersThread *thread, HistoryRecorder *recorder, QObject *parent)
    : QObject(parent)
    , m_thread(thread)
    , m_recorder(recorder)
{
    ControllersThread *t = thread;
    connect(t, &ControllersThread::sigDisplay, this, &HistoryFeed::slotLiveState);
    connect(t, &ControllersThread::sigSettingsLoad, this, &HistoryFeed::slotSettings);
    connect(t, &ControllersThread::sigRequestQueued, this, &HistoryFeed::slotRequestQueued);
    connect(t, &ControllersThread::sigExchangeFailed, this, &HistoryFeed::slotExchangeFailed);
    connect(t, &ControllersThread::sigLinkFailure, this, &HistoryFeed::slotLinkFailure);
    connect(t, &ControllersThread::sigStopCircleTalk, this, &HistoryFeed::slotCycleStopped);
    connect(t, &ControllersThread::sigSendSettings, this, &HistoryFeed::slotSettingsWritten);
    connect(t, &ControllersThread::sigFailSendSettings, this, &HistoryFeed::slotSettingsFailed);
    connect(t, &ControllersThread::sigSetDateTimeGood, this, &HistoryFeed::slotClockSet);
    connect(t, &ControllersThread::sigFailSetDateTime, this, &HistoryFeed::slotClockFailed);
    connect(t, &ControllersThread::sigUpdateFW, this, &HistoryFeed::slotFirmwareDone);
    connect(t, &ControllersThread::sigFailUpdateFW, this, &HistoryFeed::slotFirmwareFailed);
    connect(t, &ControllersThread::sigTestStart, this, [this] { commandAcknowledged(TestStart); });
    connect(t, &ControllersThread::sigTestStop, this, [this] { commandAcknowledged(TestStop); });
    connect(t, &ControllersThread::sigTestAfterCharge, this, [this] { commandAcknowledged(TestAfterCharge); });
    connect(t, &ControllersThread::sigEqualizingChargeStart, this,
            [this] { commandAcknowledged(EqualizingChargeStart); });
    connect(t, &ControllersThread::sigEqualizingChargeStop, this,
            [this] { commandAcknowledged(EqualizingChargeStop); });
}

void HistoryFeed::slotLiveState(QByteArray document)
{
    const LiveState state = readLiveState(document);
    if (!state.ok)
        return;
    // A good state clears the failure mark, so a later stop counts as the operator's unless an
    // exchange fails again.
    m_failedSinceGood = false;
    if (m_linkLost) {
        m_linkLost = false;
        m_recorder->recordEvent(LocalEvents::linkRestored());
    }
    m_recorder->addLiveState(state);
    askForSerial();
}

// Asks only while the serial is unknown and no own request is open, so each answer or failure must
// be claimed through claimSettingsAnswer() before another ask can follow.
void HistoryFeed::askForSerial()
{
    const qint64 retryMs = 60000;
    if (!m_readsSerial || !m_recorder->serial().isEmpty() || m_ownRequests > 0)
        return;
    const qint64 now = m_recorder->now();
    // Asked at 100000 ms, it waits at 130000 and may ask again at 160000; a clock set back to
    // 90000 does not hold it up.
    if (m_lastAskMs && now - m_lastAskMs < retryMs && now >= m_lastAskMs)
        return;
    m_lastAskMs = now;
    ++m_ownRequests;
    m_thread->slotSettingsLoad();
}

bool HistoryFeed::claimSettingsAnswer()
{
    if (m_ownRequests <= 0)
        return false;
    --m_ownRequests;
    return true;
}

void HistoryFeed::slotSettings(QByteArray document)
{
    m_failedSinceGood = false;
    SettingsDocument settings;
    settings.load(document);
    // An incomplete document leaves the serial, the recorder's settings and m_lastRead as they
    // were.
    if (!settings.isComplete())
        return;
    m_recorder->setSerial(settings.value(SettingsParamId::VirmaSerialNum).trimmed());
    m_recorder->addSettings(settings);
    m_lastRead.load(document);
}

void HistoryFeed::slotRequestQueued(quint8 command, QByteArray data)
{
    switch (command) {
    case WriteSettings: m_settingsSent = data; break;
    case UpdateFirmware: m_firmwareSent = data; break;
    case SetDateTime:
        if (data.size() >= 8) {
            const qint64 wantedMs = qFromLittleEndian<qint64>(data.constData());
            // The old offset is taken now, since live states after the change would overwrite it
            // in the recorder.
            m_clockOldKnown = m_recorder->controllerOffset(&m_clockOldOffset);
            // A wanted time 90500 ms ahead of the PC gives 90; the division drops the fraction.
            m_clockOffsetSent = (wantedMs - m_recorder->now()) / 1000;
        }
        break;
    default: break;
    }
}

void HistoryFeed::slotExchangeFailed(StatusSendCommand status)
{
    m_failedSinceGood = true;
    // Only fills an empty text, so one set by slotLinkFailure() or an earlier failure stays.
    if (m_lastFailure.isEmpty())
        m_lastFailure = statusText(status);
}

void HistoryFeed::slotLinkFailure(QString text)
{
    m_lastFailure = text;
}

void HistoryFeed::slotCycleStopped()
{
    // An operator's stop is no loss of the link; a stop after failed exchanges is.
    if (!m_failedSinceGood || m_linkLost)
        return;
    // Blocks a second entry for the same loss until a good live state clears it.
    m_linkLost = true;
    m_recorder->recordEvent(LocalEvents::linkLost(m_lastFailure));
    m_lastFailure.clear();
}

void HistoryFeed::commandAcknowledged(quint8 command)
{
    m_recorder->recordEvent(LocalEvents::commandSent(command, true));
}

void HistoryFeed::settingsWritten(bool ok)
{
    // No remembered document means nothing to compare; the clear at the end makes a repeated
    // answer end here too.
    if (m_settingsSent.isEmpty())
        return;
    // The document goes to the controller with a closing zero byte, which is no XML.
    while (m_settingsSent.endsWith('\0'))
        m_settingsSent.chop(1);
    SettingsDocument written;
    written.load(m_settingsSent);
    // Must come before m_lastRead is replaced, as the entry needs the settings from before the
    // write.
    m_recorder->recordEvent(LocalEvents::settingsWritten(m_lastRead, written, ok));
    if (ok) {
        m_lastRead.load(m_settingsSent);
        m_recorder->addSettings(m_lastRead);
    }
    m_settingsSent.clear();
}

void HistoryFeed::slotSettingsWritten() { settingsWritten(true); }
void HistoryFeed::slotSettingsFailed(QByteArray) { settingsWritten(false); }

void HistoryFeed::clockSet(bool ok)
{
    m_recorder->recordEvent(LocalEvents::clockSet(m_clockOldKnown, m_clockOldOffset, m_clockOffsetSent, ok));
}

void HistoryFeed::slotClockSet() { clockSet(true); }
void HistoryFeed::slotClockFailed() { clockSet(false); }

// The image is dropped after the entry; the file name stays until the next setFirmwareFileName().
void HistoryFeed::firmwareDone(bool ok)
{
    m_recorder->recordEvent(LocalEvents::firmwareUploaded(m_firmwareName, m_firmwareSent, ok));
    m_firmwareSent.clear();
}

void HistoryFeed::slotFirmwareDone() { firmwareDone(true); }
void HistoryFeed::slotFirmwareFailed() { firmwareDone(false); }
