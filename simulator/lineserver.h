#pragma once

#include "requestparser.h"

#include <QByteArray>

#include <deque>

class ControllerPeer;
class LineThrottle;
class LineEndpoint;

// One controller's line as the serve loop drives it: requests are cut from the line and
// answered in order at the line's pace, with the faults' broken or held-back answers.
// The loop polls its descriptors and hands it what became ready.
class LineServer
{
public:
    LineServer(LineEndpoint &line, ControllerPeer &peer, LineThrottle &throttle);

    // The descriptor and events to poll now for the line (-1 while it is left alone),
    // and the one for a peer waiting to connect.
    int lineFd(qint64 nowMs) const;
    short lineEvents(qint64 nowMs) const;
    int listenFd();
    // At most this long until the line needs looking at again.
    qint64 pollTimeout(qint64 nowMs, qint64 longest) const;

    // What poll() said about the line and the listener.
    void lineReady(short revents);
    void listenerReady();
    // Answers what was asked, sends what is due and, with tick, moves the plant on.
    void serve(qint64 nowMs, bool tick);

    // The vanish fault ended the simulator in the middle of an answer.
    bool vanished() const { return m_vanished; }

private:
    // A piece of an answer due on the line, possibly held back (trickle, vanish).
    struct Chunk {
        QByteArray bytes;
        qint64 notBeforeMs = 0;
        bool vanishAfter = false;
        bool dropAfter = false;
    };

    void readLine();
    void lineHungUp();
    void handleRequests();
    void queueAnswer(const RequestParser::Event &event);
    void writeLine();
    void dropStaleRequest(qint64 nowMs);
    bool outputDue(qint64 nowMs) const;

    LineEndpoint &m_line;
    ControllerPeer &m_peer;
    LineThrottle &m_throttle;
    RequestParser m_parser;
    std::deque<Chunk> m_output;
    qint64 m_lastInputMs = 0;
    qint64 m_lineQuietUntilMs = 0;   // after a hang-up the line is left alone a moment
    bool m_lineDown = false;         // logged once per hang-up
    bool m_vanished = false;
};
