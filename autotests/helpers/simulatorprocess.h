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
    bool start(const QStringList &arguments = QStringList(), int timeoutMs = 10000);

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

    QProcess m_process;
    QString m_portPath;
    QString m_log;
    QString m_error;
};

// An independent client of the controller's protocol on a real pseudo-terminal or serial
// device, written with plain POSIX calls: it sends raw bytes and collects whatever
// comes back, so tests can judge the answer frames byte by byte.
class ControllerLine
{
public:
    ControllerLine() = default;
    ~ControllerLine();
    ControllerLine(const ControllerLine &) = delete;
    ControllerLine &operator=(const ControllerLine &) = delete;

    // Opens the port in raw mode.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Writes the bytes (all of them).
    bool write(const QByteArray &bytes);
    // Reads what arrives until a complete answer frame is in (12-byte header, then for a
    // data answer its data block and CRC, for an error answer its CRC), then waits
    // graceMs more for anything extra. Returns everything read, possibly incomplete.
    QByteArray readAnswer(int timeoutMs = 3000, int graceMs = 30);
    // Reads whatever arrives within the time.
    QByteArray readFor(int ms);
    // Writes a request frame and reads its answer.
    QByteArray exchange(const QByteArray &request, int timeoutMs = 3000, int graceMs = 30);

    // Answer frame pieces (the frame must hold at least 12 bytes).
    static quint8 answerCommand(const QByteArray &frame);
    static quint8 answerResult(const QByteArray &frame);
    static quint32 answerLength(const QByteArray &frame);
    // The document carried by a data answer: the data block without its last byte.
    static QByteArray answerPayload(const QByteArray &frame);
    // True when the frame is exactly header + data block + CRC and the CRC matches.
    static bool answerComplete(const QByteArray &frame);

private:
    int m_fd = -1;
};
