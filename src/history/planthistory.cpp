#include "history/planthistory.h"

#include "history/driftwatch.h"
#include "history/eventcommandrunner.h"
#include "history/historyfeed.h"
#include "history/historyrecorder.h"
#include "history/localevents.h"
#include "link/plantsession.h"

namespace {

// The settings that carry the controller's number are the first thing read; this long
// the start entry's command waits for them.
const int kSerialWaitMs = 60000;

}  // namespace

PlantHistory::PlantHistory(PlantSession *session, const HistoryRecorderOptions &options,
                           const QStringList &onEvent, const QString &who, QObject *parent)
    : QObject(parent)
    , m_recorder(new HistoryRecorder(options, this))
    , m_feed(new HistoryFeed(session, m_recorder, this))
    , m_drift(new DriftWatch(m_recorder, this))
    , m_who(who)
{
    connect(m_recorder, &HistoryRecorder::sigEvent, this, &PlantHistory::sigEvent);
    connect(m_recorder, &HistoryRecorder::sigMessage, this, &PlantHistory::sigMessage);
    if (!onEvent.isEmpty()) {
        m_commands = new EventCommandRunner(onEvent, this);
        // The command is told the controller's number as it is now, after a change too.
        m_commands->setSerial(session->serial());
        m_commands->holdForSerial(kSerialWaitMs);
        connect(session, &PlantSession::sigSerialChanged, m_commands, &EventCommandRunner::setSerial);
        connect(m_recorder, &HistoryRecorder::sigEvent, m_commands, &EventCommandRunner::slotEvent);
        connect(m_commands, &EventCommandRunner::sigFailure, this, &PlantHistory::sigMessage);
        connect(m_commands, &EventCommandRunner::sigOutput, this, &PlantHistory::sigMessage);
    }
    // Recorded once the event loop runs, so that whoever connects to sigEvent right
    // after construction (the broker, the notices) sees the start entry too.
    QMetaObject::invokeMethod(this, &PlantHistory::recordStart, Qt::QueuedConnection);
}

void PlantHistory::recordStart()
{
    if (m_startRecorded)
        return;
    m_startRecorded = true;
    m_recorder->recordEvent(m_restarted ? LocalEvents::restartedByReload() : LocalEvents::started(m_who));
}

void PlantHistory::restartedByReload(bool runCommand)
{
    m_restarted = true;
    if (m_commands && !runCommand)
        m_commands->skipNext(QStringLiteral("agent_restarted"));
}

PlantHistory::~PlantHistory()
{
    // The child objects are still alive here: QObject deletes them after this body.
    stop();
}

void PlantHistory::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (!m_quietStop) {
        recordStart();
        m_recorder->recordEvent(LocalEvents::stopped(m_who));
    }
    m_recorder->finish();
}
