#pragma once

#include "plantmodel.h"

#include <QString>
#include <QStringList>

class QCoreApplication;

// The simulator's command line.
struct SimOptions {
    QString port;              // empty: open an own pseudo-terminal
    QString listen;            // [HOST:]PORT: serve over TCP instead, one client at a time
    int plants = 1;            // with listen: this many plants, each on its own port
    bool plantsAsked = false;  // --plants given: the ports are printed with their serial numbers
    bool publish = true;       // own pty only: list it for the program
    double speed = 1.0;        // plant and clock run this many times faster than real time
    int seedTests = 3;         // tests in the archive at start
    int seedIntervalDays = 1;  // days between the seeded tests
    int archiveTests = -1;     // >= 0: a stress archive of this many tests instead
    int archivePoints = 255;   // points per stress test
    int archiveBlocks = -1;    // block readings per point of a stress test; -1: as --blocks
    QStringList faults;        // fault commands, in the control input's words
    int firmwareDelayMs = 0;   // a firmware image (command 7) is answered this much later
    int lineBytesPerSecond = 0;  // the line's pace each way; 0: as fast as the pty goes
    PlantParameters plant;

    // Parses the arguments; prints help or an error and ends the process when asked to.
    static SimOptions parse(const QCoreApplication &application);
};
