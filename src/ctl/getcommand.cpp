/*
 * Prints named plant variables, reading from the controller only the sources that the names
 * require. needsOf() maps the names to sources, readVariables() collects everything those sources
 * hold, pick() narrows that to the names in their order, and one of two printers writes the
 * result. Names are checked twice: by form before any exchange, and against the variables really
 * received afterwards. With no names everything is read and printed.
 */
#include "ctl/getcommand.h"

#include "ctl/backupjob.h"
#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "documents/plantvariables.h"
#include "documents/settingsdocument.h"
#include "documents/variablenametable.h"

#include <QJsonObject>

#include <algorithm>

namespace {

int fail(const JobResult &result)
{
    ConsoleOutput::err(result.errorText);
    return result.exitCode;
}

// What the names need from the controller: the live state, the backup estimate on
// top of it, the settings; everything for no names.
struct Needs
{
    // Also has to be set for backup to have an effect, as the estimate is made inside readLive().
    bool live = false;
    bool backup = false;
    bool settings = false;
};

// Each name only adds needs. One settings name leaves live and backup off, so the live state is
// not polled; adding any other name turns live on, and a backup name turns on backup as well.
Needs needsOf(const QStringList &names)
{
    Needs needs;
    needs.live = names.isEmpty();
    needs.backup = names.isEmpty();
    needs.settings = names.isEmpty();
    for (const QString &name : names) {
        const bool settings = PlantVariables::isSettingsName(name);
        needs.settings = needs.settings || settings;
        needs.live = needs.live || !settings;
        needs.backup = needs.backup || PlantVariables::isBackupName(name);
    }
    return needs;
}

// Appends to variables as it goes, so after a failed estimate the live values are already in the
// list; the caller must drop the list when the result is not ok.
JobResult readLive(ControllerSession &session, const CommandLine &line, bool backupToo, QVector<PlantVariable> *variables)
{
    LiveState state;
    JobResult result = ControllerJobs::fetchLiveState(session, &state);
    if (!result.ok())
        return result;
    *variables += PlantVariables::ofLiveState(state);
    // The estimate may need the archive, so it is skipped unless a name asks for it.
    if (!backupToo)
        return result;
    BackupResult backup;
    QDateTime archiveReadAt;
    // Works from the state just fetched, so both groups of variables describe the same poll.
    result = BackupJob::estimate(session, state, BackupJob::sourceOf(line), &backup, &archiveReadAt);
    if (result.ok()) {
        *variables += PlantVariables::ofBackup(backup);
        variables->append(PlantVariables::archiveReadAt(archiveReadAt));
    }
    return result;
}

// The variables the names ask for, each source read once: the live state's, the
// settings', or, without a name, all of them.
JobResult readVariables(const CommandLine &line, const QStringList &names, QVector<PlantVariable> *variables)
{
    const Needs needs = needsOf(names);
    ControllerSession session;
    // Must come before the fetches: the session fails any job while no port is taken. From here
    // each step runs only if the previous ones succeeded, so the first failure is the one
    // returned.
    JobResult result = session.usePort(line.port());
    if (result.ok() && needs.live)
        result = readLive(session, line, needs.backup, variables);
    if (result.ok() && needs.settings) {
        SettingsDocument document;
        result = ControllerJobs::fetchSettings(session, &document);
        if (result.ok())
            *variables += PlantVariables::ofSettings(document);
    }
    return result;
}

// The variables in the order the names are given; false with the first name the plant
// does not have (a block beyond its last one).
bool pick(const QVector<PlantVariable> &all, const QStringList &names, QVector<PlantVariable> *picked, QString *missing)
{
    // No names means all variables, in the order in which the sources delivered them.
    if (names.isEmpty()) {
        *picked = all;
        return true;
    }
    for (const QString &name : names) {
        // A source delivers all its variables, not just those asked for, so each name is looked up
        // in the full list. A name given twice is found and appended twice.
        const auto found = std::find_if(all.cbegin(), all.cend(), [&name](const PlantVariable &v) { return v.name == name; });
        if (found == all.cend()) {
            *missing = name;
            // Names before this one are already in picked, so the caller must not use it after
            // false.
            return false;
        }
        picked->append(*found);
    }
    return true;
}

void printJson(const QVector<PlantVariable> &variables)
{
    QJsonObject values;
    QJsonObject units;
    for (const PlantVariable &variable : variables) {
        // A repeated name overwrites its own entry, so it appears once here, while the text form
        // prints it on two lines.
        values.insert(variable.name, variable.value);
        // "units" holds only variables that have a unit; a reader has to expect names in "values"
        // without a partner there.
        if (!variable.unit.isEmpty())
            units.insert(variable.name, variable.unit);
    }
    ConsoleOutput::json(QStringLiteral("variables"), QJsonObject{{QStringLiteral("values"), values}, {QStringLiteral("units"), units}});
}

// One name: its value alone, for `$(zarionctl get ...)`; several or all: name: value.
void printText(const QVector<PlantVariable> &variables, bool valueOnly)
{
    // Needs a list that is not empty. The caller sets valueOnly for exactly one name, and a
    // successful pick() then leaves exactly one variable.
    if (valueOnly) {
        ConsoleOutput::out(PlantVariables::text(variables.first().value));
        return;
    }
    QStringList lines;
    for (const PlantVariable &variable : variables)
        lines.append(variable.name + QStringLiteral(": ") + PlantVariables::text(variable.value));
    ConsoleOutput::out(lines.join(QLatin1Char('\n')));
}

} // namespace

int runGetCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("get [ИМЯ...] --port ПОРТ [--all] [--json] [--read-archive] [--history-dir ПАПКА]"),
                     QStringLiteral("Именованные переменные установки, как у инструментов ИБП: без имени или с --all все\n"
                                    "(battery.voltage: 54.01, mains.status: ok, alarm.mains: 0, floatVoltage: 54.0, ...),\n"
                                    "с одним именем только значение, с несколькими имя: значение в их порядке. Флаги 1 или 0;\n"
                                    "пусто, если контроллер прислал не число. battery.runtime и battery.charge по архиву,\n"
                                    "сохранённому на компьютере при последнем чтении (zarionctl archive); --read-archive\n"
                                    "читает его по линии. --names печатает таблицу имён каждой величины в JSON, истории,\n"
                                    "метриках и MQTT (docs/names.md)."));
    // Optional for the parser because --names works without a controller; the other uses are
    // checked for a port by hand further down.
    line.addPortOption(CommandLine::PortNeed::Optional);
    line.addJsonOption();
    line.addOption(QCommandLineOption(QStringLiteral("all"), QStringLiteral("все переменные, как без имени")));
    line.addOption(QCommandLineOption(QStringLiteral("names"),
                                      QStringLiteral("таблица имён переменных во всех интерфейсах (Markdown), без обмена с\n"
                                                     "контроллером")));
    BackupJob::addOptions(line, true);
    line.addPositional(QStringLiteral("ИМЯ"), QStringLiteral("переменная, например battery.voltage или floatVoltage"));
    if (!line.parse(arguments, 0, 1000))
        return line.exitCode();
    // Handled before the checks on names and port, so the table is printed even when neither is
    // given.
    if (line.isSet(QStringLiteral("names"))) {
        ConsoleOutput::out(VariableNameTable::markdown().chopped(1));
        return ExitDone;
    }
    const QStringList names = line.positional();
    // Without names everything is already selected, so --all adds nothing to that case and would
    // contradict a list of names.
    if (line.isSet(QStringLiteral("all")) && !names.isEmpty())
        return line.wrongUsage(QStringLiteral("--all и имена переменных вместе не указываются."));
    if (line.port().isEmpty())
        return line.wrongUsage(QStringLiteral("Не указан порт контроллера: --port ПОРТ."));
    // Catches a misspelt name before the port is opened, so no exchange is spent on it.
    for (const QString &name : names)
        if (!PlantVariables::isKnownName(name))
            return line.wrongUsage(QStringLiteral("Неизвестная переменная: %1.").arg(name));
    if (line.stopsBeforeWork())
        return ExitDone;
    QVector<PlantVariable> all;
    const JobResult result = readVariables(line, names, &all);
    if (!result.ok())
        return fail(result);
    QVector<PlantVariable> picked;
    QString missing;
    // A name can have a known form and still be absent on this plant, such as a block number
    // beyond the last; that shows only after reading, and it gets the same message as an unknown
    // name.
    if (!pick(all, names, &picked, &missing))
        return line.wrongUsage(QStringLiteral("Неизвестная переменная: %1.").arg(missing));
    if (line.json())
        printJson(picked);
    else
        printText(picked, names.size() == 1);
    return ExitDone;
}
