/*
 * Finds the subcommand named by the first argument, runs it with the remaining ones and returns
 * its result as the process's exit code. The ctlCommands() table feeds both the lookup and the
 * help text, so an entry there is listed and found without a change here. Help and version
 * requests are answered before the table is searched.
 */
#include "ctl/consoleoutput.h"
#include "ctl/ctlcommand.h"
#include "ctl/exitcode.h"

#include <QCoreApplication>

namespace {

QString generalHelp()
{
    QString text = QStringLiteral(
        "Использование: zarionctl КОМАНДА [параметры]\n"
        "Управление контроллером заряда-разряда батареи ВИРМА-В из командной строки.\n"
        "\nКоманды:\n");
    // Names are padded to 12 columns so the summaries line up; a longer name is not cut, it just
    // pushes its summary right.
    for (const CtlCommand &command : ctlCommands())
        text += QStringLiteral("  %1%2\n").arg(QString::fromUtf8(command.name).leftJustified(12),
                                             QString::fromUtf8(command.summary));
    text += QStringLiteral(
        "\nСправка по команде: zarionctl КОМАНДА --help\n"
        "  -h, --help     показать эту справку и выйти\n"
        "  -v, --version  показать версию и выйти\n"
        "\nКоды завершения: 0 выполнено, 1 ошибка связи или контроллера,\n"
        "2 неверная командная строка, 3 контроллер отказал.\n");
    return text;
}

const CtlCommand *findCommand(const QString &name)
{
    for (const CtlCommand &command : ctlCommands())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

int dispatch(const QStringList &arguments)
{
    // value(1) yields an empty string when there is no argument, so a bare call and an empty first
    // argument end in the same usage error.
    const QString first = arguments.value(1);
    if (first.isEmpty()) {
        ConsoleOutput::err(QStringLiteral("Не указана команда.\nСправка: zarionctl --help"));
        return ExitWrongUsage;
    }
    // Tested ahead of the table, so a command named "help" there would not be reached.
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        ConsoleOutput::out(generalHelp());
        return ExitDone;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-v")) {
        ConsoleOutput::out(QStringLiteral("zarionctl ") + QCoreApplication::applicationVersion());
        return ExitDone;
    }
    const CtlCommand *command = findCommand(first);
    if (!command) {
        ConsoleOutput::err(QStringLiteral("Неизвестная команда: %1.\nСправка: zarionctl --help").arg(first));
        return ExitWrongUsage;
    }
    // The first two words are joined into element 0, so a command sees its own arguments from
    // index 1 as in a usual argv: "zarionctl set a=1" arrives as {"zarionctl set", "a=1"}.
    return command->run(QStringList{QStringLiteral("zarionctl ") + first} + arguments.mid(2));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarionctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZARION_VERSION));
    return dispatch(QCoreApplication::arguments());
}
