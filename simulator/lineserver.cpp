/*
 * Runs the conversation on one line in short steps between polls: lineReady() takes bytes in, and
 * serve() cuts them into requests, has the peer answer them and sends what is due. Answers wait in
 * m_output as chunks with an earliest sending time, which is how delays, trickling and the vanish
 * and drop endings work without sleeping. lineFd(), lineEvents() and pollTimeout() must agree with
 * that queue, the throttle and the quiet time, or the loop would spin or oversleep. The nowMs
 * passed in has to come from the same clock as monotonicMs().
 */
#include "lineserver.h"

#include "controllerpeer.h"
#include "linethrottle.h"
#include "lineendpoint.h"
#include "monotonicclock.h"
#include "simlog.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kStaleRequestMs = 500;     // an unfinished request older than this is dropped
// Bytes in each piece of a trickled answer.
constexpr int kTrickleChunk = 16;
constexpr int kVanishGraceMs = 300;      // let the half answer reach the program first

} // namespace

LineServer::LineServer(LineEndpoint &line, ControllerPeer &peer, LineThrottle &throttle)
    : m_line(line), m_peer(peer), m_throttle(throttle)
{
}

int LineServer::lineFd(qint64 nowMs) const
{
    // poll() ignores a negative descriptor, so a line that keeps reporting a hang-up does not wake
    // the loop again and again during the quiet time.
    return nowMs >= m_lineQuietUntilMs ? m_line.fd() : -1;
}

// A line held to its speed is read and written only as its pace allows.
short LineServer::lineEvents(qint64 nowMs) const
{
    short events = 0;
    if (m_throttle.msUntilAllowed(LineThrottle::Incoming, nowMs) == 0)
        events |= POLLIN;
    // POLLOUT is asked for only when a chunk may really go, since an idle line is nearly always
    // writable and would end every poll at once.
    if (outputDue(nowMs) && m_throttle.msUntilAllowed(LineThrottle::Outgoing, nowMs) == 0)
        events |= POLLOUT;
    return events;
}

int LineServer::listenFd()
{
    return m_line.listenFd();
}

qint64 LineServer::pollTimeout(qint64 nowMs, qint64 longest) const
{
    // Starts from the longest wait, and each deadline below can only shorten it.
    qint64 timeout = longest;
    // A line held back by its pace is looked at again as soon as it may go on.
    const qint64 readPause = m_throttle.msUntilAllowed(LineThrottle::Incoming, nowMs);
    if (readPause > 0)
        timeout = std::min(timeout, readPause);
    const qint64 writePause = m_throttle.msUntilAllowed(LineThrottle::Outgoing, nowMs);
    if (outputDue(nowMs) && writePause > 0)
        timeout = std::min(timeout, writePause);
    if (!m_output.empty() && !outputDue(nowMs))
        timeout = std::min(timeout, m_output.front().notBeforeMs - nowMs);
    // With the last input at 1000 and now at 1200, 300 ms remain. A deadline already past gives 0,
    // because poll() takes a negative timeout as no limit.
    if (m_parser.pending() > 0)
        timeout = std::min(timeout, std::max<qint64>(0, m_lastInputMs + kStaleRequestMs - nowMs));
    if (nowMs < m_lineQuietUntilMs)
        timeout = std::min(timeout, m_lineQuietUntilMs - nowMs);
    return timeout;
}

bool LineServer::outputDue(qint64 nowMs) const
{
    // Only the front chunk counts: answers leave in order, so a later one never overtakes one that
    // is held back.
    return !m_output.empty() && m_output.front().notBeforeMs <= nowMs;
}

void LineServer::lineReady(short revents)
{
    // Input goes before a hang-up, as both can be reported together and the last bytes would be
    // lost; readLine() then meets the end of the line itself. POLLOUT needs no branch, since
    // serve() tries to write anyway.
    if (revents & POLLIN)
        readLine();
    else if (revents & (POLLHUP | POLLERR | POLLNVAL))
        lineHungUp();
}

void LineServer::listenerReady()
{
    // A new peer must not receive the rest of the old one's answer or have its first request
    // joined to a half-said one.
    m_output.clear();
    m_parser.discard();
    m_line.acceptPeer();
}

void LineServer::serve(qint64 nowMs, bool tick)
{
    // Complete requests are taken out first, so that only an unfinished one can be found stale,
    // and writing comes after so that fresh answers leave in the same round.
    handleRequests();
    dropStaleRequest(nowMs);
    writeLine();
    if (tick)
        m_peer.tick();
}

void LineServer::readLine()
{
    char buffer[65536];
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
                // A vanish or drop under way is kept, because its closing chunk still has to end
                // the process or cut the connection.
                if (!vanishing) {
                    SimLog::line(QStringLiteral("dropped %1 bytes of an unfinished answer").arg(unsent));
                    m_output.clear();
                }
            }
            if (m_lineDown)
                SimLog::line(QStringLiteral("the line is back"));
            m_lineDown = false;
            m_parser.feed(QByteArray(buffer, static_cast<int>(count)));
            m_lastInputMs = monotonicMs();
            continue;
        }
        // Nothing more to read for now; the next poll reports the line again.
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // A count of 0 is the end of the input, and other errors are treated the same way.
        lineHungUp();
        return;
    }
}

void LineServer::lineHungUp()
{
    if (m_line.hangUpEndsConversation()) {
        // A network client that has gone takes its half-said requests and answers along.
        m_output.clear();
        m_parser.discard();
        m_lineQuietUntilMs = monotonicMs() + m_line.hangUp();
        return;
    }
    // The flag stays set until bytes arrive again, so a line found hung up after every quiet time
    // is logged once.
    if (!m_lineDown)
        SimLog::line(QStringLiteral("the line hung up; waiting for it to come back"));
    m_lineDown = true;
    m_lineQuietUntilMs = monotonicMs() + m_line.hangUp();
}

void LineServer::handleRequests()
{
    int skipped = 0;
    for (;;) {
        const RequestParser::Event event = m_parser.next();
        // Neighbouring skips are added up into one log line: 3 and then 4 bytes are reported as 7.
        // None also passes here, so a run at the end of the input is logged before the return.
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
        case RequestParser::Kind::TooLong:
        case RequestParser::Kind::Request:
            queueAnswer(event);
            break;
        }
    }
}

void LineServer::queueAnswer(const RequestParser::Event &event)
{
    const FaultSet::Delivery delivery = m_peer.answer(event);
    if (delivery.silent)
        return;
    const qint64 now = monotonicMs() + m_peer.answerDelayMs(event.command);
    if (delivery.vanish || delivery.drop) {
        // Half is rounded down, 50 of 101 bytes. The empty chunk behind it carries the ending and
        // comes due after the grace time.
        m_output.push_back({delivery.bytes.left(delivery.bytes.size() / 2), now, false, false});
        m_output.push_back({QByteArray(), now + kVanishGraceMs, delivery.vanish, delivery.drop});
        return;
    }
    if (delivery.trickleDelayMs > 0) {
        qint64 due = now;
        // 40 bytes with a pause of 100 ms become pieces of 16, 16 and 8 bytes, due at 0, 100 and
        // 200 ms.
        for (int offset = 0; offset < delivery.bytes.size(); offset += kTrickleChunk) {
            m_output.push_back({delivery.bytes.mid(offset, kTrickleChunk), due, false, false});
            due += delivery.trickleDelayMs;
        }
        return;
    }
    m_output.push_back({delivery.bytes, now, false, false});
}

void LineServer::writeLine()
{
    while (!m_output.empty() && outputDue(monotonicMs())) {
        Chunk &chunk = m_output.front();
        if (chunk.dropAfter) {
            // Clearing the queue destroys the chunk referred to above, so the function has to
            // return without touching it again.
            m_output.clear();
            m_parser.discard();
            m_line.dropPeer();
            return;
        }
        if (chunk.vanishAfter) {
            SimLog::line(QStringLiteral("vanishing in the middle of an answer (fault: vanish)"));
            m_vanished = true;
            m_output.clear();
            return;
        }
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
        // After a partial write the rest stays at the front and goes on from there in a later
        // round.
        chunk.bytes.remove(0, static_cast<int>(written));
        if (!chunk.bytes.isEmpty())
            return;
        m_output.pop_front();
    }
}

void LineServer::dropStaleRequest(qint64 nowMs)
{
    // Bytes left from a broken request would otherwise be taken as the beginning of the next one.
    // Input last seen at 1000 is kept at 1499 and dropped at 1500.
    if (m_parser.pending() == 0 || nowMs - m_lastInputMs < kStaleRequestMs)
        return;
    SimLog::line(QStringLiteral("dropped %1 bytes of an unfinished request").arg(m_parser.discard()));
}
