/*
 * Runs virma-sim as a child process and talks to it over its standard streams: port lines arrive
 * first on standard output, then commands go to its input and their replies come back on that same
 * output, while standard error is gathered into a log. Since ports and replies share one stream,
 * start() or startPlants() has to take the port lines before command() is used. The two functions
 * at the end derive a port description and a request count from a simulator.
 */
#include "helpers/simulatorprocess.h"

#include "link/frame.h"
#include "link/portinfo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

SimulatorProcess::SimulatorProcess(QObject *parent)
    : QObject(parent)
{
    m_process.setProgram(QStringLiteral(VIRMA_SIM_PATH));
    connect(&m_process, &QProcess::readyReadStandardError, this, &SimulatorProcess::collectLog);
}

SimulatorProcess::~SimulatorProcess()
{
    // The simulator is stopped while its terminal is still held, and only then is the terminal
    // released.
    stop(3000);
    releaseTerminal();
}

bool SimulatorProcess::start(const QStringList &arguments, int timeoutMs)
{
    m_process.setArguments(arguments);
    m_process.start(QIODevice::ReadWrite);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("virma-sim did not start: ") + m_process.errorString();
        return false;
    }
    QString line;
    if (!readLine(&line, timeoutMs) || line.isEmpty()) {
        collectLog();
        m_error = QStringLiteral("virma-sim gave no port path; log: ") + m_log;
        return false;
    }
    m_portPath = line;
    holdTerminal();
    return true;
}

// An extra open descriptor on the slave side keeps the line from hanging up whenever the program
// under test closes its port. Paths outside /dev/pts/, such as a network address, are not held.
// The earlier descriptor is released first, so a second start does not leak it, and O_CLOEXEC
// keeps it out of programs executed later.
void SimulatorProcess::holdTerminal()
{
    releaseTerminal();
    if (m_portPath.startsWith(QLatin1String("/dev/pts/")))
        m_heldTerminal = ::open(QFile::encodeName(m_portPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

void SimulatorProcess::releaseTerminal()
{
    if (m_heldTerminal >= 0)
        ::close(m_heldTerminal);
    m_heldTerminal = -1;
}

bool SimulatorProcess::startPlants(int plants, const QStringList &arguments, int timeoutMs)
{
    // Port 0 lets the system choose free ports, so the real ones are known only from the lines
    // printed.
    const QStringList many{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--plants"),
                           QString::number(plants)};
    if (!start(many + arguments, timeoutMs))
        return false;
    // start() has already read the first line, so with 3 plants the loop reads only two more.
    QString line = m_portPath;
    for (int plant = 0; plant < plants; ++plant) {
        if (plant > 0 && !readLine(&line, timeoutMs)) {
            collectLog();
            m_error = QStringLiteral("virma-sim gave %1 of %2 ports; log: ").arg(plant).arg(plants) + m_log;
            return false;
        }
        // Each line must be exactly a port and a serial number, separated by one space.
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() != 2) {
            m_error = QStringLiteral("virma-sim gave a port line without its serial: ") + line;
            return false;
        }
        m_plantPorts << fields.at(0);
        m_plantSerials << fields.at(1);
    }
    // start() stored the whole first line, serial included; from here on portPath() is the first
    // plant's port alone.
    m_portPath = m_plantPorts.first();
    return true;
}

bool SimulatorProcess::stop(int timeoutMs)
{
    // Nothing to stop counts as success, so calling this again, as the destructor may, does no
    // harm.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (m_process.waitForFinished(timeoutMs)) {
        collectLog();
        return true;
    }
    // SIGTERM was not obeyed in time: the process is killed, and false tells the caller that it
    // did not end by itself.
    m_process.kill();
    m_process.waitForFinished(timeoutMs);
    return false;
}

bool SimulatorProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

qint64 SimulatorProcess::pid() const
{
    return m_process.processId();
}

QString SimulatorProcess::publishedLink() const
{
    // The name contains the process id, which QProcess reports as 0 when nothing runs, so ask
    // while the simulator is up.
    return PortInfo::publishDirectory() + QStringLiteral("/virma-sim-%1").arg(pid());
}

bool SimulatorProcess::readLine(QString *line, int timeoutMs)
{
    m_process.setReadChannel(QProcess::StandardOutput);
    QElapsedTimer timer;
    timer.start();
    // A line already buffered is returned even if the process has ended since; the time and state
    // are checked only when none is ready.
    while (!m_process.canReadLine()) {
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0 || m_process.state() != QProcess::Running)
            return false;
        // Waits in slices of at most 100 ms, so the process state is looked at again between them;
        // with 250 ms allowed, silent waits last about 100, 100 and 50.
        m_process.waitForReadyRead(std::min(left, 100));
    }
    *line = QString::fromUtf8(m_process.readLine()).trimmed();
    return true;
}

QStringList SimulatorProcess::command(const QString &line, int timeoutMs)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(timeoutMs);
    QStringList reply;
    QString text;
    // A reply runs up to and including its "ok" or "error" line. The timeout applies to each line
    // anew, and if one does not come the lines so far are dropped and the result is empty.
    while (readLine(&text, timeoutMs)) {
        reply << text;
        if (text == QLatin1String("ok") || text.startsWith(QLatin1String("error")))
            return reply;
    }
    return QStringList();
}

bool SimulatorProcess::commandOk(const QString &line, int timeoutMs)
{
    const QStringList reply = command(line, timeoutMs);
    return !reply.isEmpty() && reply.last() == QLatin1String("ok");
}

void SimulatorProcess::collectLog()
{
    // Reading empties the stream, so each call adds only what has arrived since the last.
    m_log += QString::fromUtf8(m_process.readAllStandardError());
}

bool SimulatorProcess::waitForLog(const QString &text, int timeoutMs)
{
    // The whole log is searched, so text written before the call is found at once.
    return QTest::qWaitFor([&] {
        collectLog();
        return m_log.contains(text);
    }, timeoutMs);
}

bool SimulatorProcess::waitForExit(int timeoutMs)
{
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended. Nothing here asks the simulator to exit.
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    collectLog();
    return ended;
}

PortInfo simulatorPortInfo(const SimulatorProcess &sim)
{
    return PortInfo(QStringLiteral("virma-sim"), PortInfo::simulatorDescription(), sim.portPath(), true);
}

int requestsInLog(const SimulatorProcess &sim, int command)
{
    // The words around the number keep it exact: command 5 matches neither "cmd 51" nor "cmd 15".
    // Only the log collected so far is counted.
    return sim.log().count(QRegularExpression(QStringLiteral("cmd %1 data \\d+ ->").arg(command)));
}
