/*
 * Takes a test archive from a controller or from a file, has assessArchive grade it and prints the
 * result as text or JSON, with a CSV copy on request. runHealthCommand checks the arguments, then
 * picks one source; both sources fill the same TestArchive, so the work after the reading is
 * shared. HealthInputs carries the rated capacity, from --rated or from the controller's settings
 * when a port is given without it. Reading reports through JobResult, and fail() turns a bad one
 * into error text and exit code. The JSON helpers and peopleText only format a finished
 * ArchiveHealth.
 */
#include "ctl/healthcommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "ctl/filewriter.h"
#include "documents/archivereader.h"
#include "documents/localfile.h"
#include "documents/settingsdocument.h"
#include "health/batteryhealth.h"
#include "health/healthcsv.h"
#include "health/healthtexts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// An unknown value goes out as null instead of being dropped or written as 0, so a reader finds
// the key either way and can tell unknown from zero.
QJsonValue optionalNumber(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString isoWithOffset(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    // Qt::ISODate writes no offset for a plain local time, so the moment is rebuilt with the
    // offset in force at that moment and reads, for example, 2026-12-01T13:15:00+03:00. Where the
    // offset is zero, Qt gives a UTC time that ends in Z.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonArray intArray(const QVector<int> &values)
{
    QJsonArray array;
    for (const int value : values)
        array.append(value);
    return array;
}

QString verdictKey(HealthVerdict verdict)
{
    // There is no default branch, so a compiler can warn when a new verdict has no key here.
    // NotAssessed and a value outside the enum both leave the switch and get the last key.
    switch (verdict) {
    case HealthVerdict::Normal: return QStringLiteral("normal");
    case HealthVerdict::Attention: return QStringLiteral("attention");
    case HealthVerdict::Replace: return QStringLiteral("replace");
    case HealthVerdict::NotAssessed: break;
    }
    return QStringLiteral("not_assessed");
}

QJsonObject testJson(const TestHealth &test)
{
    // testIndex counts from 0 and is shown from 1, while block numbers go out as they are stored.
    // The verdict is given twice, as a fixed key for programs and as text for people.
    QJsonObject json{
        {QStringLiteral("number"), test.testIndex + 1},
        {QStringLiteral("start"), isoWithOffset(test.begin)},
        {QStringLiteral("end_code"), test.endCode},
        {QStringLiteral("completed"), test.completed},
        {QStringLiteral("delivered_ah"), optionalNumber(test.deliveredAh)},
        {QStringLiteral("duration_h"), optionalNumber(test.durationHours)},
        {QStringLiteral("mean_current_a"), optionalNumber(test.meanCurrentA)},
        {QStringLiteral("mean_temperature_c"), test.meanTemperatureC},
        {QStringLiteral("temperature_measured"), test.temperatureMeasured},
        {QStringLiteral("capacity_25c_ah"), optionalNumber(test.capacity25Ah)},
        {QStringLiteral("rated_capacity_ah"), optionalNumber(test.ratedCapacityAh)},
        {QStringLiteral("capacity_percent"), optionalNumber(test.capacityPercent)},
        {QStringLiteral("capacity_is_lower_bound"), test.isLowerBound()},
        {QStringLiteral("verdict"), verdictKey(test.verdict)},
        {QStringLiteral("verdict_text"), verdictText(test.verdict)},
        {QStringLiteral("dropped_sharply"), test.droppedSharply},
        {QStringLiteral("weak_blocks"), intArray(test.blocks.weakBlocks)},
        {QStringLiteral("gaps"), QJsonArray::fromStringList(healthGapTexts(test.gaps))},
    };
    // Unlike the nullable numbers above, these two keys are absent when no hottest block is known.
    if (test.blocks.hottestKnown) {
        json.insert(QStringLiteral("hottest_block"), test.blocks.hottestBlock);
        json.insert(QStringLiteral("hottest_block_temperature_c"), test.blocks.hottestTemperature);
    }
    return json;
}

QJsonObject trendJson(const HealthTrend &trend)
{
    QJsonObject json{{QStringLiteral("has_line"), trend.hasLine},
                     {QStringLiteral("points"), trend.points.size()}};
    if (trend.hasLine) {
        json.insert(QStringLiteral("slope_percent_per_year"), trend.slopePercentPerYear);
        json.insert(QStringLiteral("falling"), trend.falling);
        // A line need not come with a date for 80 percent; then both keys are left out. The text
        // form also wants falling to be true before it shows the date.
        if (trend.reaches80.isValid()) {
            json.insert(QStringLiteral("reaches_80_percent_date"), trend.reaches80.toString(Qt::ISODate));
            json.insert(QStringLiteral("reaches_80_percent_within_year"), trend.reaches80WithinYear);
        }
    }
    return json;
}

QString peopleText(const ArchiveHealth &health)
{
    QStringList lines;
    for (const TestHealth &test : health.tests) {
        // %1 is filled on its own and the four texts go in with one call, which replaces %2 to %5
        // in a single pass: a percent sign inside capacityPercentText is then not taken for a
        // marker.
        QString line = QStringLiteral("%1. %2  %3  %4  %5")
                           .arg(test.testIndex + 1)
                           .arg(test.begin.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                                deliveredCapacityText(test), capacityPercentText(test), verdictText(test.verdict));
        if (!test.blocks.weakBlocks.isEmpty()) {
            QStringList blocks;
            for (const int block : test.blocks.weakBlocks)
                blocks.append(QString::number(block));
            line += QStringLiteral("  слабые блоки: ") + blocks.join(QStringLiteral(", "));
        }
        lines.append(line);
        for (const QString &gap : healthGapTexts(test.gaps))
            lines.append(QStringLiteral("   ") + gap);
    }
    if (lines.isEmpty())
        lines.append(QStringLiteral("Архив тестов пуст."));
    const HealthTrend &trend = health.trend;
    if (trend.hasLine) {
        QString line = QStringLiteral("Тренд: %1 % в год").arg(trend.slopePercentPerYear, 0, 'f', 1);
        if (trend.falling && trend.reaches80.isValid())
            line += QStringLiteral(", 80 % ёмкости: %1").arg(monthYearText(trend.reaches80));
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

int fail(const JobResult &result)
{
    ConsoleOutput::err(result.errorText);
    return result.exitCode;
}

JobResult readArchiveFile(const QString &fileName, TestArchive *archive)
{
    QByteArray bytes;
    QString reason;
    if (!LocalFile::read(fileName, LocalFile::kLargestArchive, &bytes, &reason))
        return JobResult::failed(ExitWrongUsage, QStringLiteral("Не удалось открыть файл ") + fileName
                                                     + QStringLiteral(":\n") + reason);
    *archive = readTestArchive(bytes);
    // A file that does not parse gives the same exit code as one that does not open. *archive has
    // been overwritten by now, so it is to be used only after done().
    if (!archive->ok)
        return JobResult::failed(ExitWrongUsage,
                                 parseErrorText(QStringLiteral("Ошибка разбора файла архива ") + fileName + QLatin1Char('.'),
                                                archive->error));
    return JobResult::done();
}

// The archive and the settings from the controller; the settings only when the rated
// capacity is not given.
JobResult readFromController(const QString &port, bool readSettings, TestArchive *archive, HealthInputs *inputs)
{
    ControllerSession session;
    JobResult result = session.usePort(port);
    // Each step runs only if the one before it went well, and the first failure is what the caller
    // gets.
    if (result.ok())
        result = ControllerJobs::fetchArchive(session, archive);
    if (!result.ok() || !readSettings)
        return result;
    result = session.readSettings();
    if (!result.ok())
        return result;
    SettingsDocument settings;
    // Text that is not XML gets its own message, and any other failed load is reported as a
    // missing key. Both end with ExitLinkFailed, as the document came from the controller.
    if (settings.load(result.document) != SettingsDocument::LoadResult::Loaded)
        return JobResult::failed(ExitLinkFailed, settings.lastResult() == SettingsDocument::LoadResult::NotXml
                                                     ? settingsParseErrorText(result.document, settings.parseError())
                                                     : settingsMissingKeyText(settings.missingKey()));
    *inputs = healthInputsFromSettings(settings);
    return result;
}

} // namespace

int runHealthCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("health (--port ПОРТ | --archive ФАЙЛ) [--rated АЧ] [--csv ФАЙЛ] [--json]"),
                     QStringLiteral("Состояние батареи по архиву тестов: ёмкость, приведённая к 25 °C, против\n"
                                    "номинальной, оценка, слабые блоки и тренд. Номинальная ёмкость и порог\n"
                                    "слабого блока берутся из настроек контроллера, если не указано --rated."));
    line.addPortOption(CommandLine::PortNeed::Optional);
    line.addOption(QCommandLineOption(QStringLiteral("archive"),
                                      QStringLiteral("взять архив из файла (archive --save), а не из контроллера"),
                                      QStringLiteral("ФАЙЛ")));
    line.addOption(QCommandLineOption(QStringLiteral("rated"),
                                      QStringLiteral("номинальная ёмкость одной группы, А·ч; настройки тогда не читаются"),
                                      QStringLiteral("АЧ")));
    line.addOption(QCommandLineOption(QStringLiteral("csv"), QStringLiteral("записать оценку в файл CSV"),
                                      QStringLiteral("ФАЙЛ")));
    line.addJsonOption();
    if (!line.parse(arguments, 0, 0))
        return line.exitCode();
    const QString port = line.value(QStringLiteral("port"));
    const QString archiveFile = line.value(QStringLiteral("archive"));
    // Both empty or both given makes the two sides equal, so one test catches neither and both;
    // port.isEmpty() then tells which message fits.
    if (port.isEmpty() == archiveFile.isEmpty())
        return line.wrongUsage(port.isEmpty() ? QStringLiteral("Укажите --port ПОРТ или --archive ФАЙЛ.")
                                              : QStringLiteral("Параметры --port и --archive исключают друг друга."));
    HealthInputs inputs;
    const bool rated = line.isSet(QStringLiteral("rated"));
    if (rated) {
        bool ok = false;
        const double value = line.value(QStringLiteral("rated")).toDouble(&ok);
        if (!ok || value <= 0)
            return line.wrongUsage(QStringLiteral("Номинальная ёмкость не разобрана: %1.").arg(line.value(QStringLiteral("rated"))));
        inputs.ratedCapacityAh = value;
    }
    if (line.stopsBeforeWork())
        return ExitDone;
    TestArchive archive;
    // With --rated the settings are skipped, and with --archive there is no controller to ask, so
    // in both cases the other fields of inputs keep the defaults of HealthInputs.
    const JobResult read = archiveFile.isEmpty() ? readFromController(port, !rated, &archive, &inputs)
                                                 : readArchiveFile(archiveFile, &archive);
    if (!read.ok())
        return fail(read);
    const ArchiveHealth health = assessArchive(archive.tests, inputs);
    if (line.isSet(QStringLiteral("csv"))) {
        // writeWholeFile gives back the reason of a failure, empty when it went well. The CSV is
        // written before the report is printed, so a failed write ends the command without a
        // report.
        const QString reason = writeWholeFile(line.value(QStringLiteral("csv")), buildHealthCsv(health));
        if (!reason.isEmpty())
            return fail(JobResult::failed(ExitLinkFailed, reason));
    }
    if (line.json()) {
        QJsonArray tests;
        for (const TestHealth &test : health.tests)
            tests.append(testJson(test));
        ConsoleOutput::json(QStringLiteral("health"), QJsonObject{{QStringLiteral("tests"), tests}, {QStringLiteral("trend"), trendJson(health.trend)}});
    } else {
        ConsoleOutput::out(peopleText(health));
    }
    return ExitDone;
}
