/*
 * Runs the test and equalizing-charge commands through one shared routine, each with its own table
 * of actions. The table supplies the words for the usage text, the command code to send and the
 * sentences to print. The routine parses the arguments, finds the action, insists on --yes, and
 * only then opens a session with the controller and sends the code. Whatever fails first decides
 * the message and the exit code.
 */
#include "ctl/plantcommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllersession.h"
#include "link/commandcode.h"

#include <QJsonObject>

namespace {

// One action of the plant: the word that names it, the command code, what it would
// do (said without --yes) and what it did.
struct PlantAction
{
    // Read as Latin-1 when compared and printed, so it has to stay within plain ASCII.
    const char *word;
    quint8 command;
    // This text and the next hold Cyrillic and are read as UTF-8, unlike the word.
    const char *wouldDo;
    const char *done;
};

// The usage line, the list of actions and the lookup are all built from the table, so a new row
// here is enough to offer another action.
const PlantAction kTestActions[] = {
    {"start", TestStart, "Будет запущен контрольный разряд батареи (тест).", "Контрольный разряд запущен."},
    {"start-after-charge", TestAfterCharge, "Будет запущен контрольный разряд батареи после её заряда.",
     "Контрольный разряд после заряда запущен."},
    {"stop", TestStop, "Идущий тест батареи будет остановлен.", "Тест остановлен."},
};

const PlantAction kEqualizeActions[] = {
    {"start", EqualizingChargeStart, "Будет запущен выравнивающий заряд батареи.", "Выравнивающий заряд запущен."},
    {"stop", EqualizingChargeStop, "Выравнивающий заряд батареи будет остановлен.", "Выравнивающий заряд остановлен."},
};

// The array is taken by reference so that its length N is deduced and no end marker is needed. The
// match is exact, so "Start" is not found. The result points into the constant table and stays
// valid; it is null for an unknown word.
template <std::size_t N>
const PlantAction *findAction(const PlantAction (&actions)[N], const QString &word)
{
    for (const PlantAction &action : actions)
        if (word == QLatin1String(action.word))
            return &action;
    return nullptr;
}

template <std::size_t N>
int runPlantCommand(const QStringList &arguments, const PlantAction (&actions)[N], const QString &name,
                    const QString &summary)
{
    QStringList words;
    for (const PlantAction &action : actions)
        words.append(QString::fromLatin1(action.word));
    // For the test table the words join into "start|start-after-charge|stop".
    CommandLine line(QStringLiteral("%1 %2 --port ПОРТ --yes [--json]").arg(name, words.join(QLatin1Char('|'))),
                     summary + QStringLiteral("\nБез --yes только говорит, что будет сделано, и завершается с кодом 2."));
    line.addPositional(QStringLiteral("ДЕЙСТВИЕ"), words.join(QStringLiteral(", ")));
    line.addPortOption();
    line.addOption(QCommandLineOption(QStringLiteral("yes"), QStringLiteral("действительно отправить команду контроллеру")));
    line.addJsonOption();
    if (!line.parse(arguments, 1, 1))
        return line.exitCode();
    // first() needs a list that is not empty, which is why parse() is given 1 as the least number
    // of words.
    const QString word = line.positional().first();
    const PlantAction *action = findAction(actions, word);
    if (!action)
        return line.wrongUsage(QStringLiteral("Неизвестное действие: %1.").arg(word));
    // Checked after the lookup, so a mistyped action is reported as unknown instead of being asked
    // to confirm. The exit code is not that of success, so a script cannot mistake the explanation
    // for a command sent.
    if (!line.isSet(QStringLiteral("yes"))) {
        ConsoleOutput::err(QString::fromUtf8(action->wouldDo)
                           + QStringLiteral("\nЧтобы отправить команду, добавьте --yes."));
        return ExitWrongUsage;
    }
    // Placed after the argument checks and before the session, so a run that stops here has
    // validated its arguments without opening the port.
    if (line.stopsBeforeWork())
        return ExitDone;
    ControllerSession session;
    JobResult result = session.usePort(line.port());
    // Sent only when the port was opened; otherwise the first failure is kept, and its text and
    // code are what the operator gets.
    if (result.ok())
        result = session.sendPlantCommand(action->command);
    if (!result.ok()) {
        ConsoleOutput::err(result.errorText);
        return result.exitCode;
    }
    // Reached only after the send succeeded, which is why "acknowledged" is a constant true. The
    // command is named as typed, for example "test start".
    if (line.json())
        ConsoleOutput::json(QStringLiteral("command"), QJsonObject{{QStringLiteral("command"), name + QLatin1Char(' ') + word},
                                        {QStringLiteral("command_code"), action->command},
                                        {QStringLiteral("acknowledged"), true}});
    else
        ConsoleOutput::out(QString::fromUtf8(action->done));
    return ExitDone;
}

} // namespace

int runTestCommand(const QStringList &arguments)
{
    return runPlantCommand(arguments, kTestActions, QStringLiteral("test"),
                           QStringLiteral("Контрольный разряд батареи: запуск («ЗАПУСК»), запуск после заряда\n"
                                          "(«ЗАПУСК ПОСЛЕ ЗАРЯДА») или остановка («СТОП»)."));
}

int runEqualizeCommand(const QStringList &arguments)
{
    return runPlantCommand(arguments, kEqualizeActions, QStringLiteral("equalize"),
                           QStringLiteral("Выравнивающий заряд батареи: «Запуск выравнивающего заряда»\n"
                                          "или «Остановить выравнивающий заряд»."));
}
