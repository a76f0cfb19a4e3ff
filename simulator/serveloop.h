#pragma once

#include "requestparser.h"

#include <QByteArray>

#include <deque>

class ConsoleCommands;
class ControllerPeer;
class LineThrottle;
class LineEndpoint;

// Serves the line until SIGINT/SIGTERM: one poll over the line, the control input and
// the signal pipe; requests are cut from the line, answered in order, and the plant
// is kept running between requests.
class ServeLoop
{
public:
    // Exit codes of the simulator.
    enum ExitCode { Finished = 0, Failed = 1, Vanished = 3 };

    ServeLoop(LineEndpoint &line, ControllerPeer &peer, ConsoleCommands &console, LineThrottle &throttle);

    // Call once before run(): SIGINT, SIGTERM and SIGHUP end the loop cleanly.
    static bool installSignalHandlers();

    int run();

private:
    // A piece of an answer due on the line, possibly held back (trickle, vanish).
    struct Chunk {
        QByteArray bytes;
        qint64 notBeforeMs = 0;
        bool vanishAfter = false;
        bool dropAfter = false;
    };

    void readSignal();
    void readConsole();
    void readLine();
    void lineHungUp();
    void acceptPeer();
    void handleRequests();
    void queueAnswer(const RequestParser::Event &event);
    void writeLine();
    void dropStaleRequest(qint64 nowMs);
    bool outputDue(qint64 nowMs) const;
    short lineEvents(qint64 nowMs);
    int pollTimeout(qint64 nowMs);

    LineEndpoint &m_line;
    ControllerPeer &m_peer;
    ConsoleCommands &m_console;
    LineThrottle &m_throttle;
    RequestParser m_parser;
    std::deque<Chunk> m_output;
    QByteArray m_consoleBuffer;
    int m_consoleFd = 0;
    qint64 m_lastInputMs = 0;
    qint64 m_lineQuietUntilMs = 0;   // after a hang-up the line is left alone a moment
    bool m_lineDown = false;         // logged once per hang-up
    bool m_stop = false;
    int m_exitCode = Finished;
};
