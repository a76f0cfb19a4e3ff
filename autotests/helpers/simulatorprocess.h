#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// A running virma-sim for the tests: starts the simulator built with the project,
// takes the path of its pseudo-terminal from the first line of its output, drives its
// control input and keeps its log. Tests that start simulators should point
// XDG_RUNTIME_DIR at a temporary folder first, so that parallel tests do not see each
// other's published ports; the simulator inherits the test's environment.
class SimulatorProcess : public QObject
{
    Q_OBJECT

public:
    explicit SimulatorProcess(QObject *parent = nullptr);
    ~SimulatorProcess() override;

    // Starts virma-sim with these arguments and waits for its port path. False (with the
    // reason in errorString()) when it does not come up within the time.
    bool start(const QStringList &arguments = QStringList(), int timeoutMs = 30000);

    // Starts one virma-sim serving plants plants over loopback TCP, each on its own port,
    // and takes every port with its serial number from the first lines of its output.
    bool startPlants(int plants, const QStringList &arguments = QStringList(), int timeoutMs = 30000);
    // After startPlants(): each plant's port path and serial number, in order.
    QStringList plantPorts() const { return m_plantPorts; }
    QStringList plantSerials() const { return m_plantSerials; }

    // Ends the simulator with SIGTERM and waits for it; true when it ended by itself.
    bool stop(int timeoutMs = 5000);

    bool isRunning() const;
    qint64 pid() const;
    // The path the program opens (/dev/pts/N, or the --port path).
    QString portPath() const { return m_portPath; }
    // Where the simulator publishes its own pty for the program's port list.
    QString publishedLink() const;
    QString errorString() const { return m_error; }

    // Sends one control command and waits for its "ok" or "error: ..." line. Returns all
    // reply lines (the last one is "ok" or "error: ..."); empty on timeout.
    QStringList command(const QString &line, int timeoutMs = 5000);
    // True when the command was answered "ok".
    bool commandOk(const QString &line, int timeoutMs = 5000);

    // The simulator's log (standard error) so far.
    QString log() const { return m_log; }
    // Waits until the log holds this text; true when it does.
    bool waitForLog(const QString &text, int timeoutMs = 5000);
    // Waits for the process to end by itself (e.g. after the vanish fault).
    bool waitForExit(int timeoutMs = 5000);
    int exitCode() const { return m_process.exitCode(); }

    QProcess &process() { return m_process; }

private:
    void collectLog();
    bool readLine(QString *line, int timeoutMs);
    void holdTerminal();
    void releaseTerminal();

    QProcess m_process;
    QString m_portPath;
    QStringList m_plantPorts;
    QStringList m_plantSerials;
    QString m_log;
    QString m_error;
    // The simulator's pseudo-terminal, held open by the test for its whole life: the
    // system hands a terminal's number out again once nobody holds it, and a program of
    // another test still polling the old name would then reach a stranger's simulator.
    int m_heldTerminal = -1;
};

class PortInfo;

// The simulator's pty as the connection dialog hands it to the communication thread.
PortInfo simulatorPortInfo(const SimulatorProcess &sim);

// How many requests with this command code the simulator has logged an answer to.
int requestsInLog(const SimulatorProcess &sim, int command);
