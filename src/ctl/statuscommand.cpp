/*
 * Polls the controller once and prints its live state, with an estimate of the battery's backup
 * time unless --no-runtime is given. runStatusCommand() carries a single JobResult through taking
 * the port, fetching the state and making the estimate; the first failure skips the later steps
 * and ends the command before anything is printed as a result. The same LiveState and optional
 * BackupResult then feed either the JSON or peopleText().
 */
#include "ctl/statuscommand.h"

#include "ctl/backupjob.h"
#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "documents/alarmtexts.h"
#include "documents/livestatejson.h"
#include "documents/shematexts.h"
#include "documents/backuptexts.h"

namespace {

// The live state as the mimic diagram, the clock and the alarm list show it.
QString peopleText(const LiveState &state, const std::optional<BackupResult> &backup, const QDateTime &archiveReadAt)
{
    const DisplayValues &v = state.values;
    const QStringList alarms = activeAlarmTexts(state.alarms);
    QString text;
    text += QStringLiteral("Часы контроллера: %1\n").arg(state.dateTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    text += QStringLiteral("Сеть: %1\n").arg(mainsText(v.mains));
    text += QStringLiteral("Напряжение: %1 В\n").arg(v.voltage);
    text += QStringLiteral("Ток: %1 А\n").arg(v.current);
    text += QStringLiteral("Ёмкость: %1 Ач\n").arg(v.capacity);
    text += QStringLiteral("Состояние: %1\n").arg(batteryModeText(v.mode));
    text += QStringLiteral("Тест: %1\n").arg(testStatusText(v.status));
    text += QStringLiteral("Длительность: %1\n").arg(v.duration.toString(QStringLiteral("HH:mm:ss")));
    text += QStringLiteral("Контактор: %1\n").arg(contactorText(v.contactor));
    // An absent estimate leaves its line out altogether, so --no-runtime cannot be mistaken for a
    // battery with no reserve.
    if (backup)
        text += backupLineText(*backup) + QLatin1Char('\n');
    if (backup && archiveReadAt.isValid())
        text += QStringLiteral("Архив для оценки резерва прочитан: %1\n").arg(BackupJob::readAtText(archiveReadAt));
    text += alarms.isEmpty() ? QStringLiteral("Нет аварий\n")
                             : QStringLiteral("Есть аварии: %1\n").arg(alarms.join(QStringLiteral(", ")));
    return text;
}

} // namespace

int runStatusCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("status --port ПОРТ [--json] [--no-runtime | --read-archive] [--history-dir ПАПКА]"),
                     QStringLiteral("Один опрос контроллера: сеть, напряжение, ток и ёмкость батареи, режим,\n"
                                    "состояние и длительность теста, аварии, часы контроллера; резерв времени\n"
                                    "батареи и её заряд по последнему завершённому тесту из архива, сохранённого\n"
                                    "на компьютере при последнем чтении (zarionctl archive), без чтения архива по линии."));
    line.addPortOption();
    line.addJsonOption();
    line.addOption(QCommandLineOption(QStringLiteral("no-runtime"),
                                      QStringLiteral("без оценки резерва (не читать и настройки контроллера)")));
    BackupJob::addOptions(line, true);
    if (!line.parse(arguments, 0, 0))
        return line.exitCode();
    // One asks for no estimate and the other chooses where the estimate gets its archive, so
    // together they contradict each other.
    if (line.isSet(QStringLiteral("no-runtime")) && line.isSet(QStringLiteral("read-archive")))
        return line.wrongUsage(QStringLiteral("Параметры --no-runtime и --read-archive исключают друг друга."));
    if (line.stopsBeforeWork())
        return ExitDone;
    ControllerSession session;
    LiveState state;
    JobResult result = session.usePort(line.port());
    if (result.ok())
        result = ControllerJobs::fetchLiveState(session, &state);
    // Whether this holds a value, not the option itself, tells the output code below that an
    // estimate was made.
    std::optional<BackupResult> backup;
    QDateTime archiveReadAt;
    if (result.ok() && !line.isSet(QStringLiteral("no-runtime"))) {
        // The object must exist before &*backup is taken, as dereferencing an empty optional is
        // undefined. If estimate() then fails, the function returns below and the unfilled result
        // is not shown.
        backup.emplace();
        result = BackupJob::estimate(session, state, BackupJob::sourceOf(line), &*backup, &archiveReadAt);
    }
    if (!result.ok()) {
        ConsoleOutput::err(result.errorText);
        return result.exitCode;
    }
    QJsonObject json = liveStateJson(state);
    if (backup) {
        addBackupJson(*backup, &json);
        // The key is present whenever an estimate was made, null when no archive time is known.
        // The time is converted to UTC so that it does not depend on the computer's zone: 10:15:00
        // at +03:00 on 2024-03-01 becomes "2024-03-01T07:15:00Z".
        json.insert(QStringLiteral("battery_runtime_archive_read_at"),
                    archiveReadAt.isValid() ? QJsonValue(archiveReadAt.toUTC().toString(Qt::ISODate)) : QJsonValue());
    }
    if (line.json())
        ConsoleOutput::json(QStringLiteral("status"), json);
    else
        ConsoleOutput::out(peopleText(state, backup, archiveReadAt));
    return ExitDone;
}
