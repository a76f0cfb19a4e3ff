/*
 * Changes named settings by reading the controller's whole settings document, editing it in memory
 * and writing it back in one go. The words are parsed and refused before a session is opened; then
 * the document is fetched, the old values are noted, and applyAll() checks and enters the new
 * ones. A refused value, a dry run or a set of unchanged values ends the command before the write.
 * When the write itself fails, the settings read-back reports the outcome from the old values and
 * the intended document.
 */
#include "ctl/setcommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "ctl/settingsassignment.h"
#include "ctl/settingscheck.h"
#include "ctl/settingsreadback.h"
#include "documents/settingsdocument.h"

#include <QVector>

namespace {

int fail(const JobResult &result)
{
    ConsoleOutput::err(result.errorText);
    return result.exitCode;
}

// The assignments put into the controller's own document, each through its field's
// check, then the whole document through the check «Записать» makes. Nothing is changed
// in the controller unless every value may go; *changed counts the values that differ.
JobResult applyAll(QVector<SettingsAssignment> &assignments, SettingsDocument &document, QStringList *changes, int *changed)
{
    // The assignments are not const because check() may rewrite a value into the form the field
    // stores; the comparison and the entry below must use that form, so check() comes first.
    for (SettingsAssignment &assignment : assignments) {
        const QString problem = assignment.check(document);
        if (!problem.isEmpty())
            return JobResult::failed(ExitWrongUsage, QStringLiteral("Настройки не записаны. ") + problem);
        // Read from the document as already edited, so a name given twice is compared with its
        // first new value. From 54.0, the values 54.5 and then 54.6 print two changes and count as
        // 2.
        const QString held = document.value(assignment.id());
        // An equal value is not entered, so the document keeps the controller's own text for it.
        if (SettingsWriteCheck::sameValue(document, assignment.id(), held, assignment.value())) {
            changes->append(QStringLiteral("%1: %2 (без изменений)").arg(assignment.name(), held));
            continue;
        }
        ++*changed;
        changes->append(QStringLiteral("%1: %2 → %3").arg(assignment.name(), held, assignment.value()));
        document.setValue(assignment.id(), assignment.value());
    }
    // Runs over the whole document, including fields the command did not name and even when no
    // value differs, so a problem elsewhere in the settings also stops the write.
    const QString problem = SettingsCheck::firstProblem(document);
    if (!problem.isEmpty())
        return JobResult::failed(ExitWrongUsage, QStringLiteral("Настройки не записаны. ") + problem);
    return JobResult::done();
}

} // namespace

int runSetCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("set ИМЯ=ЗНАЧЕНИЕ [ИМЯ=ЗНАЧЕНИЕ...] --port ПОРТ [--dry-run] [--keep-identity=no]"),
                     QStringLiteral("Изменить параметры настроек контроллера по их именам в документе настроек\n"
                                    "(floatVoltage=54.5), с теми же проверками, что у кнопки «Записать»: значение\n"
                                    "вне пределов, не с тем шагом, слишком длинный текст или недопустимые знаки не\n"
                                    "записываются, отказ называет правило и допустимые значения. Печатает: имя: было →\n"
                                    "стало. Если все значения уже такие, ничего не записывает. Серийный номер и\n"
                                    "название (virmaSerialNum, virmaName) меняются только с --keep-identity=no."));
    line.addPortOption();
    line.addPositional(QStringLiteral("ИМЯ=ЗНАЧЕНИЕ"), QStringLiteral("параметр настроек и его новое значение"));
    line.addOption(QCommandLineOption(QStringLiteral("dry-run"),
                                      QStringLiteral("прочитать настройки и проверить значения, ничего не записывая")));
    line.addOption(QCommandLineOption(QStringLiteral("keep-identity"),
                                      QStringLiteral("yes (по умолчанию) не менять серийный номер и название\n"
                                                     "контроллера; no разрешить их изменить"),
                                      QStringLiteral("yes|no")));
    if (!line.parse(arguments, 1, 1000))
        return line.exitCode();
    // An option not given counts as yes, so the serial number and the name are protected by
    // default.
    const QString keep = line.isSet(QStringLiteral("keep-identity")) ? line.value(QStringLiteral("keep-identity"))
                                                                     : QStringLiteral("yes");
    if (keep != QLatin1String("yes") && keep != QLatin1String("no"))
        return line.wrongUsage(QStringLiteral("Параметр --keep-identity принимает yes или no."));
    QVector<SettingsAssignment> assignments;
    for (const QString &word : line.positional()) {
        SettingsAssignment assignment;
        QString error;
        if (!SettingsAssignment::parse(word, &assignment, &error))
            return line.wrongUsage(error);
        // Refused by the parameter alone, before the controller is read, so it applies even to a
        // value equal to the one held.
        if (assignment.isIdentity() && keep == QLatin1String("yes"))
            return line.wrongUsage(QStringLiteral("Серийный номер и название контроллера меняются только с --keep-identity=no."));
        assignments.append(assignment);
    }
    // The arguments have all been checked by now and the port has not been opened yet.
    if (line.stopsBeforeWork())
        return ExitDone;
    ControllerSession session;
    SettingsDocument document;
    JobResult result = session.usePort(line.port());
    if (result.ok())
        result = ControllerJobs::fetchSettings(session, &document);
    if (!result.ok())
        return fail(result);
    // Has to be taken before applyAll(), which edits the document in place; afterwards the old
    // values would be gone, and the read-back needs them.
    const QVector<QString> before = SettingsWriteCheck::valuesOf(document);
    QStringList changes;
    int changed = 0;
    result = applyAll(assignments, document, &changes, &changed);
    // A failed check does not enter this branch, so a dry run with a refused value still ends with
    // the error and its exit code. A dry run with acceptable values ends as done.
    if (result.ok() && (changed == 0 || line.isSet(QStringLiteral("dry-run")))) {
        changes.append(changed == 0 ? QStringLiteral("Настройки не изменились: ничего не записано.")
                                    : QStringLiteral("Проверка без записи (--dry-run): ничего не записано."));
        ConsoleOutput::out(changes.join(QLatin1Char('\n')));
        return ExitDone;
    }
    // The bytes are built only from a document that passed the checks. An empty result means it
    // could not be put together and must not be sent.
    const QByteArray bytes = result.ok() ? document.toBytes() : QByteArray();
    if (result.ok() && bytes.isEmpty())
        result = JobResult::failed(ExitLinkFailed, QStringLiteral("Настройки не записаны: документ контроллера не удалось собрать заново."));
    if (!result.ok())
        return fail(result);
    result = session.writeSettings(bytes);
    // The list of changes is not printed here, since after a failed write it may not be true. The
    // read-back gives both the report and the exit code.
    if (!result.ok())
        return SettingsReadBack::report(session, before, document, result);
    ConsoleOutput::out(changes.join(QLatin1Char('\n')));
    return ExitDone;
}
