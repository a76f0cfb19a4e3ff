/*
 * Condenses the controller's present state and the battery's archived health into one line and an
 * exit code that a monitoring system can read. Limits are taken from the command line first, then
 * the live state is fetched, then, unless --no-health is given, the archive and settings that
 * yield a verdict. PlantCheck combines the three and supplies both the line and the code. Every
 * failure on the way leaves through unknown(), so the caller still gets a line on standard output
 * and a code it understands.
 */
#include "ctl/checkcommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "ctl/plantcheck.h"
#include "documents/settingsdocument.h"
#include "health/batteryhealth.h"

namespace {

// The verdict of the newest completed test, from the archive and the settings' rated capacity.
JobResult newestVerdict(ControllerSession &session, std::optional<HealthVerdict> *verdict)
{
    // Both documents are needed, since the assessment takes its inputs from the settings. If
    // either fetch fails, the error is returned and the verdict is left untouched.
    TestArchive archive;
    SettingsDocument settings;
    JobResult result = ControllerJobs::fetchArchive(session, &archive);
    if (result.ok())
        result = ControllerJobs::fetchSettings(session, &settings);
    if (!result.ok())
        return result;
    const ArchiveHealth health = assessArchive(archive.tests, healthInputsFromSettings(settings));
    // Points into health.tests, so it must not outlive health. The archive's order is not relied
    // on: begin times are compared, and of two equal ones the earlier entry stays. Unfinished
    // tests are passed over.
    const TestHealth *newest = nullptr;
    for (const TestHealth &test : health.tests) {
        if (test.completed && (!newest || test.begin > newest->begin))
            newest = &test;
    }
    // Without a completed test the verdict stays empty while the result is still a success, so a
    // new battery does not turn the check into UNKNOWN.
    if (newest)
        *verdict = newest->verdict;
    return result;
}

// Monitoring systems take any exit but 0 to 3 as UNKNOWN at best; a wrong command line is UNKNOWN.
int unknown(const QString &why)
{
    ConsoleOutput::out(PlantCheck::unknownLine(why));
    return PlantCheck::Unknown;
}

// A report of several lines as the one line a monitoring system shows.
QString oneLine(const QString &text)
{
    // Empty parts are dropped so that blank lines leave no double spaces: "a\n\nb" becomes "a b".
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// Options that are absent leave their limits at the defaults. On failure the limits may already be
// partly filled, for instance with a good --warning before a bad --critical, so they must be used
// only when this returns true.
bool readLimits(const CommandLine &line, PlantCheck::Limits *limits, QString *error)
{
    for (const char *name : {"warning", "critical"}) {
        const QString option = QString::fromLatin1(name);
        if (!line.isSet(option))
            continue;
        ThresholdRange range;
        if (!ThresholdRange::parse(line.value(option), &range)) {
            *error = QStringLiteral("Порог --%1 не разобран: %2.").arg(option, line.value(option));
            return false;
        }
        (option == QLatin1String("warning") ? limits->warning : limits->critical) = range;
    }
    if (line.isSet(QStringLiteral("critical-voltage"))) {
        bool ok = false;
        // The number needs a decimal point: 47.5 is accepted, 47,5 is refused.
        const double voltage = line.value(QStringLiteral("critical-voltage")).toDouble(&ok);
        if (!ok) {
            *error = QStringLiteral("Напряжение --critical-voltage не разобрано: %1.").arg(line.value(QStringLiteral("critical-voltage")));
            return false;
        }
        limits->criticalVoltage = voltage;
    }
    return true;
}

} // namespace

int runCheckCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("check --port ПОРТ [--warning ДИАПАЗОН] [--critical ДИАПАЗОН] [--critical-voltage В] [--no-health]"),
                     QStringLiteral("Проверка для систем мониторинга (Nagios, Icinga, Zabbix): одна строка с данными\n"
                                    "производительности и код выхода 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (нет связи).\n"
                                    "CRITICAL: авария сети, ВИРМА, ВБВ, перегрев или отключение батареи, авария блока,\n"
                                    "напряжение ниже --critical-voltage или за порогом --critical. WARNING: другие аварии,\n"
                                    "напряжение за порогом --warning, оценка батареи по архиву не «Норма».\n"
                                    "Диапазоны: 10, 10:, ~:10, 10:20, @10:20 (тревога вне диапазона, с @ внутри)."));
    line.addPortOption();
    line.addOption(QCommandLineOption(QStringLiteral("warning"), QStringLiteral("диапазон напряжения батареи без предупреждения, В"),
                                      QStringLiteral("ДИАПАЗОН")));
    line.addOption(QCommandLineOption(QStringLiteral("critical"), QStringLiteral("диапазон напряжения батареи без аварии, В"),
                                      QStringLiteral("ДИАПАЗОН")));
    line.addOption(QCommandLineOption(QStringLiteral("critical-voltage"), QStringLiteral("авария при напряжении батареи ниже, В"),
                                      QStringLiteral("В")));
    line.addOption(QCommandLineOption(QStringLiteral("no-health"), QStringLiteral("не читать архив тестов для оценки батареи")));
    // A request for help ends with 0. A bad command line has already been explained on standard
    // error by CommandLine, and the same text is flattened here for the monitoring line.
    if (!line.parse(arguments, 0, 0))
        return line.exitCode() == ExitDone ? int(ExitDone) : unknown(oneLine(line.errorText()));
    PlantCheck::Limits limits;
    QString error;
    if (!readLimits(line, &limits, &error)) {
        // The message goes to both streams: standard error for a person at the terminal, standard
        // output for the monitoring system.
        ConsoleOutput::err(error);
        return unknown(error);
    }
    ControllerSession session;
    LiveState state;
    JobResult result = session.usePort(line.port());
    if (result.ok())
        result = ControllerJobs::fetchLiveState(session, &state);
    // Stays empty with --no-health or when no test was completed, and PlantCheck is given that
    // absence as it is.
    std::optional<HealthVerdict> verdict;
    // The health documents are read over the same session after the live state. If they cannot be
    // read, the whole check is UNKNOWN, even though the live state is already known; --no-health
    // removes that dependence.
    if (result.ok() && !line.isSet(QStringLiteral("no-health")))
        result = newestVerdict(session, &verdict);
    if (!result.ok())
        return unknown(oneLine(result.errorText));
    const PlantCheck check(state, limits, verdict);
    ConsoleOutput::out(check.line());
    // The exit code and the printed line come from the same check object, so they describe the
    // same readings.
    return check.state();
}
