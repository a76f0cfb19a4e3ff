/*
 * Runs the operator's command for incoming events, passing the event through environment
 * variables. Events wait in a queue, and startNext takes from it while a running slot is free and
 * the queue is not held for the serial number. A run ends by exit, failed start or time limit, and
 * finished then reports it, frees its slot and starts the next one. Notes about a single run, such
 * as its kept output, travel as properties on its process object.
 */
#include "history/eventcommandrunner.h"

#include "history/groupedprocess.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

EventCommandRunner::EventCommandRunner(const QStringList &command, QObject *parent)
    : QObject(parent)
    , m_command(command)
{
}

EventCommandRunner::~EventCommandRunner()
{
    // The runs still going end with the agent, with everything they started.
    for (GroupedProcess *process : findChildren<GroupedProcess *>())
        process->endGroup();
}

void EventCommandRunner::setSerial(const QString &serial)
{
    // Set before the queue is released, so that the runs started below already carry the serial.
    m_serial = serial;
    if (!serial.isEmpty() && m_holding) {
        m_holding = false;
        startNext();
    }
}

void EventCommandRunner::holdForSerial(int ms)
{
    if (!m_serial.isEmpty())
        return;
    m_holding = true;
    // The wait has an end: if no serial comes in time, the events go out with ZARION_SERIAL empty.
    QTimer::singleShot(ms, this, [this] {
        m_holding = false;
        startNext();
    });
}

void EventCommandRunner::slotEvent(HistoryEvent event)
{
    // An entry in m_skipped is used up by the one event it suppresses; the next of that kind runs
    // the command again.
    if (m_command.isEmpty() || m_skipped.removeOne(event.kind))
        return;
    // A full queue gives up its oldest event, so the newest is still told.
    if (m_waiting.size() >= kMostWaiting) {
        m_waiting.dequeue();
        emit sigFailure(QStringLiteral("команда на событие не запущена: слишком много событий ждут очереди"));
    }
    m_waiting.enqueue(event);
    startNext();
}

GroupedProcess *EventCommandRunner::newProcess(const HistoryEvent &event)
{
    auto *process = new GroupedProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZARION_EVENT_KIND"), event.kind);
    env.insert(QStringLiteral("ZARION_EVENT_TEXT"), event.text);
    // Read when the run starts, not when the event came, so an event that waited for the serial
    // gets it.
    env.insert(QStringLiteral("ZARION_SERIAL"), m_serial);
    env.insert(QStringLiteral("ZARION_TIME_UTC"), QDateTime::fromMSecsSinceEpoch(event.timeUtcMs, Qt::UTC)
                                                      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    process->setProcessEnvironment(env);
    // first() needs a non-empty command; slotEvent ensures this by queuing nothing without one.
    process->setProgram(m_command.first());
    process->setArguments(m_command.mid(1));
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardError, this, [this, process] { keepOutput(process); });
    return process;
}

void EventCommandRunner::startNext()
{
    while (!m_holding && m_running < kMostRunning && !m_waiting.isEmpty()) {
        GroupedProcess *process = newProcess(m_waiting.dequeue());
        auto *limit = new QTimer(process);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, process, [process] {
            // Marked before the group is ended, so that the finished handler can tell a run over
            // its limit from a crash.
            process->setProperty("timedOut", true);
            process->endGroup();
        });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            // Only a failed start is handled here, because QProcess sends no finished() after it.
            // A crash sends both signals and is worded below.
            if (error == QProcess::FailedToStart)
                finished(process, QStringLiteral("команда на событие «%1» не запущена: %2")
                                      .arg(m_command.first(), process->errorString()));
        });
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, process](int code, QProcess::ExitStatus status) {
                    QString failure;
                    // Asked first, since a run ended at its limit may also look like a crash or a
                    // non-zero code.
                    if (process->property("timedOut").toBool())
                        failure = QStringLiteral("команда на событие «%1» прервана: дольше %2 с")
                                      .arg(m_command.first()).arg(m_timeLimitMs / 1000.0);
                    else if (status != QProcess::NormalExit)
                        failure = QStringLiteral("команда на событие «%1» завершилась аварийно").arg(m_command.first());
                    else if (code != 0)
                        failure = QStringLiteral("команда на событие «%1» вернула код %2").arg(m_command.first()).arg(code);
                    finished(process, failure);
                });
        // Counted before start(), which may report a failure at once and so reach finished, where
        // the count goes down.
        ++m_running;
        process->start();
        limit->start(m_timeLimitMs);
    }
}

// Kept up to its size; the rest is read and dropped, so that the command never waits
// on a full pipe and the agent's log does not grow with it.
void EventCommandRunner::keepOutput(GroupedProcess *process)
{
    const QByteArray chunk = process->readAllStandardError();
    QByteArray kept = process->property("output").toByteArray();
    const int room = kKeptOutputBytes - kept.size();
    if (room > 0)
        kept += chunk.left(room);
    process->setProperty("output", kept);
    // With 10 bytes of room and a chunk of 25, 10 are kept and 15 counted as dropped; a count
    // above zero makes reportOutput add its note.
    process->setProperty("dropped", process->property("dropped").toLongLong() + qMax(0, chunk.size() - qMax(0, room)));
}

void EventCommandRunner::reportOutput(GroupedProcess *process)
{
    // Takes in what arrived since the last read signal, before the process object goes.
    keepOutput(process);
    const QString kept = QString::fromUtf8(process->property("output").toByteArray());
    if (kept.trimmed().isEmpty())
        return;
    QStringList lines = kept.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const bool more = lines.size() > kLoggedLines || process->property("dropped").toLongLong() > 0;
    lines = lines.mid(0, kLoggedLines);
    for (QString &line : lines)
        line = line.trimmed().left(200);
    QString text = QStringLiteral("команда на событие «%1» вывела: %2").arg(m_command.first(), lines.join(QStringLiteral(" | ")));
    if (more)
        text += QStringLiteral(" … (остальное не показано)");
    emit sigOutput(text);
}

void EventCommandRunner::finished(GroupedProcess *process, const QString &failure)
{
    // A process is settled once, however many signals lead here; a second pass would lower
    // m_running twice and let too many runs start.
    if (process->property("done").toBool())
        return;
    process->setProperty("done", true);
    // What the command left running in its group ends with it.
    process->endGroup();
    reportOutput(process);
    --m_running;
    // Deleted later because this runs inside a signal of the process itself, and startNext may
    // still touch its timer.
    process->deleteLater();
    if (failure.isEmpty())
        emit sigFinished();
    else
        emit sigFailure(failure);
    startNext();
}
