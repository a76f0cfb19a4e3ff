#include "ctl/getcommand.h"

#include "ctl/backupjob.h"
#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "documents/plantvariables.h"
#include "documents/settingsdocument.h"

namespace {

int fail(const JobResult &result)
{
    ConsoleOutput::err(result.errorText);
    return result.exitCode;
}

// When the archive the backup time rests on was read from the controller (UTC).
PlantVariable archiveReadAtVariable(const QDateTime &readAt)
{
    PlantVariable variable;
    variable.name = QStringLiteral("battery.runtime.archive_read_at");
    variable.jsonKey = QStringLiteral("battery_runtime_archive_read_at");
    variable.value = readAt.isValid() ? QJsonValue(readAt.toUTC().toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
    return variable;
}

// The variables the name asks for: the live state's, the settings', or, without a
// name, both.
JobResult readVariables(const CommandLine &line, const QString &name, QVector<PlantVariable> *variables)
{
    ControllerSession session;
    JobResult result = session.usePort(line.port());
    const bool settings = name.isEmpty() || PlantVariables::isSettingsName(name);
    const bool live = name.isEmpty() || !settings;
    if (result.ok() && live) {
        LiveState state;
        result = ControllerJobs::fetchLiveState(session, &state);
        for (const PlantVariable &variable : result.ok() ? PlantVariables::ofLiveState(state) : QVector<PlantVariable>())
            variables->append(variable);
        BackupResult backup;
        QDateTime archiveReadAt;
        if (result.ok() && (name.isEmpty() || PlantVariables::isBackupName(name)))
            result = BackupJob::estimate(session, state, BackupJob::sourceOf(line), &backup, &archiveReadAt);
        for (const PlantVariable &variable : result.ok() ? PlantVariables::ofBackup(backup) : QVector<PlantVariable>())
            variables->append(variable);
        if (result.ok())
            variables->append(archiveReadAtVariable(archiveReadAt));
    }
    if (result.ok() && settings) {
        SettingsDocument document;
        result = ControllerJobs::fetchSettings(session, &document);
        for (const PlantVariable &variable : result.ok() ? PlantVariables::ofSettings(document) : QVector<PlantVariable>())
            variables->append(variable);
    }
    return result;
}

} // namespace

int runGetCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("get [ИМЯ] --port ПОРТ [--read-archive] [--history-dir ПАПКА]"),
                     QStringLiteral("Именованные переменные установки, как у инструментов ИБП: без имени все\n"
                                    "(battery.voltage: 54.01, mains.status: ok, alarm.mains: 0, floatVoltage: 54.0, ...),\n"
                                    "с именем только значение. Флаги 1 или 0; пусто, если контроллер прислал не число.\n"
                                    "battery.runtime и battery.charge по архиву, сохранённому на компьютере при последнем\n"
                                    "чтении (zarionctl archive); --read-archive читает его по линии."));
    line.addPortOption();
    BackupJob::addOptions(line, true);
    line.addPositional(QStringLiteral("ИМЯ"), QStringLiteral("переменная, например battery.voltage или floatVoltage"));
    if (!line.parse(arguments, 0, 1))
        return line.exitCode();
    const QString name = line.positional().value(0);
    QVector<PlantVariable> variables;
    const JobResult result = readVariables(line, name, &variables);
    if (!result.ok())
        return fail(result);
    if (name.isEmpty()) {
        QStringList lines;
        for (const PlantVariable &variable : variables)
            lines.append(variable.name + QStringLiteral(": ") + PlantVariables::text(variable.value));
        ConsoleOutput::out(lines.join(QLatin1Char('\n')));
        return ExitDone;
    }
    for (const PlantVariable &variable : variables) {
        if (variable.name == name) {
            ConsoleOutput::out(PlantVariables::text(variable.value));
            return ExitDone;
        }
    }
    return line.wrongUsage(QStringLiteral("Неизвестная переменная: %1.").arg(name));
}
