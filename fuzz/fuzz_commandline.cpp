// Arbitrary words as the command line of any zarionctl command (the shell hands them
// over as they are). The command itself judges them and stops before its work, so no
// controller, file or network is ever reached: it must end done (help), with wrong usage,
// or (check) unknown; the agent's options come to a verdict with a reason for a refusal.
// For the clock command the words are also parsed the way it parses its own: --port with
// a value, --json, --zone with a value read as a UTC offset, one or two words; the values
// must be those a plain reading of the words finds (the last one given wins; "--" ends
// the options).
//
// Input: one byte choosing the command (zarionctl's list in its order, modulo its
// length), then the words, each ended by a zero byte.

#include "agent/agentoptions.h"
#include "ctl/commandline.h"
#include "ctl/ctlcommand.h"
#include "ctl/exitcode.h"
#include "ctl/zoneoption.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

QStringList wordsOf(const std::uint8_t *data, std::size_t size, const QString &command)
{
    QStringList words{command};
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    for (const QByteArray &word : bytes.split('\0'))
        words << QString::fromLocal8Bit(word);
    if (size == 0 || data[size - 1] == 0)
        words.removeLast(); // no word after the last zero byte
    return words;
}

struct Reading
{
    bool help = false;
    bool json = false;
    QString port;
    QString zone;
    bool zoneGiven = false;
};

// Option names may be written with one dash or two; a value follows the name after
// "=" or as the next word.
Reading plainReading(const QStringList &words)
{
    Reading reading;
    for (int i = 1; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == QLatin1String("--"))
            break;
        if (!word.startsWith(QLatin1Char('-')) || word == QLatin1String("-"))
            continue;
        QString name = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
        const int equals = name.indexOf(QLatin1Char('='));
        QString value;
        const bool inline_ = equals >= 0;
        if (inline_) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        }
        if (name == QLatin1String("help") || name == QLatin1String("h"))
            reading.help = true;
        else if (name == QLatin1String("json"))
            reading.json = true;
        else if (name == QLatin1String("port") || name == QLatin1String("zone")) {
            if (!inline_ && i + 1 < words.size())
                value = words.at(++i);
            (name == QLatin1String("port") ? reading.port : reading.zone) = value;
            if (name == QLatin1String("zone"))
                reading.zoneGiven = true;
        }
    }
    return reading;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// ±H:MM or ±HH:MM, blanks around it, hours up to 13 east and 12 west, quarter hours.
ZoneOption plainZone(const QString &given)
{
    const QString text = given.trimmed();
    ZoneOption zone;
    const int hourDigits = text.size() - 4;
    if (hourDigits < 1 || hourDigits > 2 || (text.at(0) != QLatin1Char('+') && text.at(0) != QLatin1Char('-'))
        || text.at(1 + hourDigits) != QLatin1Char(':'))
        return zone;
    int hours = 0;
    for (int i = 1; i <= hourDigits; ++i) {
        if (!isDigit(text.at(i)))
            return zone;
        hours = hours * 10 + text.at(i).digitValue();
    }
    const QChar tens = text.at(text.size() - 2);
    const QChar ones = text.at(text.size() - 1);
    if (!isDigit(tens) || !isDigit(ones))
        return zone;
    const int minutes = tens.digitValue() * 10 + ones.digitValue();
    const bool west = text.at(0) == QLatin1Char('-');
    if (hours > (west ? 12 : 13) || (minutes != 0 && minutes != 15 && minutes != 30 && minutes != 45))
        return zone;
    zone.ok = true;
    zone.hours = west ? -hours : hours;
    zone.minutes = west ? -minutes : minutes;
    return zone;
}

// The chosen command run on the words, stopping once they are judged.
void requireVerdict(const CtlCommand &command, const QStringList &words)
{
    if (qstrcmp(command.name, "agent") == 0) {
        AgentOptions options;
        QString error;
        require(parseAgentOptions(words.mid(1), &options, &error) || !error.isEmpty());
        return;
    }
    const int code = command.run(words);
    require(code == ExitDone || code == ExitWrongUsage || (qstrcmp(command.name, "check") == 0 && code == 3));
}

void requireClockReading(const QStringList &words);

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    CommandLine::setStopBeforeWork(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const CtlCommand &command = ctlCommands().at(data[0] % ctlCommands().size());
    const QStringList words = wordsOf(data + 1, size - 1, QStringLiteral("zarionctl %1").arg(QLatin1String(command.name)));
    requireVerdict(command, words);
    if (qstrcmp(command.name, "clock") == 0)
        requireClockReading(words);
    return 0;
}

namespace {

// The clock command's line, built as the command builds it, against the plain reading.
void requireClockReading(const QStringList &words)
{
    CommandLine line(QStringLiteral("clock get|sync|set [ВРЕМЯ] --port ПОРТ [--zone ±ЧЧ:ММ] [--json]"),
                     QStringLiteral("часы контроллера"));
    line.addPortOption();
    line.addJsonOption();
    line.addOption(QCommandLineOption(QStringLiteral("zone"), QStringLiteral("пояс"), QStringLiteral("±ЧЧ:ММ")));
    line.addPositional(QStringLiteral("get|sync|set"), QStringLiteral("что сделать"));
    line.addPositional(QStringLiteral("ВРЕМЯ"), QStringLiteral("время для set"));
    const bool goOn = line.parse(words, 1, 2);
    require(!line.helpText().isEmpty());
    if (!goOn) {
        if (line.exitCode() == ExitDone) {
            require(line.errorText().isEmpty() && line.isSet(QStringLiteral("help")));
            return;
        }
        require(line.exitCode() == ExitWrongUsage && !line.errorText().isEmpty());
        return;
    }
    require(line.errorText().isEmpty());
    const Reading reading = plainReading(words);
    require(!reading.help);
    require(line.positional().size() >= 1 && line.positional().size() <= 2);
    require(!line.port().isEmpty() && line.port() == reading.port);
    require(line.json() == reading.json);
    require(line.isSet(QStringLiteral("zone")) == reading.zoneGiven);
    if (reading.zoneGiven) {
        require(line.value(QStringLiteral("zone")) == reading.zone);
        const ZoneOption zone = ZoneOption::parse(reading.zone);
        const ZoneOption expected = plainZone(reading.zone);
        require(zone.ok == expected.ok);
        require(!zone.ok || (zone.hours == expected.hours && zone.minutes == expected.minutes));
    }
}

} // namespace
