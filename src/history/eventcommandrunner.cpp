/*
 * Runs a configured command for each event, with a bounded queue in front and a limit on how many
 * run at once. slotEvent() queues an event, startNext() fills the free slots, and finished() frees
 * a slot and calls startNext() again, so the queue drains without a polling timer. Every started
 * process ends in finished(), which reports either success or one failure text.
 */
#include "history/eventcommandrunner.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

EventCommandRunner::EventCommandRunner(const QStringList &command, QObject *parent)
    : QObject(parent)
    , m_command(command)
{
}

void EventCommandRunner::slotEvent(HistoryEvent event)
{
    if (m_command.isEmpty())
        return;
    // A full queue gives up its oldest event, so the newest ones are kept.
    if (m_waiting.size() >= kMostWaiting) {
        m_waiting.dequeue();
        emit sigFailure(QStringLiteral("команда на событие не запущена: слишком много событий ждут очереди"));
    }
    m_waiting.enqueue(event);
    startNext();
}

void EventCommandRunner::startNext()
{
    while (m_running < kMostRunning && !m_waiting.isEmpty()) {
        const HistoryEvent event = m_waiting.dequeue();
        auto *process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZARION_EVENT_KIND"), event.kind);
        env.insert(QStringLiteral("ZARION_EVENT_TEXT"), event.text);
        env.insert(QStringLiteral("ZARION_SERIAL"), m_serial);
        env.insert(QStringLiteral("ZARION_TIME_UTC"), QDateTime::fromMSecsSinceEpoch(event.timeUtcMs, Qt::UTC)
                                                          .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        process->setProcessEnvironment(env);
        // Program and arguments are passed separately with no shell between, so spaces in an
        // argument need no quoting. Event details travel in the environment instead.
        process->setProgram(m_command.first());
        process->setArguments(m_command.mid(1));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Output is discarded, and a command that reads its input meets end of file instead of
        // waiting.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardInputFile(QProcess::nullDevice());
        // As a child of the process, the timer is deleted with it and cannot fire afterwards.
        auto *limit = new QTimer(process);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, process, [process] {
            // Marked before the kill, because a killed process also counts as crashed and the time
            // limit should be the reason given.
            process->setProperty("timedOut", true);
            process->kill();
        });
        // A process that fails to start never emits finished, so its slot is released here. Other
        // errors are left to the finished handler.
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                finished(process, QStringLiteral("команда на событие «%1» не запущена: %2")
                                      .arg(m_command.first(), process->errorString()));
        });
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, process](int code, QProcess::ExitStatus status) {
                    QString failure;
                    if (process->property("timedOut").toBool())
                        failure = QStringLiteral("команда на событие «%1» прервана: дольше %2 с")
                                      .arg(m_command.first()).arg(m_timeLimitMs / 1000.0);
                    else if (status != QProcess::NormalExit)
                        failure = QStringLiteral("команда на событие «%1» завершилась аварийно").arg(m_command.first());
                    else if (code != 0)
                        failure = QStringLiteral("команда на событие «%1» вернула код %2").arg(m_command.first()).arg(code);
                    finished(process, failure);
                });
        // Counted before start(), which may report a failure at once and so reach the decrement in
        // finished().
        ++m_running;
        process->start();
        limit->start(m_timeLimitMs);
    }
}

void EventCommandRunner::finished(QProcess *process, const QString &failure)
{
    // The mark lets each process release its slot only once.
    if (process->property("done").toBool())
        return;
    process->setProperty("done", true);
    --m_running;
    // Deletion is deferred because this runs inside a signal of the process itself.
    process->deleteLater();
    if (failure.isEmpty())
        emit sigFinished();
    else
        emit sigFailure(failure);
    startNext();
}
