/*
 * Judges one plant for a monitoring system and answers with one line on standard output and an
 * exit code. runCheckCommand() settles the options and limits, then takes the plant either from an
 * agent's metrics page or from a session on the port. On the port the live state, the settings,
 * the health verdict and the backup time are read in that order, a step running only while the
 * JobResult is still good, and the first failure becomes UNKNOWN. Both routes end in a PlantCheck,
 * which gets the drift and backup judgements before its line and state are taken. An archive
 * loaded for the verdict is passed on to the backup estimate.
 */
#include "ctl/checkcommand.h"

#include "ctl/agentpage.h"
#include "ctl/agentplant.h"
#include "ctl/backupjob.h"
#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "ctl/plantcheck.h"
#include "documents/settingsdocument.h"
#include "health/backupestimate.h"
#include "health/batteryhealth.h"
#include "health/livebackup.h"
#include "health/floatdrift.h"
#include "documents/archivereader.h"
#include "history/archivestore.h"
#include "history/driftwatch.h"
#include "history/healthverdictcache.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"

#include <QDir>
#include <QFileInfo>
#include "link/plantsession.h"

#include <cmath>

namespace {

// The verdict of the newest completed test, from the archive and the settings' rated capacity.
std::optional<HealthVerdict> newestVerdict(const TestArchive &archive, const SettingsDocument &settings)
{
    // The newest test is found by its begin time, so the order of tests in the archive does not
    // matter. Tests that were not completed are passed over even when they are newer, and of two
    // with the same begin the first one stays.
    const ArchiveHealth health = assessArchive(archive.tests, healthInputsFromSettings(settings));
    const TestHealth *newest = nullptr;
    for (const TestHealth &test : health.tests) {
        if (test.completed && (!newest || test.begin > newest->begin))
            newest = &test;
    }
    if (newest)
        return newest->verdict;
    // Without a completed test there is no verdict at all, which is different from a bad one.
    return std::nullopt;
}

// The blocks' float drift as the plant's history on this PC gives it; nothing where
// no history of this controller is kept here. A history kept but unreadable is no
// drift found: *problem says why, for an UNKNOWN.
FloatDriftReport floatDrift(const CommandLine &line, const SettingsDocument &settings, QString *problem)
{
    // The database is found by serial number, so a controller that gave none has no history to
    // look up, and that is not reported as a problem.
    const QString serial = PlantSession::serialOf(settings);
    if (serial.isEmpty())
        return FloatDriftReport();
    const QString folder = HistoryPaths::folder(line.value(QStringLiteral("history-dir")));
    HistoryDatabase db;
    const HistoryDatabase::OpenResult opened = db.open(HistoryPaths::databasePath(folder, serial), false);
    // A folder this user may not look into hides whether a history is kept at all.
    const QFileInfo folderInfo(folder);
    // On Unix a folder needs the execute permission before files in it can be reached, so being
    // readable is not enough. A folder that does not exist is left to the next test, since then no
    // history is kept.
    if (opened == HistoryDatabase::OpenResult::Missing && folderInfo.exists()
        && (!folderInfo.isDir() || !folderInfo.isReadable() || !folderInfo.isExecutable())) {
        *problem = QStringLiteral("Папка истории %1 не читается: дрейф блоков не проверен.").arg(QDir::toNativeSeparators(folder));
        return FloatDriftReport();
    }
    if (opened == HistoryDatabase::OpenResult::Missing)
        return FloatDriftReport();
    // What is left here is a database that is present but did not open, and the reason goes to the
    // caller.
    if (opened != HistoryDatabase::OpenResult::Opened) {
        *problem = db.openProblem();
        return FloatDriftReport();
    }
    // The window ends at the last recorded minute rather than now, so a history that stopped some
    // time ago is still judged by its own last days. A day is 24 * 60 = 1440 minutes. The read
    // problem is looked at before the days are asked for and again after, because either query can
    // fail.
    const qint64 last = db.lastMinute();
    const QVector<FloatDay> days = last > 0 && db.readProblem().isEmpty()
                                       ? db.floatDays(last - DriftWatch::kReadDays * 24 * 60, last)
                                       : QVector<FloatDay>();
    *problem = db.readProblem();
    // A failed read still yields a report here, so the caller has to look at *problem before using
    // it.
    return FloatDrift::assess(days);
}

// The backup time from the archive just read for the health verdict, otherwise from
// the kept one (or, asked to, one read over the line now) rather than a second slow read.
BackupResult runtimeEstimate(ControllerSession &session, const LiveState &state, const SettingsDocument &settings,
                             const TestArchive *archive, const CommandLine &line, JobResult *result)
{
    // With the archive in hand nothing more is read from the controller, and *result keeps the
    // success the caller came with. The conditions still take in the plant's history, as they do
    // in BackupJob::estimate().
    if (archive)
        return BackupEstimate(archive->tests, healthInputsFromSettings(settings))
            .estimate(BackupJob::conditionsOf(state, line.value(QStringLiteral("history-dir")), PlantSession::serialOf(settings)));
    // BackupJob::estimate() fetches the settings again for itself and may read the archive over
    // the line, so its failure is passed on through *result. The read time it gives is not part of
    // the check's line.
    BackupResult backup;
    QDateTime readAt;
    *result = BackupJob::estimate(session, state, BackupJob::sourceOf(line), &backup, &readAt);
    return backup;
}

// The newest completed test's verdict, without reading the archive where it can be
// helped: the verdict kept for the archive kept on this PC, else judged from that kept
// archive (and the verdict kept), else, with none kept or with --read-archive, judged
// from the archive read over the line now (kept for the next check). *archive holds the
// archive when one was read, for the backup time.
JobResult healthVerdict(ControllerSession &session, const SettingsDocument &settings, const CommandLine &line,
                        TestArchive *archive, bool *inHand, std::optional<HealthVerdict> *verdict)
{
    const QString serial = PlantSession::serialOf(settings);
    const QString folder = line.value(QStringLiteral("history-dir"));
    const HealthVerdictCache cache(folder);
    const HealthInputs inputs = healthInputsFromSettings(settings);
    const bool readLine = line.isSet(QStringLiteral("read-archive"));
    // A verdict found here ends the work with *inHand still false, so a backup estimate afterwards
    // has to get its archive itself. --read-archive passes the cache by, since it asks for a
    // verdict from a new read.
    if (!readLine && cache.find(serial, inputs, verdict))
        return JobResult::done();
    // With --read-archive or without a serial number the store is not asked, and the empty result
    // leads on to the read over the line.
    const KeptArchive kept = readLine || serial.isEmpty() ? KeptArchive() : ArchiveStore(folder).load(serial);
    JobResult result = JobResult::done();
    if (kept.ok) {
        *archive = readTestArchive(kept.document);
    } else {
        result = ControllerJobs::fetchArchive(session, archive);
        // A failed read returns before anything is saved, so the archive and the verdict kept
        // earlier stay as they were.
        if (!result.ok())
            return result;
        // A copy that cannot be kept does not change the outcome of the check. The archive is
        // saved before the verdict drawn from it is kept.
        if (!serial.isEmpty())
            ArchiveStore(folder).save(serial, line.port(), result.document, QDateTime::currentDateTimeUtc());
    }
    *inHand = true;
    *verdict = newestVerdict(*archive, settings);
    // The absence of a completed test is kept too, as an empty verdict. The health inputs go in
    // with it, the same ones find() is asked with.
    cache.keep(serial, inputs, *verdict);
    return result;
}

// Monitoring systems take any exit but 0 to 3 as UNKNOWN at best; a wrong command line is UNKNOWN.
int unknown(const QString &why)
{
    // The reason goes to standard output, where the verdict line is expected, and the returned
    // code lets a caller end the command with return unknown(...).
    ConsoleOutput::out(PlantCheck::unknownLine(why));
    return PlantCheck::Unknown;
}

// A report of several lines as the one line a monitoring system shows.
QString oneLine(const QString &text)
{
    // Empty lines vanish instead of leaving double spaces: "a\n\nb" becomes "a b".
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// Fills in the limits that were given and leaves the others as the caller had them. It stops at
// the first word it cannot read, when earlier limits may already be set, so after false *limits is
// not to be used.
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
        const double voltage = line.value(QStringLiteral("critical-voltage")).toDouble(&ok);
        if (!ok) {
            *error = QStringLiteral("Напряжение --critical-voltage не разобрано: %1.").arg(line.value(QStringLiteral("critical-voltage")));
            return false;
        }
        limits->criticalVoltage = voltage;
    }
    for (const char *name : {"runtime-warning", "runtime-critical"}) {
        const QString option = QString::fromLatin1(name);
        if (!line.isSet(option))
            continue;
        bool ok = false;
        const double minutes = line.value(option).toDouble(&ok);
        if (!ok || !(minutes >= 0)) {
            *error = QStringLiteral("Минуты --%1 не разобраны: %2.").arg(option, line.value(option));
            return false;
        }
        (option == QLatin1String("runtime-warning") ? limits->runtimeWarningMinutes : limits->runtimeCriticalMinutes) = minutes;
    }
    return true;
}

// The plant as the agent that holds its line shows it on its metrics page, judged as a
// check on the line judges it.
int checkFromAgent(const CommandLine &line, const PlantCheck::Limits &limits)
{
    bool ok = false;
    const double seconds = line.isSet(QStringLiteral("timeout")) ? line.value(QStringLiteral("timeout")).toDouble(&ok) : 10.0;
    // Without --timeout the 10 seconds stand and ok stays false, so ok counts only when the option
    // was given. The negated range also turns away NaN.
    if (line.isSet(QStringLiteral("timeout")) && (!ok || !(seconds > 0.0 && seconds <= 600.0)))
        return unknown(QStringLiteral("--timeout: от 0.001 до 600 секунд, а не «%1».").arg(line.value(QStringLiteral("timeout"))));
    QByteArray page;
    // Rounding up keeps a tiny timeout from becoming zero: 0.0004 s gives 1 ms, and 2.5 s gives
    // 2500 ms. The upper bound of 600 s makes 600000 ms, well within int.
    const JobResult fetched = AgentPage::fetch(line.value(QStringLiteral("from-agent")), int(std::ceil(seconds * 1000.0)), &page);
    if (!fetched.ok())
        return unknown(fetched.errorText);
    QVector<MetricsPage::Sample> samples;
    QString why;
    AgentPlant plant;
    // The controller is looked for only on a page that parsed, and why holds the complaint of
    // whichever step failed.
    if (!MetricsPage::parse(page, &samples, &why) || !AgentPlant::fromPage(samples, line.value(QStringLiteral("controller")), &plant, &why))
        return unknown(QStringLiteral("страница агента %1: %2").arg(line.value(QStringLiteral("from-agent")), why));
    const bool health = !line.isSet(QStringLiteral("no-health"));
    // --no-health drops the verdict the page carries, but the drift below is judged all the same,
    // as on the port route.
    PlantCheck check(plant.state, limits, health ? plant.verdict : std::nullopt);
    check.judgeFloatDrift(plant.drift);
    if (limits.runtimeWarningMinutes || limits.runtimeCriticalMinutes)
        check.judgeRuntime(plant.backup);
    ConsoleOutput::out(check.line());
    return check.state();
}

} // namespace

int runCheckCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("check --port ПОРТ | --from-agent URL [--controller ИМЯ] [--timeout С] [--warning ДИАПАЗОН] [--critical ДИАПАЗОН] [--critical-voltage В] [--runtime-warning МИН] [--runtime-critical МИН] [--no-health] [--read-archive] [--history-dir ПАПКА]"),
                     QStringLiteral("Проверка для систем мониторинга (Nagios, Icinga, Zabbix): одна строка с данными\n"
                                    "производительности и код выхода 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (нет связи).\n"
                                    "CRITICAL: авария сети, ВИРМА, ВБВ, перегрев или отключение батареи, авария блока,\n"
                                    "напряжение ниже --critical-voltage или за порогом --critical, резерв батареи меньше\n"
                                    "--runtime-critical минут. WARNING: другие аварии, напряжение за порогом --warning,\n"
                                    "резерв меньше --runtime-warning минут, оценка батареи по архиву не «Норма», дрейф\n"
                                    "блока на подзаряде по истории на этом ПК. Оценка батареи и резерв — по архиву,\n"
                                    "сохранённому на компьютере (оценка хранится рядом с ним, пока он не изменится); по\n"
                                    "линии архив читается, только если сохранённого нет или с --read-archive.\n"
                                    "Диапазоны: 10, 10:, ~:10, 10:20, @10:20 (тревога вне диапазона, с @ внутри)."));
    // Optional for the parser, because --from-agent can stand in for the port; that exactly one of
    // the two is given is checked after parsing.
    line.addPortOption(CommandLine::PortNeed::Optional);
    line.addOption(QCommandLineOption(QStringLiteral("from-agent"),
                                      QStringLiteral("состояние установки со страницы метрик агента, который опрашивает её\n"
                                                     "линию (http://127.0.0.1:9105/metrics), вместо --port"),
                                      QStringLiteral("URL")));
    line.addOption(QCommandLineOption(QStringLiteral("controller"),
                                      QStringLiteral("с --from-agent: контроллер агента многих контроллеров, по имени\n"
                                                     "раздела или заводскому номеру"),
                                      QStringLiteral("ИМЯ")));
    line.addOption(QCommandLineOption(QStringLiteral("timeout"),
                                      QStringLiteral("с --from-agent: сколько ждать страницу, секунд (по умолчанию 10)"),
                                      QStringLiteral("С")));
    line.addOption(QCommandLineOption(QStringLiteral("warning"), QStringLiteral("диапазон напряжения батареи без предупреждения, В"),
                                      QStringLiteral("ДИАПАЗОН")));
    line.addOption(QCommandLineOption(QStringLiteral("critical"), QStringLiteral("диапазон напряжения батареи без аварии, В"),
                                      QStringLiteral("ДИАПАЗОН")));
    line.addOption(QCommandLineOption(QStringLiteral("critical-voltage"), QStringLiteral("авария при напряжении батареи ниже, В"),
                                      QStringLiteral("В")));
    line.addOption(QCommandLineOption(QStringLiteral("runtime-warning"),
                                      QStringLiteral("предупреждение при резерве батареи меньше, минут"),
                                      QStringLiteral("МИН")));
    line.addOption(QCommandLineOption(QStringLiteral("runtime-critical"),
                                      QStringLiteral("авария при резерве батареи меньше, минут"), QStringLiteral("МИН")));
    line.addOption(QCommandLineOption(QStringLiteral("no-health"), QStringLiteral("быстрый путь: без оценки батареи и без архива тестов")));
    line.addOption(QCommandLineOption(QStringLiteral("history-dir"), QStringLiteral("папка истории контроллеров"),
                                      QStringLiteral("ПАПКА")));
    // false, because --history-dir has just been added above with this command's own text.
    BackupJob::addOptions(line, false);
    // parse() also returns false after printing the help, and that has to end with 0. A wrong
    // command line becomes an UNKNOWN line instead of the parser's own exit code, with its text
    // folded into one line.
    if (!line.parse(arguments, 0, 0))
        return line.exitCode() == ExitDone ? int(ExitDone) : unknown(oneLine(line.errorText()));
    PlantCheck::Limits limits;
    QString error;
    if (!readLimits(line, &limits, &error)) {
        // Told twice: on standard error for a person, and in the UNKNOWN line for the monitoring
        // system.
        ConsoleOutput::err(error);
        return unknown(error);
    }
    const bool fromAgent = line.isSet(QStringLiteral("from-agent"));
    // The two sides are equal when both sources are given (true, true) or neither is (false,
    // false), and both cases are refused. fromAgent then tells which message fits.
    if (fromAgent == !line.port().isEmpty())
        return unknown(fromAgent ? QStringLiteral("--port и --from-agent вместе не указываются.")
                                 : QStringLiteral("Не указан порт контроллера: --port ПОРТ (или --from-agent URL)."));
    if (line.stopsBeforeWork())
        return ExitDone;
    if (fromAgent)
        return checkFromAgent(line, limits);
    ControllerSession session;
    LiveState state;
    // From here result carries the first failure through the steps below: each tests ok() before
    // it runs, so the error reported at the end is the one that stopped the work.
    JobResult result = session.usePort(line.port());
    if (result.ok())
        result = ControllerJobs::fetchLiveState(session, &state);
    SettingsDocument settings;
    if (result.ok())
        result = ControllerJobs::fetchSettings(session, &settings);
    const bool health = !line.isSet(QStringLiteral("no-health"));
    const bool runtime = limits.runtimeWarningMinutes || limits.runtimeCriticalMinutes;
    TestArchive archive;
    // Stays false with --no-health and when the verdict came from the cache; runtimeEstimate()
    // then gets a null archive and finds one itself.
    bool archiveInHand = false;
    std::optional<HealthVerdict> verdict;
    if (result.ok() && health)
        result = healthVerdict(session, settings, line, &archive, &archiveInHand, &verdict);
    std::optional<BackupResult> backup;
    if (result.ok() && runtime)
        backup = runtimeEstimate(session, state, settings, archiveInHand ? &archive : nullptr, line, &result);
    // Tested before any judgement is made, so a plant that was only partly read does not get a
    // verdict.
    if (!result.ok())
        return unknown(oneLine(result.errorText));
    PlantCheck check(state, limits, verdict);
    QString historyProblem;
    // Drift is looked up even with --no-health, since it needs only the history on this PC and the
    // serial number from the settings.
    const FloatDriftReport drift = floatDrift(line, settings, &historyProblem);
    // Returning here keeps the output to one line, as check.line() has not been printed yet.
    if (!historyProblem.isEmpty())
        return unknown(historyProblem);
    check.judgeFloatDrift(drift);
    if (backup)
        check.judgeRuntime(*backup);
    // The judgements above have to come first, because the line and the state are taken from the
    // check as it then stands.
    ConsoleOutput::out(check.line());
    return check.state();
}
