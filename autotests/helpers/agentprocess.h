#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// A running `zarionctl agent` for the tests, with its log (standard error) kept.
class AgentProcess
{
public:
    AgentProcess() = default;
    ~AgentProcess();
    AgentProcess(const AgentProcess &) = delete;
    AgentProcess &operator=(const AgentProcess &) = delete;

    bool start(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // SIGTERM; true when it ended by itself within the time, with exit code 0.
    bool terminate(int timeoutMs = 5000);
    // SIGKILL: the agent gets no word in.
    void kill();

    QString log();
    bool waitForLog(const QString &text, int timeoutMs);
    // The port the metrics server listens on, from the agent's log; 0 on timeout.
    quint16 metricsPort(int timeoutMs = 10000);
    // The port the NUT server listens on, from the agent's log; 0 on timeout.
    quint16 nutPort(int timeoutMs = 10000);
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_log;
};
