/*
 * Works out a plant's battery backup from three inputs: the controller's settings, an archive of
 * tests, and the live state's conditions refined by the history on this PC. estimate() fetches the
 * settings first, because the serial number in them is the key to both the kept archive and the
 * history database. The archive then comes over the line, and is stored on the way, or from the
 * store. A missing kept archive is told in the result as a gap, while a failed read from the
 * controller comes back in the JobResult.
 */
#include "ctl/backupjob.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "documents/archivereader.h"
#include "documents/settingsdocument.h"
#include "health/backupestimate.h"
#include "health/batteryhealth.h"
#include "documents/alarmclassification.h"
#include "health/livebackup.h"
#include "history/archivestore.h"
#include "history/failurehistory.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "link/plantsession.h"

namespace BackupJob {

namespace {

// A fresh read is kept for the next command, so that it need not read the line again;
// a copy that cannot be kept costs a warning, not the estimate.
void keep(const Source &source, const QString &serial, const QString &port, const QByteArray &document,
          const QDateTime &readAt)
{
    // Archives are stored by serial number, so without one no save is tried. An empty reason means
    // the copy was kept.
    const QString reason = serial.isEmpty() ? QStringLiteral("заводской номер контроллера не прочитан")
                                            : ArchiveStore(source.historyDir).save(serial, port, document, readAt);
    if (!reason.isEmpty())
        ConsoleOutput::err(QStringLiteral("Архив не сохранён на компьютере: %1.").arg(reason));
}

void noKeptArchive(BackupResult *result)
{
    *result = BackupResult();
    // The whole result is reset first, so that no figure of an earlier estimate stays beside the
    // gap.
    result->gap = BackupGap::NoKeptArchive;
}

} // namespace

void addOptions(CommandLine &line, bool historyDir)
{
    line.addOption(QCommandLineOption(QStringLiteral("read-archive"),
                                      QStringLiteral("оценить резерв по архиву, прочитанному по линии сейчас, и сохранить его "
                                                     "(секунды, на медленной линии десятки минут)")));
    if (historyDir)
        line.addOption(QCommandLineOption(QStringLiteral("history-dir"),
                                          QStringLiteral("папка истории с сохранёнными архивами (по умолчанию $XDG_DATA_HOME/zarion/history)"),
                                          QStringLiteral("ПАПКА")));
}

Source sourceOf(const CommandLine &line)
{
    Source source;
    source.readArchive = line.isSet(QStringLiteral("read-archive"));
    source.port = line.port();
    source.historyDir = line.value(QStringLiteral("history-dir"));
    return source;
}

// The plant's history on this PC, where it is kept: the load of its last mains failure
// and the charge taken in the one now running; nothing where none is kept or readable.
BackupConditions conditionsOf(const LiveState &state, const QString &historyDir, const QString &serial)
{
    // The live state alone already gives usable conditions; the early returns below hand these
    // back unrefined.
    BackupConditions conditions = backupConditionsOf(state);
    if (serial.isEmpty())
        return conditions;
    HistoryDatabase db;
    if (db.open(HistoryPaths::databasePath(HistoryPaths::folder(historyDir), serial), false)
        != HistoryDatabase::OpenResult::Opened)
        return conditions;
    // History time is counted in whole minutes since the epoch: 125 seconds give minute 2.
    const qint64 nowMinute = QDateTime::currentSecsSinceEpoch() / 60;
    FailureHistory::read(db, nowMinute).applyTo(&conditions, AlarmClassification::contextOf(state).mainsFailed);
    return conditions;
}

JobResult estimate(ControllerSession &session, const LiveState &state, const Source &source, BackupResult *result,
                   QDateTime *archiveReadAt)
{
    SettingsDocument settings;
    const JobResult read = ControllerJobs::fetchSettings(session, &settings);
    if (!read.ok())
        return read;
    const QString serial = PlantSession::serialOf(settings);
    TestArchive archive;
    if (source.readArchive) {
        const JobResult fetched = ControllerJobs::fetchArchive(session, &archive);
        if (!fetched.ok())
            return fetched;
        *archiveReadAt = QDateTime::currentDateTimeUtc();
        // The read time is taken once the transfer has ended, and the same value goes to the store
        // and to the caller.
        keep(source, serial, source.port, fetched.document, *archiveReadAt);
    } else {
        const KeptArchive kept = serial.isEmpty() ? KeptArchive() : ArchiveStore(source.historyDir).load(serial);
        *archiveReadAt = QDateTime();
        if (!kept.ok) {
            noKeptArchive(result);
            // The settings were read, so this returns success: a caller has to look at the
            // result's gap as well as at the JobResult.
            return read;
        }
        archive = readTestArchive(kept.document);
        *archiveReadAt = kept.readAt;
    }
    *result = BackupEstimate(archive.tests, healthInputsFromSettings(settings)).estimate(conditionsOf(state, source.historyDir, serial));
    return read;
}

QString readAtText(const QDateTime &readAt)
{
    // A fresh read is stamped in UTC, hence the change to the PC's zone. An invalid time, as left
    // when no archive is kept, gives an empty string.
    return readAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace BackupJob
