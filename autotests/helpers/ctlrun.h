#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// One run of the zarionctl built with the project, to its end: exit code, standard
// output and standard error. It inherits the test's environment (so it sees the
// simulators of the test's private runtime folder) and runs in workDir when given,
// where the link's dump files land.
struct CtlRun
{
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QString err;

    QString outText() const { return QString::fromUtf8(out); }
    // Standard output read as one JSON object; an empty object when it is not one.
    QJsonObject json() const;

    static CtlRun run(const QStringList &arguments, const QString &workDir = QString(),
                      int timeoutMs = 60000);
    // The same, while the test's own event loop keeps running: for a peer that the
    // test itself plays.
    // `started`, when given, hears the process id as soon as the program runs.
    static CtlRun runServingEvents(const QStringList &arguments, const QString &workDir, int timeoutMs,
                                   const std::function<void(qint64)> &started = {});

    // The same, ended by the test as soon as `enough` holds: what a test of the first
    // attempts needs, where the program would go on with its retries. `finished` is
    // then false.
    static CtlRun runServingEventsUntil(const QStringList &arguments, const QString &workDir, int timeoutMs,
                                        const std::function<bool()> &enough);

private:
    static CtlRun runWith(const QStringList &arguments, const QString &workDir,
                          const std::function<bool(QProcess &)> &waitForEnd,
                          const std::function<void(qint64)> &started = {});
};
