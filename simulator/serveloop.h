#pragma once

#include <QByteArray>

#include <vector>

class ConsoleCommands;
class LineServer;

// Serves the lines until SIGINT/SIGTERM: one poll over every line (one for each plant
// simulated), the control input and the signal pipe; each line's requests are answered
// in order, and the plants are kept running between requests.
class ServeLoop
{
public:
    // Exit codes of the simulator.
    enum ExitCode { Finished = 0, Failed = 1, Vanished = 3 };

    ServeLoop(std::vector<LineServer *> lines, ConsoleCommands &console);

    // Call once before run(): SIGINT, SIGTERM and SIGHUP end the loop cleanly.
    static bool installSignalHandlers();

    int run();

private:
    void readSignal();
    void readConsole();
    int pollTimeout(qint64 nowMs) const;

    std::vector<LineServer *> m_lines;
    ConsoleCommands &m_console;
    QByteArray m_consoleBuffer;
    int m_consoleFd = 0;
    qint64 m_lastTickMs = 0;
    bool m_stop = false;
    int m_exitCode = Finished;
};
