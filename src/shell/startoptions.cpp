/*
 * Turns the command line into a StartOptions value and supplies the help and version texts.
 * Nothing here prints or exits: parse() leaves the first error as Russian text in errorText and
 * still fills the other fields, and the caller decides what to do with them. asksForHelp and
 * asksForVersion go through the same parse(), so they agree with it on what counts as a request.
 */
#include "shell/startoptions.h"

#include "history/historyoptionset.h"
#include "notify/notifyoptionset.h"
#include "zarionversion.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

const char *const kPortName = "port";
const char *const kPollName = "poll";
const char *const kHelpName = "help";
const char *const kVersionName = "version";

// The program name stays as the first element, because QCommandLineParser::parse skips that
// element; without it the first real option would be lost.
QStringList rawArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

StartOptions StartOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // The value name "path" is what makes this option take a value; the three after it have none
    // and are plain switches. All options, those of the history and the notices included, must be
    // added before parse() or they would count as unknown.
    const QCommandLineOption portOption(QString::fromLatin1(kPortName), QString(), QStringLiteral("path"));
    const QCommandLineOption pollOption(QString::fromLatin1(kPollName));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QString::fromLatin1(kHelpName)});
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QString::fromLatin1(kVersionName)});
    parser.addOptions({portOption, pollOption, helpOption, versionOption});
    const HistoryOptionSet history;
    parser.addOptions(history.options());
    const NotifyOptionSet notify;
    parser.addOptions(notify.options());
    StartOptions options;
    if (!parser.parse(arguments)) {
        // The parser's own words are English; the operator reads Russian.
        const QStringList unknown = parser.unknownOptionNames();
        options.errorText = unknown.isEmpty()
                                ? QStringLiteral("Не указан путь порта после --port.")
                                : QStringLiteral("Неизвестный параметр командной строки: %1.").arg(unknown.first());
    } else if (!parser.positionalArguments().isEmpty()) {
        options.errorText = QStringLiteral("Лишний параметр командной строки: %1.")
                                .arg(parser.positionalArguments().first());
    }
    // Read even after an error, so -h beside an unknown option still sets helpRequested.
    options.port = parser.value(portOption);
    options.poll = parser.isSet(pollOption);
    options.helpRequested = parser.isSet(helpOption);
    options.versionRequested = parser.isSet(versionOption);
    QString historyError;
    // read() stands first in the condition so that it always runs and fills its options; only its
    // error text is dropped when an earlier error is already held.
    if (!history.read(parser, &options.history, &options.onEvent, &historyError) && options.errorText.isEmpty())
        options.errorText = historyError;
    QString notifyError;
    if (!notify.read(parser, &options.notify, &options.warnings, &notifyError) && options.errorText.isEmpty())
        options.errorText = notifyError;
    // Checked last, so that it does not hide the actual cause: "--poll --port" with no path keeps
    // the message about the missing path.
    if (options.errorText.isEmpty() && options.poll && options.port.isEmpty())
        options.errorText = QStringLiteral("Параметр --poll задан без --port: опрос не начат.");
    return options;
}

bool StartOptions::asksForHelp(int argc, char **argv)
{
    return parse(rawArguments(argc, argv)).helpRequested;
}

bool StartOptions::asksForVersion(int argc, char **argv)
{
    // Parses the arguments afresh and keeps nothing, so it can be called before or after
    // asksForHelp.
    return parse(rawArguments(argc, argv)).versionRequested;
}

QString StartOptions::helpText()
{
    // Only the program's own options are described here; the two option sets add their own parts,
    // so an option added to a set is to be described there.
    return QStringLiteral(
        "Использование: zarion-monitor [--port ПОРТ [--poll]]\n"
        "Зарион-Монитор II: наблюдение за контроллером заряда-разряда батареи ВИРМА-В.\n"
        "\n"
        "Параметры:\n"
        "  --port ПОРТ    выбрать порт при запуске, как в окне «Выбор...»: путь устройства\n"
        "                 (/dev/ttyUSB0, /dev/pts/3), имя порта из списка (ttyUSB0),\n"
        "                 имя имитатора (virma-sim-1234) или tcp://УЗЕЛ:ПОРТ\n"
        "                 сервера последовательных портов в сети\n"
        "  --poll         сразу начать опрос выбранного порта\n"
        "  -h, --help     показать эту справку и выйти\n"
        "  -v, --version  показать версию программы и выйти\n")
           + HistoryOptionSet().helpText() + NotifyOptionSet().helpText();
}

QString StartOptions::versionText()
{
    // Ends with a newline, as the help's own part does, so the text can be written to a terminal
    // as it is.
    return QStringLiteral("zarion-monitor %1\n").arg(QStringLiteral(ZARION_VERSION));
}
