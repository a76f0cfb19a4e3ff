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

// The variables the name asks for: the live state's, the settings', or, without a
// name, both.
JobResult readVariables(const QString &port, const QString &name, QVector<PlantVariable> *variables)
{
    ControllerSession session;
    JobResult result = session.usePort(port);
    const bool settings = name.isEmpty() || PlantVariables::isSettingsName(name);
    const bool live = name.isEmpty() || !settings;
    if (result.ok() && live) {
        LiveState state;
        result = ControllerJobs::fetchLiveState(session, &state);
        for (const PlantVariable &variable : result.ok() ? PlantVariables::ofLiveState(state) : QVector<PlantVariable>())
            variables->append(variable);
        BackupResult backup;
        if (result.ok() && (name.isEmpty() || PlantVariables::isBackupName(name)))
            result = BackupJob::estimate(session, state, &backup);
        for (const PlantVariable &variable : result.ok() ? PlantVariables::ofBackup(backup) : QVector<PlantVariable>())
            variables->append(variable);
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
    CommandLine line(QStringLiteral("get [ИМЯ] --port ПОРТ"),
                     QStringLiteral("Именованные переменные установки, как у инструментов ИБП: без имени все\n"
                                    "(battery.voltage: 54.01, mains.status: ok, alarm.mains: 0, floatVoltage: 54.0, ...),\n"
                                    "с именем только значение. Флаги 1 или 0; пусто, если контроллер прислал не число."));
    line.addPortOption();
    line.addPositional(QStringLiteral("ИМЯ"), QStringLiteral("переменная, например battery.voltage или floatVoltage"));
    if (!line.parse(arguments, 0, 1))
        return line.exitCode();
    const QString name = line.positional().value(0);
    QVector<PlantVariable> variables;
    const JobResult result = readVariables(line.port(), name, &variables);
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
