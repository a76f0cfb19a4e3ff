/*
 * Wraps QCommandLineParser so that the commands share one style of help, error text and exit
 * codes. A command declares its options and positional words first and then calls parse, which
 * either lets it go on or has already printed what the user needs and set the exit code. The
 * declarations are also kept in lists of their own, from which the help and the messages about
 * missing words are built.
 */
#include "ctl/commandline.h"

#include "ctl/consoleoutput.h"

namespace {

const QString kHelpName = QStringLiteral("help");

// One-letter names get a single dash and longer ones two, giving "-h, --help" or "--port ПОРТ".
QString optionNames(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names.append(name.size() == 1 ? QStringLiteral("-") + name : QStringLiteral("--") + name);
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QLatin1Char(' ') + option.valueName();
    return text;
}

} // namespace

CommandLine::CommandLine(const QString &usage, const QString &summary)
    : m_usage(usage), m_summary(summary)
{
    // Without this mode Qt would read -port as the four short options p, o, r and t.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addOption(QCommandLineOption(QStringList{QStringLiteral("h"), kHelpName},
                                 QStringLiteral("показать эту справку и выйти")));
}

// Whether the port is required is only recorded here; checkPositional enforces it.
void CommandLine::addPortOption(PortNeed need)
{
    m_hasPort = true;
    m_portRequired = need == PortNeed::Required;
    addOption(QCommandLineOption(QStringLiteral("port"),
                                 QStringLiteral("порт контроллера: путь устройства (/dev/ttyUSB0), имя порта\n"
                                                "из списка (ttyUSB0), имя имитатора (virma-sim-1234) или\n"
                                                "tcp://УЗЕЛ:ПОРТ сервера последовательных портов в сети"),
                                 QStringLiteral("ПОРТ")));
}

void CommandLine::addJsonOption()
{
    m_hasJson = true;
    addOption(QCommandLineOption(QStringLiteral("json"),
                                 QStringLiteral("вывести один документ JSON для программ")));
}

void CommandLine::addOption(const QCommandLineOption &option)
{
    // QCommandLineParser does not hand its options back, so an option added to it directly would
    // work but be absent from the help.
    m_options.append(option);
    m_parser.addOption(option);
}

void CommandLine::addPositional(const QString &name, const QString &description)
{
    // Order matters: checkPositional finds the name of a missing word by its position in this
    // list.
    m_positional.append(qMakePair(name, description));
}

// False means the command must stop and return exitCode(), which is ExitDone after help. Help is
// tested before the words and the port, so it works without them, but an unknown option beside
// --help is still an error.
bool CommandLine::parse(const QStringList &arguments, int leastPositional, int mostPositional)
{
    if (!m_parser.parse(arguments))
        m_error = parserErrorText();
    else if (m_parser.isSet(kHelpName)) {
        ConsoleOutput::out(helpText());
        m_exitCode = ExitDone;
        return false;
    } else
        m_error = checkPositional(leastPositional, mostPositional);
    if (m_error.isEmpty())
        return true;
    m_exitCode = wrongUsage(m_error);
    return false;
}

ExitCode CommandLine::wrongUsage(const QString &text) const
{
    // The usage text must begin with the command's name, because its first word goes into the help
    // hint.
    const QString command = m_usage.section(QLatin1Char(' '), 0, 0);
    ConsoleOutput::err(text + QStringLiteral("\nСправка: zarionctl %1 --help").arg(command));
    return ExitWrongUsage;
}

QString CommandLine::parserErrorText() const
{
    // The parser's own words are English; the operator reads Russian.
    const QStringList unknown = m_parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString name = unknown.first();
        return QStringLiteral("Неизвестный параметр: %1%2.")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    const QString english = m_parser.errorText();
    // Qt puts the option between apostrophes. In "Missing value after '--port'." they stand at 20
    // and 27, so 27 - 20 - 1 = 6 characters are taken: --port.
    const int open = english.indexOf(QLatin1Char('\''));
    const int close = english.lastIndexOf(QLatin1Char('\''));
    if (open >= 0 && close > open)
        return QStringLiteral("Не указано значение параметра %1.").arg(english.mid(open + 1, close - open - 1));
    return QStringLiteral("Неверная командная строка.");
}

QString CommandLine::checkPositional(int least, int most) const
{
    const QStringList words = m_parser.positionalArguments();
    if (words.size() > most)
        return QStringLiteral("Лишний параметр: %1.").arg(words.value(most));
    // With one word required and none given, index 0 names the first declared word. value()
    // returns an empty name instead of failing if too few were declared.
    if (words.size() < least)
        return QStringLiteral("Не хватает параметра: %1.").arg(m_positional.value(words.size()).first);
    // An empty value counts as a missing port too.
    if (m_portRequired && m_parser.value(QStringLiteral("port")).isEmpty())
        return QStringLiteral("Не указан порт контроллера: --port ПОРТ.");
    return QString();
}

QString CommandLine::helpText() const
{
    QString text = QStringLiteral("Использование: zarionctl ") + m_usage + QLatin1Char('\n') + m_summary + QLatin1Char('\n');
    if (!m_positional.isEmpty()) {
        text += QStringLiteral("\nАргументы:\n");
        // Line breaks inside a description get the same six-space indent as its first line. The
        // copy is needed because replace changes the string it is called on.
        for (const auto &word : m_positional)
            text += QStringLiteral("  %1\n      %2\n").arg(word.first, QString(word.second).replace(QLatin1Char('\n'), QStringLiteral("\n      ")));
    }
    text += QStringLiteral("\nПараметры:\n");
    for (const QCommandLineOption &option : m_options)
        text += QStringLiteral("  %1\n      %2\n").arg(optionNames(option), option.description().replace(QLatin1Char('\n'), QStringLiteral("\n      ")));
    return text;
}
