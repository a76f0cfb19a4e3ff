#pragma once

#include <QString>
#include <QStringList>

class ControllerPeer;
class FaultSet;
class LineThrottle;
class PlantModel;
class SimClock;

// The simulator's control input: one command per line on standard input, so that a
// trainer or a test can switch faults and plant conditions while the line is served.
// Every command answers on standard output with zero or more information lines and
// then exactly one line "ok" or "error: <why>".
class ConsoleCommands
{
public:
    struct Result {
        QStringList lines;   // information lines, then "ok" or "error: ..."
        bool quit = false;
    };

    ConsoleCommands(PlantModel &plant, SimClock &clock, FaultSet &faults, ControllerPeer &peer,
                    LineThrottle &throttle);

    Result execute(const QString &line);

    static QStringList helpLines();

private:
    bool mains(const QStringList &words, QString *error);
    bool contactor(const QStringList &words, QString *error);
    bool alarm(const QStringList &words, QString *error);
    bool test(const QStringList &words, QString *error);
    bool equalize(const QStringList &words, QString *error);
    bool firmware(const QStringList &words, QString *error);
    bool lineSpeed(const QStringList &words, QString *error);
    QString statusLine() const;

    PlantModel &m_plant;
    SimClock &m_clock;
    FaultSet &m_faults;
    ControllerPeer &m_peer;
    LineThrottle &m_throttle;
};
