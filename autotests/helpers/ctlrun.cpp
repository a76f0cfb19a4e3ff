/*
 * Runs the program once and gathers its exit code and both outputs into a value. The public
 * variants differ only in the wait they hand to the common runner: one blocks, the others keep the
 * test's event loop turning. The runner starts the process, reports its id, waits, kills what has
 * not ended, and only then reads the output.
 */
#include "helpers/ctlrun.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTest>

QJsonObject CtlRun::json() const
{
    return QJsonDocument::fromJson(out).object();
}

CtlRun CtlRun::run(const QStringList &arguments, const QString &workDir, int timeoutMs)
{
    return runWith(arguments, workDir, [timeoutMs](QProcess &process) { return process.waitForFinished(timeoutMs); });
}

CtlRun CtlRun::runServingEvents(const QStringList &arguments, const QString &workDir, int timeoutMs,
                                const std::function<void(qint64)> &started)
{
    return runWith(arguments, workDir, [timeoutMs](QProcess &process) {
        return QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }, started);
}

CtlRun CtlRun::runServingEventsUntil(const QStringList &arguments, const QString &workDir, int timeoutMs,
                                     const std::function<bool()> &enough)
{
    return runWith(arguments, workDir, [timeoutMs, &enough](QProcess &process) {
        // The wait also succeeds when enough() holds, so the state is checked again: a process
        // still running gives false, which makes runWith kill it.
        const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning || enough(); }, timeoutMs);
        return ended && process.state() == QProcess::NotRunning;
    });
}

CtlRun CtlRun::runWith(const QStringList &arguments, const QString &workDir,
                       const std::function<bool(QProcess &)> &waitForEnd,
                       const std::function<void(qint64)> &started)
{
    QProcess process;
    process.setProgram(QStringLiteral(ZARIONCTL_PATH));
    process.setArguments(arguments);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start();
    CtlRun result;
    const bool running = process.waitForStarted();
    // Called before the wait begins, so the callback can act on the process while it is alive.
    if (running && started)
        started(process.processId());
    result.finished = running && waitForEnd(process);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    // A crash counts as finished but has no meaningful code, so it gives -1, as do a timeout and a
    // failed start.
    result.exitCode = result.finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    // What was written before a kill is still returned.
    return result;
}
