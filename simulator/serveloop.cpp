/*
 * Serves the line from one poll loop that also watches a signal pipe, the console and the line's
 * listener. Bytes read go to the parser, its events to the peer, and the answers into m_output as
 * chunks with a due time, which writeLine() sends in order as the throttle allows. Chunks, stale
 * requests and quiet periods are all timed on the same monotonic clock. installSignalHandlers()
 * has to come before run(), or the signal pipe does not exist and the signals keep their default
 * action. Setting m_stop lets the current round finish first.
 */
#include "serveloop.h"

#include "consolecommands.h"
#include "controllerpeer.h"
#include "linethrottle.h"
#include "lineendpoint.h"
#include "simlog.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kTickMs = 250;             // the plant moves on at least this often
constexpr int kStaleRequestMs = 500;     // an unfinished request older than this is dropped
constexpr int kTrickleChunk = 16;
constexpr int kVanishGraceMs = 300;      // let the half answer reach the program first

// Carries signal numbers from the handler to the loop: read end first, write end second.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where write() is allowed but logging or touching Qt objects is not, so
// the real work waits for readSignal().
void onSignal(int number)
{
    const char byte = static_cast<char>(number);
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    static_cast<void>(written);
}

// Milliseconds since the first call. Changes to the wall clock do not move the deadlines built on
// it.
qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

} // namespace

ServeLoop::ServeLoop(LineEndpoint &line, ControllerPeer &peer, ConsoleCommands &console, LineThrottle &throttle)
    : m_line(line), m_peer(peer), m_console(console), m_throttle(throttle)
{
}

// The write end is made non-blocking so that a full pipe cannot block the handler.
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
    // Writing to a closed socket would otherwise kill the process; ignored, it fails with an error
    // that writeLine() handles.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

int ServeLoop::run()
{
    while (!m_stop) {
        const qint64 now = monotonicMs();
        const bool lineUsable = now >= m_lineQuietUntilMs && m_line.fd() >= 0;
        // poll() skips negative descriptors and leaves their revents at 0, so each source keeps
        // its slot even while it is absent, throttled out or in a quiet period.
        pollfd fds[4] = {};
        fds[0] = {g_signalPipe[0], POLLIN, 0};
        fds[1] = {m_consoleFd, POLLIN, 0};
        fds[2] = {lineUsable ? m_line.fd() : -1, lineEvents(now), 0};
        fds[3] = {m_line.listenFd(), POLLIN, 0};
        const int ready = ::poll(fds, 4, pollTimeout(now));
        // An interrupted poll is no failure: the round goes on with its timed work, and the next
        // poll finds the signal's byte in the pipe.
        if (ready < 0 && errno != EINTR) {
            SimLog::line(QStringLiteral("poll failed, ending"));
            return Failed;
        }
        if (ready > 0) {
            if (fds[0].revents & POLLIN)
                readSignal();
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                readConsole();
            // Input goes before a hang-up reported in the same round, so the last bytes sent by
            // the other side are still read.
            if (fds[2].revents & POLLIN)
                readLine();
            else if (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL))
                lineHungUp();
            if (fds[3].revents & POLLIN)
                acceptPeer();
        }
        // Complete frames are taken out first, so the stale check sees just the unfinished rest,
        // and new answers that are already due go out in this same round.
        handleRequests();
        dropStaleRequest(monotonicMs());
        writeLine();
        m_peer.tick();
    }
    return m_exitCode;
}

// A line held to its speed is read and written only as its pace allows.
short ServeLoop::lineEvents(qint64 nowMs)
{
    // poll() reports a ready line at once, so asking for an event the pace forbids, or for POLLOUT
    // with nothing due, would make the loop spin.
    short events = 0;
    if (m_throttle.msUntilAllowed(LineThrottle::Incoming, nowMs) == 0)
        events |= POLLIN;
    if (outputDue(nowMs) && m_throttle.msUntilAllowed(LineThrottle::Outgoing, nowMs) == 0)
        events |= POLLOUT;
    return events;
}

// Picks the nearest deadline, starting from the tick. With the last input at 1000 and the time now
// 1400, an unfinished request goes stale in 100 ms, so poll waits 100 instead of 250.
int ServeLoop::pollTimeout(qint64 nowMs)
{
    qint64 timeout = kTickMs;
    // A line held back by its pace is looked at again as soon as it may go on.
    const qint64 readPause = m_throttle.msUntilAllowed(LineThrottle::Incoming, nowMs);
    if (readPause > 0)
        timeout = std::min(timeout, readPause);
    const qint64 writePause = m_throttle.msUntilAllowed(LineThrottle::Outgoing, nowMs);
    if (outputDue(nowMs) && writePause > 0)
        timeout = std::min(timeout, writePause);
    // Looking at the front chunk is enough, since later ones cannot overtake it.
    if (!m_output.empty() && !outputDue(nowMs))
        timeout = std::min(timeout, m_output.front().notBeforeMs - nowMs);
    // Clamped at 0 because a negative timeout would make poll() wait without limit.
    if (m_parser.pending() > 0)
        timeout = std::min(timeout, std::max<qint64>(0, m_lastInputMs + kStaleRequestMs - nowMs));
    if (nowMs < m_lineQuietUntilMs)
        timeout = std::min(timeout, m_lineQuietUntilMs - nowMs);
    return static_cast<int>(timeout);
}

bool ServeLoop::outputDue(qint64 nowMs) const
{
    return !m_output.empty() && m_output.front().notBeforeMs <= nowMs;
}

void ServeLoop::readSignal()
{
    char number = 0;
    if (::read(g_signalPipe[0], &number, 1) == 1)
        SimLog::line(QStringLiteral("signal %1, ending").arg(static_cast<int>(number)));
    // Set even if the read failed: a wake-up on this pipe means the end.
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
    // A command split over several reads waits here for its newline. Several commands in one read
    // run in order, and a quit among them does not stop the ones behind it.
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

void ServeLoop::readLine()
{
    char buffer[65536];
    // Reads until the line is empty or the allowance is used up; bytes not yet allowed stay with
    // the system until a later round.
    for (;;) {
        const qint64 allowed = m_throttle.allowance(LineThrottle::Incoming, monotonicMs(), sizeof buffer);
        if (allowed <= 0)
            return;
        const ssize_t count = ::read(m_line.fd(), buffer, static_cast<size_t>(allowed));
        if (count > 0) {
            m_throttle.spend(LineThrottle::Incoming, count);
            if (!m_output.empty()) {
                // The PC is talking again: it has given up on the unfinished answer.
                int unsent = 0;
                for (const Chunk &chunk : m_output)
                    unsent += chunk.bytes.size();
                const bool vanishing = std::any_of(m_output.begin(), m_output.end(), [](const Chunk &chunk) {
                    return chunk.vanishAfter || chunk.dropAfter;
                });
                // An answer set to vanish or drop stays queued in spite of new input, or that
                // fault would never take place.
                if (!vanishing) {
                    SimLog::line(QStringLiteral("dropped %1 bytes of an unfinished answer").arg(unsent));
                    m_output.clear();
                }
            }
            if (m_lineDown)
                SimLog::line(QStringLiteral("the line is back"));
            m_lineDown = false;
            m_parser.feed(QByteArray(buffer, static_cast<int>(count)));
            // Restarts the stale timer, so a slow request survives as long as its pauses stay
            // under 500 ms.
            m_lastInputMs = monotonicMs();
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // Reached on end of file or on an error other than "nothing there now".
        lineHungUp();
        return;
    }
}

void ServeLoop::lineHungUp()
{
    if (m_line.hangUpEndsConversation()) {
        // A network client that has gone takes its half-said requests and answers along.
        m_output.clear();
        m_parser.discard();
        m_lineQuietUntilMs = monotonicMs() + m_line.hangUp();
        return;
    }
    // Logged once per outage: the flag stays set through repeated reopen attempts until bytes
    // arrive again.
    if (!m_lineDown)
        SimLog::line(QStringLiteral("the line hung up; waiting for it to come back"));
    m_lineDown = true;
    // hangUp() returns the pause to keep; until it is over the line is left out of the poll, so a
    // lasting hang-up does not spin the loop.
    m_lineQuietUntilMs = monotonicMs() + m_line.hangUp();
}

// The queue and parser are emptied first, so a new peer gets no answer meant for the previous one
// and its first bytes are not joined to an old half request.
void ServeLoop::acceptPeer()
{
    m_output.clear();
    m_parser.discard();
    m_line.acceptPeer();
}

void ServeLoop::handleRequests()
{
    int skipped = 0;
    for (;;) {
        const RequestParser::Event event = m_parser.next();
        // Noise can come out of the parser in pieces: skips of 3, 1 and 7 bytes are logged as one
        // line of 11. The closing None event also flushes the count.
        if (event.kind != RequestParser::Kind::Skipped && skipped > 0) {
            SimLog::line(QStringLiteral("skipped %1 bytes that do not start a request").arg(skipped));
            skipped = 0;
        }
        switch (event.kind) {
        case RequestParser::Kind::None:
            return;
        case RequestParser::Kind::Skipped:
            skipped += event.skipped;
            break;
        case RequestParser::Kind::BadCrc:
            SimLog::line(QStringLiteral("cmd %1 data %2: wrong CRC (received 0x%3, computed 0x%4), "
                                        "request dropped, no answer")
                             .arg(event.command).arg(event.length)
                             .arg(event.receivedCrc, 4, 16, QLatin1Char('0'))
                             .arg(event.expectedCrc, 4, 16, QLatin1Char('0')));
            break;
        // An oversized request is answered too; its event has the command and declared length but
        // no data.
        case RequestParser::Kind::TooLong:
        case RequestParser::Kind::Request:
            queueAnswer(event);
            break;
        }
    }
}

// Turns one answer into timed chunks without writing anything itself. The peer's delay for the
// command is added to the start time, so the loop never sleeps.
void ServeLoop::queueAnswer(const RequestParser::Event &event)
{
    const FaultSet::Delivery delivery = m_peer.answer(event);
    if (delivery.silent)
        return;
    const qint64 now = monotonicMs() + m_peer.answerDelayMs(event.command);
    // Half the bytes go first (50 of 101), then an empty marker 300 ms later that makes
    // writeLine() end the program or drop the peer.
    if (delivery.vanish || delivery.drop) {
        m_output.push_back({delivery.bytes.left(delivery.bytes.size() / 2), now, false, false});
        m_output.push_back({QByteArray(), now + kVanishGraceMs, delivery.vanish, delivery.drop});
        return;
    }
    if (delivery.trickleDelayMs > 0) {
        // With a delay of 20 ms, a 40-byte answer becomes chunks of 16, 16 and 8 bytes, due at 0,
        // 20 and 40 ms from the start time.
        qint64 due = now;
        for (int offset = 0; offset < delivery.bytes.size(); offset += kTrickleChunk) {
            m_output.push_back({delivery.bytes.mid(offset, kTrickleChunk), due, false, false});
            due += delivery.trickleDelayMs;
        }
        return;
    }
    m_output.push_back({delivery.bytes, now, false, false});
}

void ServeLoop::writeLine()
{
    while (!m_output.empty() && outputDue(monotonicMs())) {
        Chunk &chunk = m_output.front();
        // Both markers are tested before the empty-chunk case below, since they carry no bytes and
        // would be discarded there.
        if (chunk.dropAfter) {
            m_output.clear();
            m_parser.discard();
            m_line.dropPeer();
            return;
        }
        if (chunk.vanishAfter) {
            SimLog::line(QStringLiteral("vanishing in the middle of an answer (fault: vanish)"));
            // run() returns Vanished once this round is over, which sets this ending apart from a
            // normal one.
            m_stop = true;
            m_exitCode = Vanished;
            m_output.clear();
            return;
        }
        // Half of a one-byte answer is empty, for example; there is nothing to write.
        if (chunk.bytes.isEmpty()) {
            m_output.pop_front();
            continue;
        }
        if (m_line.fd() < 0)
            return;
        const qint64 allowed = m_throttle.allowance(LineThrottle::Outgoing, monotonicMs(), chunk.bytes.size());
        if (allowed <= 0)
            return;
        const ssize_t written = ::write(m_line.fd(), chunk.bytes.constData(), static_cast<size_t>(allowed));
        if (written > 0)
            m_throttle.spend(LineThrottle::Outgoing, written);
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return;  // the line is full: wait for POLLOUT
            SimLog::line(QStringLiteral("write failed, answer dropped"));
            m_output.clear();
            lineHungUp();
            return;
        }
        // After a partial write the rest stays at the front, and later chunks wait behind it until
        // the line or the pace allows more.
        chunk.bytes.remove(0, static_cast<int>(written));
        if (!chunk.bytes.isEmpty())
            return;
        m_output.pop_front();
    }
}

// Without this, a request the PC gave up on would swallow the start of its next one as missing
// data.
void ServeLoop::dropStaleRequest(qint64 nowMs)
{
    if (m_parser.pending() == 0 || nowMs - m_lastInputMs < kStaleRequestMs)
        return;
    SimLog::line(QStringLiteral("dropped %1 bytes of an unfinished request").arg(m_parser.discard()));
}
