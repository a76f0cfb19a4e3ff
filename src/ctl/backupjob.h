#pragma once

#include "ctl/jobresult.h"
#include "documents/livestate.h"
#include "health/backupconditions.h"
#include "documents/backupresult.h"

#include <QDateTime>
#include <QString>

class CommandLine;
class ControllerSession;

// The backup time and state of charge of a plant in this live state, from the archive
// of tests kept on this PC at its last complete read (reading it again over the line
// takes seconds, and tens of minutes on a slow line, so that is done only when asked).
namespace BackupJob {

struct Source
{
    // Read the archive over the line (and keep it) instead of taking the kept one.
    bool readArchive = false;
    // The port as given, kept beside a fresh read so that «archive --cached» finds it.
    QString port;
    // The history folder the kept archives are in; empty for the default one.
    QString historyDir;
};

// Adds --read-archive, and --history-dir where the command has none of its own.
void addOptions(CommandLine &line, bool historyDir);
Source sourceOf(const CommandLine &line);

// *archiveReadAt is when the archive the estimate rests on was read from the controller.
JobResult estimate(ControllerSession &session, const LiveState &state, const Source &source, BackupResult *result,
                   QDateTime *archiveReadAt);

// The live state's conditions with the plant's history on this PC, where it is kept:
// the load of its last mains failure, and the charge taken in the one now running.
BackupConditions conditionsOf(const LiveState &state, const QString &historyDir, const QString &serial);

// The read time of the archive as the commands print it.
QString readAtText(const QDateTime &readAt);

} // namespace BackupJob
