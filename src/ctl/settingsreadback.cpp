/*
 * Settles what a failed settings write really did. The settings are fetched once more and compared
 * with the wanted document, and the outcome decides both the output stream and the exit code.
 */
#include "ctl/settingsreadback.h"

#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "documents/settingsdocument.h"

namespace {

// An id outside the parameter list is shown as its number, so a line of the report still names
// something.
QString keyOf(quint8 id)
{
    for (const SettingsParamEntry &entry : settingsParamEntries()) {
        if (entry.id == id)
            return QString::fromLatin1(entry.key);
    }
    return QString::number(id);
}

}  // namespace

int SettingsReadBack::report(ControllerSession &session, const QVector<QString> &before, const SettingsDocument &wanted,
                             const JobResult &failure)
{
    // The write's own error is printed first, so it is not lost when the new read fails or finds
    // the values in place.
    ConsoleOutput::err(failure.errorText);
    SettingsDocument after;
    const JobResult read = ControllerJobs::fetchSettings(session, &after);
    // Null stands for a failed read and is passed on as such, so that the half-filled document is
    // not compared.
    const SettingsDocument *readBack = read.ok() ? &after : nullptr;
    const SettingsWriteCheck::Outcomes outcomes = SettingsWriteCheck::compare(before, wanted, readBack);
    const QStringList parameters = SettingsWriteCheck::lines(outcomes, wanted, readBack, keyOf);
    const bool allWritten = readBack && SettingsWriteCheck::allWritten(outcomes);
    if (!readBack) {
        ConsoleOutput::err(QStringLiteral("Настройки не удалось прочитать снова: записаны ли они, неизвестно.\n")
                           + parameters.join(QLatin1Char('\n')));
        return failure.exitCode;
    }
    if (allWritten) {
        ConsoleOutput::out(QStringLiteral("Ответ на запись не получен, но настройки прочитаны снова: всё записано.\n")
                           + parameters.join(QLatin1Char('\n')));
        return ExitDone;
    }
    ConsoleOutput::err(QStringLiteral("Настройки прочитаны снова после ошибки записи:\n") + parameters.join(QLatin1Char('\n')));
    return failure.exitCode;
}
