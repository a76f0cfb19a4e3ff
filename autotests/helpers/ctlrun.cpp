#include "helpers/ctlrun.h"

#include <QJsonDocument>
#include <QProcess>

QJsonObject CtlRun::json() const
{
    return QJsonDocument::fromJson(out).object();
}

CtlRun CtlRun::run(const QStringList &arguments, const QString &workDir, int timeoutMs)
{
    QProcess process;
    process.setProgram(QStringLiteral(ZARIONCTL_PATH));
    process.setArguments(arguments);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start();
    CtlRun result;
    result.finished = process.waitForStarted() && process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = result.finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
