/*
 * Turns the thread's signals into parsed documents, a link state and an outcome for the replies. A
 * request leaves its reply in m_asking while the thread's slot is called; slotRequestQueued moves
 * it to m_pending, where slotExchangeEnded, slotRequestDropped or slotCycleStopped later finds it
 * by command code. Poll requests go to m_pending directly and wait for the cycle. Documents arrive
 * on a separate path, through slotLiveState, slotArchive and slotSettings, and an accepted one
 * counts as a good exchange. The hand-over through m_asking needs sigRequestQueued delivered
 * during the call, before the thread's slot returns.
 */
#include "link/plantsession.h"

#include "documents/archivereader.h"
#include "documents/livestatereader.h"
#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "link/plantreply.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <utility>

namespace {

const QString kCycleOffText = QStringLiteral("Опрос не запущен: запрос не отправлен.");
const QString kCycleStoppedText = QStringLiteral("Опрос остановлен: запрос не отправлен.");

// request() parks these two in m_pending without calling the thread; sendThroughThread has no case
// for them.
bool isPoll(quint8 command)
{
    return command == ReadValues || command == ReadTests;
}

// The worker drops these four by name when the cycle stops; everything else that
// waits then is answered by the stop itself.
bool isDroppedByName(quint8 command)
{
    return command == ReadSettings || command == WriteSettings || command == UpdateFirmware
           || command == SetDateTime;
}

} // namespace

PlantSession::PlantSession(ControllersThread *thread, QObject *parent)
    : QObject(parent), m_thread(thread)
{
    // Must run before the first live state: watchClock reads it, and LiveStateAge takes a negative
    // time as none yet.
    m_steadyClock.start();
    thread->setLiveStateParsedOutside(true);
    connect(thread, &ControllersThread::sigDisplay, this, &PlantSession::slotLiveState);
    connect(thread, &ControllersThread::sigTests, this, &PlantSession::slotArchive);
    connect(thread, &ControllersThread::sigSettingsLoad, this, &PlantSession::slotSettings);
    connect(thread, &ControllersThread::sigRequestQueued, this, &PlantSession::slotRequestQueued);
    connect(thread, &ControllersThread::sigExchangeEnded, this, &PlantSession::slotExchangeEnded);
    connect(thread, &ControllersThread::sigRequestDropped, this, &PlantSession::slotRequestDropped);
    connect(thread, &ControllersThread::sigExchangeFailed, this, &PlantSession::slotExchangeFailed);
    connect(thread, &ControllersThread::sigConnectCheak, this, &PlantSession::slotConnectCheak);
    connect(thread, &ControllersThread::sigStopCircleTalk, this, &PlantSession::slotCycleStopped);
    connect(thread, &ControllersThread::sigWindowSetSerialPort, this, &PlantSession::slotPortSet);
    connect(thread, &ControllersThread::sigLinkFailure, this, [this](QString text) {
        m_linkFailure = text;
        m_lossCause = text;
    });
    // Kept for the next exchange to end, whose failed reply carries it instead of the status text.
    connect(thread, &ControllersThread::sigErrorConnect, this,
            [this](QString title, QString text) { m_lastReport = title + QLatin1Char('\n') + text; });
}

QString PlantSession::serialOf(const SettingsDocument &settings)
{
    // Spaces inside stay: "  A 12 " gives "A 12". trimmed() would also take tabs and line breaks.
    static const QRegularExpression padding(QStringLiteral("^ +| +$"));
    return settings.value(SettingsParamId::VirmaSerialNum).remove(padding);
}

PlantReply *PlantSession::request(quint8 command, const QByteArray &data)
{
    auto *reply = new PlantReply(command, this);
    if (isPoll(command)) {
        m_pending.append(Pending{command, reply, true});
        return reply;
    }
    m_asking = reply;
    sendThroughThread(command, data);
    // Still set means that no sigRequestQueued came during the call, so nothing else would finish
    // this reply.
    if (m_asking == reply) {
        m_asking = nullptr;
        // Finished once the caller has had the chance to connect, as a network reply is.
        QMetaObject::invokeMethod(reply, [reply] { reply->finishFailed(PortNotChecked, kCycleOffText); },
                                  Qt::QueuedConnection);
    }
    return reply;
}

PlantReply *PlantSession::requestOwnSettingsRead()
{
    auto *reply = new PlantReply(ReadSettings, this);
    m_asking = reply;
    m_thread->slotSettingsLoadOwn();
    m_asking = nullptr;
    return reply;
}

PlantReply *PlantSession::setClock(const QDateTime &dateTime, const QByteArray &zoneByte)
{
    auto *reply = new PlantReply(SetDateTime, this);
    m_asking = reply;
    m_thread->slotSetTime(dateTime, zoneByte);
    m_asking = nullptr;
    return reply;
}

void PlantSession::sendThroughThread(quint8 command, const QByteArray &data)
{
    switch (command) {
    case ReadSettings: m_thread->slotSettingsLoad(); break;
    case WriteSettings: m_thread->slotSettingsSave(data); break;
    case UpdateFirmware: m_thread->slotUpdateFW(data); break;
    case TestStart: m_thread->slotTestStart(); break;
    case TestStop: m_thread->slotTestStop(); break;
    case TestAfterCharge: m_thread->slotTestAfterCharge(); break;
    case EqualizingChargeStart: m_thread->slotEqualizingChargeStart(); break;
    case EqualizingChargeStop: m_thread->slotEqualizingChargeStop(); break;
    // Nothing is sent for other codes, so request() finds m_asking still set and fails the reply;
    // SetDateTime goes through setClock instead.
    default: break;
    }
}

void PlantSession::slotRequestQueued(quint8 command, QByteArray)
{
    // A request sent past the session keeps its place too, so that answers stay in order.
    m_pending.append(Pending{command, std::exchange(m_asking, nullptr), false});
}

// Takes the oldest entry with this command. With ReadTests, ReadSettings, ReadTests waiting, an
// ended ReadTests exchange takes the first, and the last waits for another poll. When nothing
// matches, found is left as it was.
bool PlantSession::takePending(quint8 command, Pending *found)
{
    for (int i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).command == command) {
            *found = m_pending.takeAt(i);
            return true;
        }
    }
    return false;
}

void PlantSession::slotLiveState(QByteArray document)
{
    const LiveState state = readLiveState(document);
    // A refused state returns before m_age is touched, so it neither renews the age nor moves the
    // clock.
    if (!state.ok) {
        emit sigLiveStateRefused(state, document);
        return;
    }
    noteGoodExchange();
    m_thread->noteParsedLiveState(state);
    watchClock(state);
    emit sigLiveState(state);
}

void PlantSession::watchClock(const LiveState &state)
{
    const qint64 now = m_steadyClock.elapsed();
    m_age.noteLiveState(now, state.dateTime);
    // Judged after the new state is noted, so one that shows a new time ends the freeze at once.
    // With states 2 s apart from 0 all showing one time, the one at 30 s is not yet frozen, as the
    // limit must be exceeded; the one at 32 s is.
    const bool frozen = m_age.isClockFrozen(now);
    if (frozen == m_clockFrozen)
        return;
    m_clockFrozen = frozen;
    emit sigClockFrozen(frozen, state.dateTime);
}

// The controller sends the same archive at most polls: it is parsed only when it changed.
void PlantSession::slotArchive(QByteArray document)
{
    const bool unchanged = isLastArchive(document);
    if (!unchanged) {
        m_archive = readTestArchive(document);
        m_archiveDigest = digestOf(document);
        m_haveArchive = true;
    }
    // m_archive keeps the last parse, good or bad, so a repeated bad document is refused again
    // without parsing.
    if (!m_archive.ok) {
        emit sigArchiveRefused(m_archive, document, unchanged);
        return;
    }
    noteGoodExchange();
    // Set only around the emit: a slot on a queued connection would find archiveDocument() empty.
    m_reportedArchive = document;
    emit sigArchive(m_archive, unchanged);
    m_reportedArchive.clear();
}

bool PlantSession::isLastArchive(const QByteArray &document) const
{
    return m_haveArchive && digestOf(document) == m_archiveDigest;
}

// An archive may be megabytes: its digest stands for it, a controller's archive never
// being made to collide with another on purpose under SHA-256.
QByteArray PlantSession::digestOf(const QByteArray &document)
{
    return QCryptographicHash::hash(document, QCryptographicHash::Sha256);
}

void PlantSession::slotSettings(QByteArray document)
{
    SettingsDocument settings;
    settings.load(document);
    noteGoodExchange();
    // Before sigSettings, so that its slots already see the new serial().
    takeSerial(settings);
    emit sigSettings(settings);
}

void PlantSession::takeSerial(const SettingsDocument &settings)
{
    const QString serial = serialOf(settings);
    // Settings without a serial keep the known one, so the same number coming back later is no
    // change.
    if (serial.isEmpty() || serial == m_serial)
        return;
    const QString previous = std::exchange(m_serial, serial);
    emit sigSerialChanged(serial, previous);
}

void PlantSession::slotExchangeEnded(Pack pack)
{
    // Taken even when the exchange succeeded, so that an old report cannot explain a later
    // failure.
    const QString report = std::exchange(m_lastReport, QString());
    if (pack.status == LinkOk)
        noteGoodExchange();
    Pending pending;
    // The entry leaves the list even when its reply is null, sent past the session or deleted by
    // its owner; otherwise it would take the next answer to the same command.
    if (!takePending(pack.command, &pending) || !pending.reply)
        return;
    if (pack.status == LinkOk)
        pending.reply->finishDone(pack.answer);
    else
        pending.reply->finishFailed(pack.status, report.isEmpty() ? failureText(pack.status) : report);
}

void PlantSession::slotRequestDropped(quint8 command)
{
    Pending pending;
    if (takePending(command, &pending))
        failPending(pending, m_lastFailure, kCycleStoppedText);
}

void PlantSession::failPending(const Pending &pending, StatusSendCommand status, const QString &text)
{
    if (!pending.reply)
        return;
    // LinkOk here means no failure is known, as after an operator's stop: the reply gets
    // PortNotChecked and the caller's text. Otherwise it gets the failure that ended the cycle.
    if (status == LinkOk)
        pending.reply->finishFailed(PortNotChecked, text);
    else
        pending.reply->finishFailed(status, failureText(status));
}

QString PlantSession::failureText(StatusSendCommand status) const
{
    return statusTextWithCause(status, m_linkFailure);
}

void PlantSession::slotExchangeFailed(StatusSendCommand status)
{
    // Cleared only by a good exchange; until then a stop of the cycle counts as a loss of the
    // link.
    m_failedSinceGood = true;
    m_lastFailure = status;
    if (m_lossCause.isEmpty())
        m_lossCause = statusText(status);
}

void PlantSession::slotConnectCheak(StatusSendCommand status)
{
    // Requests dropped after a passed check are then told the cycle stopped, not an older failure.
    // m_failedSinceGood stays, since a check is no exchange.
    if (status == LinkOk)
        m_lastFailure = LinkOk;
}

// Polls and plant commands that still wait when the cycle stops will not be answered.
void PlantSession::slotCycleStopped()
{
    // A report of the port's rights belongs to no exchange still to end.
    m_lastReport.clear();
    m_age.notePollingStopped();
    // Emptied before any reply is finished, because a slot on sigFinished may call request() and
    // append to m_pending during the loop. The commands dropped by name go back in to wait for
    // slotRequestDropped.
    const QList<Pending> waiting = std::exchange(m_pending, QList<Pending>());
    for (const Pending &pending : waiting) {
        if (isDroppedByName(pending.command))
            m_pending.append(pending);
        else
            failPending(pending, m_lastFailure, kCycleStoppedText);
    }
    // An operator's stop is no loss of the link; a stop after failed exchanges is.
    if (!m_failedSinceGood || m_lossReported)
        return;
    // Further stops stay silent until a good exchange clears this. The loss is told even when the
    // link was never up.
    m_lossReported = true;
    m_linkUp = false;
    emit sigLinkChanged(false, std::exchange(m_lossCause, QString()));
}

void PlantSession::noteGoodExchange()
{
    m_failedSinceGood = false;
    m_lastFailure = LinkOk;
    m_linkFailure.clear();
    m_lossReported = false;
    // The flags above are cleared even while the link is up, since a failed exchange that a good
    // one follows leaves m_linkUp true. A document slot and slotExchangeEnded may both come here
    // for one answer; only the first finds the link down.
    if (m_linkUp)
        return;
    m_linkUp = true;
    emit sigLinkChanged(true, QString());
}

// Forgets what was said of the old port, so it does not colour failures on the new one. m_linkUp
// and m_failedSinceGood stay: setting a port proves neither loss nor recovery.
void PlantSession::slotPortSet()
{
    m_lastReport.clear();
    m_lastFailure = LinkOk;
    m_linkFailure.clear();
}
