/*
 * Runs the archive command from its arguments to its exit code. The archive comes either from the
 * controller or from the copy kept on this computer, and both ways meet in one result that carries
 * the raw document and one parsed archive. From there the command saves the document, lists the
 * tests or writes one test's reports. Arguments are checked before the session is created, so a
 * mistyped option costs no exchange with the controller. Results go out through ConsoleOutput as
 * text or JSON, and errors and warnings are sent separately from them.
 */
#include "ctl/archivecommand.h"

#include "ctl/archivereadline.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "ctl/filewriter.h"
#include "ctl/testchoice.h"
#include "documents/testreport.h"
#include "documents/archivereader.h"
#include "documents/settingsdocument.h"
#include "documents/testtexts.h"
#include "history/archivestore.h"
#include "link/plantsession.h"

#include <QJsonArray>
#include <QJsonObject>

#include <unistd.h>

namespace {

// The archive holds such figures as text. " 12.5 " becomes the number 12.5, while an empty or
// unreadable text becomes null, so a reader of the JSON can tell an unknown capacity from zero.
QJsonValue numberOrNull(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// Shared by the list and by the single test's result, so a test looks the same in both. The number
// is the position counted from 1, as --test takes it.
QJsonObject testJson(const TestData &test, int number)
{
    const QDateTime start = test.begin_datetime.toLocalTime();
    QJsonObject json;
    json.insert(QStringLiteral("number"), number);
    // Qt writes no offset for a plain local time in ISO format. Converting to a fixed offset first
    // adds it, as in 2024-03-01T10:15:00+03:00, so the text names one exact moment.
    json.insert(QStringLiteral("start"), start.toOffsetFromUtc(start.offsetFromUtc()).toString(Qt::ISODate));
    json.insert(QStringLiteral("start_unix"), test.begin_datetime.toSecsSinceEpoch());
    json.insert(QStringLiteral("duration_s"), qint64(test.duration));
    json.insert(QStringLiteral("end_code"), test.end_code);
    json.insert(QStringLiteral("end_text"), endCodeText(test.end_code));
    json.insert(QStringLiteral("capacity_ah"), numberOrNull(test.summ_capacity));
    json.insert(QStringLiteral("points"), test.points.size());
    return json;
}

QString readAtText(const QDateTime &readAt)
{
    return readAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// A kept copy says whose it is and when it was read, before the list.
int listTests(const TestArchive &archive, bool json, const KeptArchive *kept = nullptr)
{
    // An empty archive is still a success: JSON gets an empty array, and the text form says so in
    // words.
    if (json) {
        QJsonArray tests;
        for (int i = 0; i < archive.tests.size(); ++i)
            tests.append(testJson(archive.tests.at(i), i + 1));
        QJsonObject object{{QStringLiteral("tests"), tests}};
        // Only a kept copy has these two fields, so their presence tells a script that the line
        // was not read. The time is UTC here but local in the text form.
        if (kept) {
            object.insert(QStringLiteral("serial"), kept->serial);
            object.insert(QStringLiteral("read_at"), kept->readAt.toUTC().toString(Qt::ISODateWithMs));
        }
        ConsoleOutput::json(QStringLiteral("archive"), object);
        return ExitDone;
    }
    QString text;
    if (kept)
        text = QStringLiteral("Архив контроллера № %1, прочитан %2.\n").arg(kept->serial, readAtText(kept->readAt));
    // The numbers printed are the ones --test accepts, so the order of the archive must not be
    // changed between the list and the choice.
    for (int i = 0; i < archive.tests.size(); ++i)
        text += QStringLiteral("%1. %2\n").arg(i + 1).arg(testListText(archive.tests.at(i)));
    if (archive.tests.isEmpty())
        text += QStringLiteral("Архив тестов пуст.");
    ConsoleOutput::out(text);
    return ExitDone;
}

// The copy kept on this PC from the last complete read through this port.
JobResult keptArchive(const CommandLine &line, TestArchive *archive, KeptArchive *kept)
{
    *kept = ArchiveStore(line.value(QStringLiteral("history-dir"))).loadForPort(line.port());
    if (!kept->ok)
        return JobResult::failed(ExitLinkFailed, QStringLiteral("Сохранённого архива нет: %1.").arg(kept->error));
    *archive = readTestArchive(kept->document);
    // The raw document travels in the result, which lets --save write a kept copy the same way as
    // a fresh one.
    return JobResult::done(kept->document);
}

// A complete read is kept for the next time, under the controller's serial number; a
// copy that cannot be kept costs a warning, not the result.
void keepArchive(ControllerSession &session, const CommandLine &line, const QByteArray &document)
{
    // The serial number is in the settings, not in the archive, so keeping a copy takes one more
    // read through the same session. If that read fails the document stays unloaded, and an empty
    // serial turns into the warning below.
    const JobResult settings = session.readSettings();
    SettingsDocument read;
    if (settings.ok())
        read.load(settings.document);
    const QString serial = PlantSession::serialOf(read);
    const QString reason = serial.isEmpty() ? QStringLiteral("заводской номер контроллера не прочитан")
                                            : ArchiveStore(line.value(QStringLiteral("history-dir")))
                                                  .save(serial, line.port(), document, QDateTime::currentDateTimeUtc());
    // An empty reason means that the copy was saved. Nothing is returned, so the caller goes on
    // with the archive it already has.
    if (!reason.isEmpty())
        ConsoleOutput::err(QStringLiteral("Архив не сохранён на компьютере: %1.").arg(reason));
}

QString defaultReportName(const TestData &test, const QString &suffix)
{
    // The quoted parts are literal text, giving for example test_2024-03-01_10-15-00.csv in local
    // time. The time uses hyphens because colons are not allowed in file names on some systems.
    return test.begin_datetime.toLocalTime().toString(QStringLiteral("'test_'yyyy-MM-dd_HH-mm-ss'.'")) + suffix;
}

// The table dialog's two files, the same bytes as its «Сохранить» and «Сохранить CSV».
int writeReports(const CommandLine &line, const TestData &test, int number)
{
    // Naming one file asks for that file alone: with only --html the CSV name stays empty and is
    // skipped. With neither option both files get default names in the current directory.
    const bool named = line.isSet(QStringLiteral("html")) || line.isSet(QStringLiteral("csv"));
    QString htmlName = line.value(QStringLiteral("html"));
    QString csvName = line.value(QStringLiteral("csv"));
    if (!named) {
        htmlName = defaultReportName(test, QStringLiteral("html"));
        csvName = defaultReportName(test, QStringLiteral("csv"));
    }
    QJsonObject written = testJson(test, number);
    QStringList failures;
    QStringList done;
    // A failure is collected rather than returned, so the second file is still tried when the
    // first cannot be written. The file's name enters the JSON only after a successful write.
    const auto write = [&](const QString &fileName, const QByteArray &bytes, const QString &key) {
        if (fileName.isEmpty())
            return;
        const QString reason = writeWholeFile(fileName, bytes);
        if (!reason.isEmpty())
            failures.append(reason);
        else {
            written.insert(key, fileName);
            done.append(QStringLiteral("Записан файл %1").arg(fileName));
        }
    };
    write(htmlName, buildTestReportHtml(test).toUtf8(), QStringLiteral("html_file"));
    write(csvName, buildTestCsv(test), QStringLiteral("csv_file"));
    // One failed file fails the command, even if the other was written. Only the reasons are
    // reported then, without the list of written files.
    if (!failures.isEmpty()) {
        ConsoleOutput::err(failures.join(QLatin1Char('\n')));
        return ExitLinkFailed;
    }
    if (line.json())
        ConsoleOutput::json(QStringLiteral("archive-test"), written);
    else
        ConsoleOutput::out(done.join(QLatin1Char('\n')));
    return ExitDone;
}

} // namespace

int runArchiveCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("archive --port ПОРТ [--cached] [--test N | --at ВРЕМЯ] [--html ФАЙЛ] [--csv ФАЙЛ] "
                                    "[--save ФАЙЛ] [--json]"),
                     QStringLiteral("Архив тестов контроллера. Без --test и --at выводит список тестов.\n"
                                    "С --test или --at записывает таблицу теста: отчёт HTML и файл CSV,\n"
                                    "как кнопки «Сохранить» и «Сохранить CSV» окна таблицы.\n"
                                    "Прочитанный архив сохраняется на компьютере; --cached берёт его оттуда, не читая линию."));
    line.addPortOption();
    line.addOption(QCommandLineOption(QStringLiteral("cached"),
                                      QStringLiteral("архив, сохранённый при последнем чтении через этот порт, без обмена с контроллером")));
    line.addOption(QCommandLineOption(QStringLiteral("history-dir"),
                                      QStringLiteral("папка истории (по умолчанию $XDG_DATA_HOME/zarion/history)"),
                                      QStringLiteral("ПАПКА")));
    line.addOption(QCommandLineOption(QStringLiteral("test"), QStringLiteral("номер теста в списке, начиная с 1"),
                                      QStringLiteral("N")));
    line.addOption(QCommandLineOption(QStringLiteral("at"),
                                      QStringLiteral("время начала теста: \"2024-03-01 10:15:00\" (время компьютера)"),
                                      QStringLiteral("ВРЕМЯ")));
    line.addOption(QCommandLineOption(QStringLiteral("html"),
                                      QStringLiteral("куда записать отчёт HTML (по умолчанию test_ДАТА_ВРЕМЯ.html)"),
                                      QStringLiteral("ФАЙЛ")));
    line.addOption(QCommandLineOption(QStringLiteral("csv"),
                                      QStringLiteral("куда записать таблицу CSV (по умолчанию test_ДАТА_ВРЕМЯ.csv)"),
                                      QStringLiteral("ФАЙЛ")));
    line.addOption(QCommandLineOption(QStringLiteral("save"),
                                      QStringLiteral("записать документ архива, как он получен от контроллера"),
                                      QStringLiteral("ФАЙЛ")));
    line.addJsonOption();
    if (!line.parse(arguments, 0, 0))
        return line.exitCode();
    const bool byNumber = line.isSet(QStringLiteral("test"));
    const bool byStart = line.isSet(QStringLiteral("at"));
    if (byNumber && byStart)
        return line.wrongUsage(QStringLiteral("Параметры --test и --at исключают друг друга."));
    // Without a chosen test there is no table to write, so these names would otherwise be silently
    // ignored.
    if ((line.isSet(QStringLiteral("html")) || line.isSet(QStringLiteral("csv"))) && !byNumber && !byStart)
        return line.wrongUsage(QStringLiteral("Параметры --html и --csv требуют --test или --at."));
    // Without --at the text is empty and the result goes unused, since its validity is tested only
    // when the option was given.
    const QDateTime start = TestChoice::parseStart(line.value(QStringLiteral("at")));
    if (byStart && !start.isValid())
        return line.wrongUsage(QStringLiteral("Время начала теста не разобрано: %1.").arg(line.value(QStringLiteral("at"))));

    // Placed after the argument checks and before the session exists, so a stop here still reports
    // wrong usage but never touches the port.
    if (line.stopsBeforeWork())
        return ExitDone;
    ControllerSession session;
    // Progress is drawn on stderr, so it stays out of a redirected list or JSON. When stderr is
    // not a terminal, nothing is drawn.
    ArchiveReadLine readLine(::isatty(STDERR_FILENO) != 0);
    QObject::connect(&session, &ControllerSession::sigArchiveProgress, &session,
                     [&readLine](qint64 received, qint64 total) { readLine.show(received, total); });
    QObject::connect(&session, &ControllerSession::sigArchiveReadEnded, &session, [&readLine] { readLine.finish(); });
    TestArchive archive;
    KeptArchive kept;
    const bool cached = line.isSet(QStringLiteral("cached"));
    // With --cached the port serves only to find the copy, and usePort() is not called. Otherwise
    // success here only means that the reading below may start.
    JobResult result = cached ? keptArchive(line, &archive, &kept) : session.usePort(line.port());
    if (result.ok() && !cached) {
        result = ControllerJobs::fetchArchive(session, &archive);
        // Wipes the progress text on success and failure alike, before a message can land on the
        // same line. A repeated call is harmless to the screen, because only a drawn line is
        // wiped.
        readLine.finish();
        if (result.ok())
            keepArchive(session, line, result.document);
    }
    // One exit for a missing copy, a port that could not be used and a failed read; each brings
    // its own text and code.
    if (!result.ok()) {
        ConsoleOutput::err(result.errorText);
        return result.exitCode;
    }
    // Writes the document's bytes as received, not a rebuilt form. With --test or --at the command
    // goes on to the reports afterwards; alone, --save replaces the list.
    if (line.isSet(QStringLiteral("save"))) {
        const QString reason = writeWholeFile(line.value(QStringLiteral("save")), result.document);
        if (!reason.isEmpty()) {
            ConsoleOutput::err(reason);
            return ExitLinkFailed;
        }
        if (!byNumber && !byStart) {
            if (line.json())
                ConsoleOutput::json(QStringLiteral("archive-file"), QJsonObject{{QStringLiteral("archive_file"), line.value(QStringLiteral("save"))}});
            else
                ConsoleOutput::out(QStringLiteral("Записан файл %1").arg(line.value(QStringLiteral("save"))));
            return ExitDone;
        }
    }
    if (!byNumber && !byStart)
        return listTests(archive, line.json(), cached ? &kept : nullptr);
    // Both choices give a position counted from 0, negative when no test fits. The number typed as
    // 3 is thus position 2, and adding 1 at the end restores the number shown in the list.
    const int index = byNumber ? TestChoice::byNumber(archive.tests, line.value(QStringLiteral("test")))
                               : TestChoice::byStart(archive.tests, start);
    if (index < 0) {
        ConsoleOutput::err(byNumber ? QStringLiteral("В архиве нет теста с номером %1.").arg(line.value(QStringLiteral("test")))
                                    : QStringLiteral("В архиве нет теста, начатого %1.").arg(line.value(QStringLiteral("at"))));
        // A test that is not there counts as a wrong argument, so scripts can tell it from a
        // failed read.
        return ExitWrongUsage;
    }
    return writeReports(line, archive.tests.at(index), index + 1);
}
