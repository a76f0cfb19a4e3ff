#pragma once

#include "ctl/commandline.h"
#include "ctl/jobresult.h"

#include <QString>

class HistoryDatabase;

// Which history file a zarionctl command reads: --serial's, else that of --port's
// controller (its serial number read from its settings), else the only one in the
// folder (--history-dir, or the default). Also the period options --since and --until.
class HistorySource
{
public:
    // Adds --history-dir, --serial, --port, --since and --until.
    static void addOptions(CommandLine &line, bool withPeriod = true);

    // The serial number the command means; a failure names what is missing.
    static JobResult serial(const CommandLine &line, QString *serial);
    // The controllers the command means: --serial's or --port's, else every one whose
    // history is in the folder (a failure when there is none).
    static JobResult serials(const CommandLine &line, QStringList *serials);
    // Opens one controller's file read-only; a failure says why in the operator's words.
    static JobResult openSerial(const CommandLine &line, const QString &serial, HistoryDatabase *db);
    static QString folder(const CommandLine &line);
    // Opens the file read-only; a failure says why in the operator's words.
    static JobResult open(const CommandLine &line, HistoryDatabase *db, QString *serial);
    // Done when the last read of the file read it (found something or nothing); else
    // why it could not, in the operator's words.
    static JobResult lastRead(const HistoryDatabase &db);

    // "2026-12-01T10:15:00Z", with an offset, or without one in the PC's local time;
    // a date alone is its midnight; "now", "today" and "yesterday" (local midnights), or
    // a time back from now: "-90s", "-15m", "-1h", "-7d", "-2w". False when the text is
    // none of these.
    static bool parseTime(const QString &text, qint64 nowMs, qint64 *msSinceEpoch);
    // A moment for people, in the PC's local time with its offset, or Z in UTC:
    // "2026-12-01 13:15:00+03:00".
    static QString localTime(qint64 msSinceEpoch, bool seconds = true);
    // --since and --until as milliseconds (the widest period when not given), relative
    // times counted back from the PC's clock.
    static JobResult period(const CommandLine &line, qint64 *sinceMs, qint64 *untilMs);
};
