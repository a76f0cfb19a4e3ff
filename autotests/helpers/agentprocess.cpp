/*
 * Runs the agent as a child process and turns what it writes to standard error into one growing
 * text that the waits and port lookups search. Each look at that text first drains the pipe into
 * it, so a line that was read once can be searched for again later. Start comes first; the
 * destructor kills an agent that is still running.
 */
#include "helpers/agentprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>

AgentProcess::~AgentProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

bool AgentProcess::start(const QStringList &arguments, const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(ZARIONCTL_PATH), QStringList{QStringLiteral("agent")} + arguments);
    return m_process.waitForStarted(10000);
}

bool AgentProcess::terminate(int timeoutMs)
{
    m_process.terminate();
    const bool ended = m_process.waitForFinished(timeoutMs);
    log();
    return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void AgentProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
    log();
}

QString AgentProcess::log()
{
    m_log += QString::fromUtf8(m_process.readAllStandardError());
    return m_log;
}

bool AgentProcess::waitForLog(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!log().contains(text)) {
        // An agent that has ended can log nothing more, so the wait stops early; the last look
        // still catches a line written just before the exit.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return log().contains(text);
        m_process.waitForReadyRead(100);
        // Lets sockets and timers of the test itself work between the slices of at most 100 ms.
        QCoreApplication::processEvents();
    }
    return true;
}

quint16 AgentProcess::metricsPort(int timeoutMs)
{
    if (!waitForLog(QStringLiteral("/metrics"), timeoutMs))
        return 0;
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(":(\\d+)/metrics")).match(log());
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

quint16 AgentProcess::nutPort(int timeoutMs)
{
    if (!waitForLog(QStringLiteral("сервер NUT слушает"), timeoutMs))
        return 0;
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("сервер NUT слушает \\S+:(\\d+)")).match(log());
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}
