/*
 * Reads, writes and shows a controller's settings document from the command line.
 * runSettingsCommand() judges the arguments first, then takes the port through a ControllerSession
 * and hands it to one action; show with --file is answered earlier, from the file alone. A
 * SettingsDocument is what passes between the steps: filled by fetchSettings() or loadFile(), then
 * saved, sent or printed. Failures travel as a JobResult, whose text fail() prints and whose code
 * ends the command; a failed write goes to SettingsReadBack instead, which reads the controller
 * again.
 */
#include "ctl/settingscommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/settingsreadback.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "ctl/filewriter.h"
#include "ctl/settingscheck.h"
#include "documents/localfile.h"
#include "documents/settingsdocument.h"
#include "documents/settingsparamtitles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

// Parameters that belong to the device rather than to its configuration; putSettings() copies them
// from the controller over the file's values unless told not to.
constexpr quint8 kIdentity[] = {SettingsParamId::VirmaSerialNum, SettingsParamId::VirmaName};

JobResult fetchSettings(ControllerSession &session, SettingsDocument *document)
{
    return ControllerJobs::fetchSettings(session, document);
}

// A settings file as the form loads one: read whole, XML, every parameter found.
JobResult loadFile(const QString &fileName, SettingsDocument *document)
{
    // An unreadable file, broken XML and a missing parameter share ExitWrongUsage, since the cause
    // lies in what the operator passed and not in the link.
    QByteArray bytes;
    QString reason;
    if (!LocalFile::read(fileName, LocalFile::kLargestSettings, &bytes, &reason))
        return JobResult::failed(ExitWrongUsage, QStringLiteral("Не удалось открыть файл ") + fileName
                                                     + QStringLiteral(":\n") + reason);
    switch (document->load(bytes)) {
    case SettingsDocument::LoadResult::Loaded:
        return JobResult::done();
    case SettingsDocument::LoadResult::NotXml:
        return JobResult::failed(ExitWrongUsage,
                                 parseErrorText(QStringLiteral("Ошибка разбора файла настроек ") + fileName + QLatin1Char('.'),
                                                document->parseError()));
    case SettingsDocument::LoadResult::MissingKey:
        return JobResult::failed(ExitWrongUsage, settingsMissingKeyText(document->missingKey()));
    }
    return JobResult::done();
}

// The document as the form's «Сохранить в файл...» writes it: without the closing zero.
QByteArray fileBytes(const SettingsDocument &document)
{
    QByteArray bytes = document.toBytes();
    // chop() drops the last byte whatever it is, so this relies on toBytes() ending with the zero.
    // putSettings() sends toBytes() unshortened.
    bytes.chop(1);
    return bytes;
}

// Returns the code as well as printing the text, so that a caller can leave with a single return.
int fail(const JobResult &result)
{
    ConsoleOutput::err(result.errorText);
    return result.exitCode;
}

// The file is written only after the whole document has been fetched, so a failed read leaves an
// existing file of that name as it was.
int getSettings(ControllerSession &session, const QString &fileName, bool json)
{
    SettingsDocument document;
    const JobResult result = fetchSettings(session, &document);
    if (!result.ok())
        return fail(result);
    const QString reason = writeWholeFile(fileName, fileBytes(document));
    if (!reason.isEmpty())
        return fail(JobResult::failed(ExitLinkFailed, reason));
    if (json)
        ConsoleOutput::json(QStringLiteral("settings-file"), QJsonObject{{QStringLiteral("settings_file"), fileName}});
    else
        ConsoleOutput::out(QStringLiteral("Настройки сохранены в файл ") + fileName + QLatin1Char('.'));
    return ExitDone;
}

// The order matters: load, check the limits, put the controller's identity in, write. The write
// comes last, so a failure in an earlier step leaves the controller's settings unchanged.
int putSettings(ControllerSession &session, const QString &fileName, bool keepIdentity, bool json)
{
    SettingsDocument document;
    JobResult result = loadFile(fileName, &document);
    if (!result.ok())
        return fail(result);
    // Checked before the first exchange in this function, so a file with a value out of limits
    // costs no traffic and is refused whole, not written in part.
    const QString problem = SettingsCheck::firstProblem(document);
    if (!problem.isEmpty())
        return fail(JobResult::failed(ExitWrongUsage, QStringLiteral("Настройки не записаны. ") + problem));
    // Stays empty with --keep-identity=no, because the controller is then not read before the
    // write; report() receives it empty in that case.
    QVector<QString> before;
    if (keepIdentity) {
        // A file from another controller must not rename this one.
        SettingsDocument controller;
        result = fetchSettings(session, &controller);
        if (!result.ok())
            return fail(result);
        // Taken from the controller's document before the write: after a failed write this is the
        // reference that tells a changed parameter from an unchanged one.
        before = SettingsWriteCheck::valuesOf(controller);
        for (const quint8 id : kIdentity)
            document.setValue(id, controller.value(id));
    }
    // A failed write does not prove that nothing was stored, so the result is not passed to
    // fail(). report() reads the settings back and may still end with ExitDone when they turn out
    // to be in place.
    result = session.writeSettings(document.toBytes());
    if (!result.ok())
        return SettingsReadBack::report(session, before, document, result);
    if (json)
        ConsoleOutput::json(QStringLiteral("settings-file"), QJsonObject{{QStringLiteral("settings_file"), fileName},
                                        {QStringLiteral("identity_kept"), keepIdentity},
                                        {QStringLiteral("written"), true}});
    else
        ConsoleOutput::out(QStringLiteral("Настройки успешко записаны."));
    return ExitDone;
}

// A number the controller wrote as text, for scripts: null when the text is not one.
QJsonValue numberOrNull(const QString &text)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? QJsonValue(number) : QJsonValue(QJsonValue::Null);
}

// The value is given twice: "value" is typed for calculation and may be null, "text" is the string
// from the document, so trailing zeros or a malformed number stay visible to a script.
QJsonObject parameterJson(const SettingsDocument &document, const SettingsParamEntry &entry)
{
    const QDomElement signal = document.element(entry.id);
    const bool number = settingsFieldType(signal) == SettingsFieldType::Number;
    const QString value = document.value(entry.id);
    QJsonObject json{{QStringLiteral("id"), entry.id},
                     {QStringLiteral("key"), QString::fromLatin1(entry.key)},
                     {QStringLiteral("title"), settingsParamTitle(entry.id)},
                     {QStringLiteral("value"), number ? numberOrNull(value) : QJsonValue(value)},
                     {QStringLiteral("text"), value}};
    // The limits are attributes of the signal in this document, not constants of the program, so
    // they can differ between controllers. A limit that is absent or no number becomes null, and
    // the key stays.
    if (number) {
        json.insert(QStringLiteral("minimum"), numberOrNull(signal.attribute(QStringLiteral("min"))));
        json.insert(QStringLiteral("maximum"), numberOrNull(signal.attribute(QStringLiteral("max"))));
        json.insert(QStringLiteral("unit"), settingsMeasure(signal));
    } else if (settingsFieldType(signal) == SettingsFieldType::Text && settingsLenMax(signal) > 0) {
        // Present only when the signal declares a positive length; a script must take a missing
        // key as no declared limit, not as zero.
        json.insert(QStringLiteral("max_length"), settingsLenMax(signal));
    }
    return json;
}

// The line for people, with the limits exactly as the controller wrote them.
QString parameterLine(const SettingsDocument &document, const SettingsParamEntry &entry)
{
    const QDomElement signal = document.element(entry.id);
    QString title = settingsParamTitle(entry.id);
    // Some titles may end with ", " to be followed by a unit. Here the unit comes after the value,
    // so the two characters are cut: "X, " with the value 5 prints as "X: 5".
    if (title.endsWith(QStringLiteral(", ")))
        title.chop(2);
    // Both arguments go into one arg() call, which replaces the markers in a single pass. With
    // chained calls a "%2" inside the title would be taken for the place of the value.
    QString text = QStringLiteral("%1: %2").arg(title, document.value(entry.id));
    if (settingsFieldType(signal) == SettingsFieldType::Number) {
        const QString unit = settingsMeasure(signal);
        if (!unit.isEmpty())
            text += QLatin1Char(' ') + unit;
        text += QStringLiteral(" (минимум: %1, максимум: %2)")
                    .arg(signal.attribute(QStringLiteral("min")), signal.attribute(QStringLiteral("max")));
    } else if (settingsFieldType(signal) == SettingsFieldType::Text && settingsLenMax(signal) > 0) {
        text += QStringLiteral(" (не длиннее %1 знаков)").arg(settingsLenMax(signal));
    }
    return text;
}

// Both forms are built in one pass over the same entries, so the JSON array and the printed lines
// have the same parameters in the same order.
int showSettings(const SettingsDocument &document, bool json)
{
    QJsonArray parameters;
    QStringList lines;
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        parameters.append(parameterJson(document, entry));
        lines.append(parameterLine(document, entry));
    }
    if (json)
        ConsoleOutput::json(QStringLiteral("settings"), QJsonObject{{QStringLiteral("parameters"), parameters}});
    else
        ConsoleOutput::out(lines.join(QLatin1Char('\n')));
    return ExitDone;
}

} // namespace

// Usage errors are found before the port or a file is touched. The order of the checks also
// decides which message the operator sees when several things are wrong.
int runSettingsCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("settings get|put ФАЙЛ --port ПОРТ | settings show (--port ПОРТ | --file ФАЙЛ) [--json]"),
                     QStringLiteral("Настройки контроллера.\n"
                                    "  get ФАЙЛ  сохранить документ настроек контроллера в файл\n"
                                    "  put ФАЙЛ  записать настройки из файла в контроллер, как кнопка «Записать»:\n"
                                    "            только документ, загруженный целиком, со значениями в его пределах;\n"
                                    "            серийный номер и название остаются контроллера, если не\n"
                                    "            указано --keep-identity=no\n"
                                    "  show      двадцать параметров формы настроек с их пределами"));
    line.addPositional(QStringLiteral("ДЕЙСТВИЕ"), QStringLiteral("get, put или show"));
    line.addPositional(QStringLiteral("ФАЙЛ"), QStringLiteral("файл настроек для get и put"));
    // Optional at parsing because show --file works without a controller; the actions that need
    // the port are held to it further down.
    line.addPortOption(CommandLine::PortNeed::Optional);
    line.addOption(QCommandLineOption(QStringLiteral("file"),
                                      QStringLiteral("для show: взять параметры из файла настроек, а не из контроллера"),
                                      QStringLiteral("ФАЙЛ")));
    line.addOption(QCommandLineOption(QStringLiteral("keep-identity"),
                                      QStringLiteral("для put: yes (по умолчанию) оставить серийный номер и название\n"
                                                     "контроллера; no записать их из файла"),
                                      QStringLiteral("yes|no")));
    line.addJsonOption();
    if (!line.parse(arguments, 1, 2))
        return line.exitCode();
    const QString action = line.positional().first();
    // value(1) gives an empty string when there is no second word, where an index would be out of
    // range.
    const QString fileName = line.positional().value(1);
    const QString port = line.value(QStringLiteral("port"));
    const bool fromFile = line.isSet(QStringLiteral("file"));
    if (action != QLatin1String("get") && action != QLatin1String("put") && action != QLatin1String("show"))
        return line.wrongUsage(QStringLiteral("Неизвестное действие: %1.").arg(action));
    // The two conditions differ: show takes no file name, so a second word is surplus even if
    // empty, while get and put need one that is not empty. "show a.xml" is refused as a surplus
    // parameter, "get" alone as lacking the file.
    if (action == QLatin1String("show") ? line.positional().size() != 1 : fileName.isEmpty())
        return line.wrongUsage(action == QLatin1String("show") ? QStringLiteral("Лишний параметр: %1.").arg(fileName)
                                                                : QStringLiteral("Не хватает параметра: ФАЙЛ."));
    const QString keep = line.isSet(QStringLiteral("keep-identity")) ? line.value(QStringLiteral("keep-identity"))
                                                                     : QStringLiteral("yes");
    if (keep != QLatin1String("yes") && keep != QLatin1String("no"))
        return line.wrongUsage(QStringLiteral("Параметр --keep-identity принимает yes или no."));
    // Handled before the port is demanded and before a session exists, so a saved file can be
    // viewed on a computer with no controller attached.
    if (action == QLatin1String("show") && fromFile) {
        if (!port.isEmpty())
            return line.wrongUsage(QStringLiteral("Параметры --port и --file исключают друг друга."));
        if (line.stopsBeforeWork())
            return ExitDone;
        SettingsDocument document;
        const JobResult loaded = loadFile(line.value(QStringLiteral("file")), &document);
        return loaded.ok() ? showSettings(document, line.json()) : fail(loaded);
    }
    // Reached by get, put and show without --file; each of them talks to the controller.
    if (port.isEmpty())
        return line.wrongUsage(QStringLiteral("Не указан порт контроллера: --port ПОРТ."));
    if (line.stopsBeforeWork())
        return ExitDone;
    ControllerSession session;
    // The port has to be taken before any action runs, since the actions use the session without
    // checking it themselves.
    const JobResult taken = session.usePort(port);
    if (!taken.ok())
        return fail(taken);
    if (action == QLatin1String("get"))
        return getSettings(session, fileName, line.json());
    if (action == QLatin1String("put"))
        return putSettings(session, fileName, keep == QLatin1String("yes"), line.json());
    // Only show is left here: get and put have returned, and unknown actions were refused above.
    SettingsDocument document;
    const JobResult fetched = fetchSettings(session, &document);
    return fetched.ok() ? showSettings(document, line.json()) : fail(fetched);
}
