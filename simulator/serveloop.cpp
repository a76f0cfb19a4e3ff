/*
 * Runs the simulator's single thread of control: one poll waits for signals, console input and all
 * lines, then each line is served with the current time. Signal handlers only write to a pipe, so
 * a signal is handled in the loop like other input. A signal, a console quit or a vanished line
 * sets m_stop, and the turn in progress is completed before run returns.
 */
#include "serveloop.h"

#include "consolecommands.h"
#include "lineserver.h"
#include "monotonicclock.h"
#include "simlog.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kTickMs = 250;             // the plant moves on at least this often

int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where little more than write is allowed, so logging and stopping are
// left to readSignal. The pipe's write end is non-blocking, so a full pipe cannot hang the
// handler.
void onSignal(int number)
{
    const char byte = static_cast<char>(number);
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    static_cast<void>(written);
}

} // namespace

// The loop keeps plain pointers and a reference and deletes neither, so the lines and the console
// must outlive it.
ServeLoop::ServeLoop(std::vector<LineServer *> lines, ConsoleCommands &console)
    : m_lines(std::move(lines)), m_console(console)
{
}

bool ServeLoop::installSignalHandlers()
{
    if (::pipe(g_signalPipe) != 0)
        return false;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
    // Writing to a pipe or socket whose reader has gone now fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

int ServeLoop::run()
{
    // The signal pipe and the control input, then each line and its listener.
    std::vector<pollfd> fds(2 + 2 * m_lines.size());
    while (!m_stop) {
        const qint64 now = monotonicMs();
        // The whole set is rebuilt each turn because a line's descriptor and events may change.
        // poll ignores negative descriptors, which is how a closed console (m_consoleFd = -1)
        // drops out.
        fds[0] = {g_signalPipe[0], POLLIN, 0};
        fds[1] = {m_consoleFd, POLLIN, 0};
        for (size_t i = 0; i < m_lines.size(); ++i) {
            LineServer *line = m_lines[i];
            const int fd = line->lineFd(now);
            fds[2 + 2 * i] = {fd, fd >= 0 ? line->lineEvents(now) : short(0), 0};
            fds[3 + 2 * i] = {line->listenFd(), POLLIN, 0};
        }
        const int ready = ::poll(fds.data(), fds.size(), pollTimeout(now));
        // An interrupted poll is no failure: the turn goes on without reading revents, and the
        // next poll finds the handler's byte in the pipe.
        if (ready < 0 && errno != EINTR) {
            SimLog::line(QStringLiteral("poll failed, ending"));
            return Failed;
        }
        if (ready > 0) {
            if (fds[0].revents & POLLIN)
                readSignal();
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                readConsole();
            for (size_t i = 0; i < m_lines.size(); ++i) {
                if (fds[2 + 2 * i].revents)
                    m_lines[i]->lineReady(fds[2 + 2 * i].revents);
                if (fds[3 + 2 * i].revents & POLLIN)
                    m_lines[i]->listenerReady();
            }
        }
        // The clock is read again because poll may have waited a whole tick since now was taken.
        const qint64 after = monotonicMs();
        // One plant moves on every turn; many only every tick between their answers
        // (an answer brings its plant up to date anyway), so a thousand idle plants cost little.
        const bool tick = m_lines.size() == 1 || after - m_lastTickMs >= kTickMs;
        if (tick)
            m_lastTickMs = after;
        for (LineServer *line : m_lines) {
            line->serve(after, tick);
            if (line->vanished()) {
                m_stop = true;
                m_exitCode = Vanished;
            }
        }
    }
    return m_exitCode;
}

// Starts at one tick and hands the running value through each line in turn.
int ServeLoop::pollTimeout(qint64 nowMs) const
{
    qint64 timeout = kTickMs;
    for (const LineServer *line : m_lines)
        timeout = line->pollTimeout(nowMs, timeout);
    return static_cast<int>(timeout);
}

void ServeLoop::readSignal()
{
    char number = 0;
    if (::read(g_signalPipe[0], &number, 1) == 1)
        SimLog::line(QStringLiteral("signal %1, ending").arg(static_cast<int>(number)));
    m_stop = true;
}

void ServeLoop::readConsole()
{
    char buffer[4096];
    const ssize_t count = ::read(m_consoleFd, buffer, sizeof buffer);
    if (count <= 0) {
        // Control input closed: keep serving, stop listening to it.
        m_consoleFd = -1;
        return;
    }
    // A read may end in the middle of a command. After "a\nb" the loop executes "a" and keeps "b"
    // until its newline arrives.
    m_consoleBuffer.append(buffer, static_cast<int>(count));
    int end = 0;
    while ((end = m_consoleBuffer.indexOf('\n')) >= 0) {
        const QString command = QString::fromUtf8(m_consoleBuffer.left(end)).trimmed();
        m_consoleBuffer.remove(0, end + 1);
        const ConsoleCommands::Result result = m_console.execute(command);
        for (const QString &text : result.lines)
            std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
        std::fflush(stdout);
        if (result.quit)
            m_stop = true;
    }
}
