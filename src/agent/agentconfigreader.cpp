/*
 * Turns the text of a configuration file into an AgentConfig, line by line, remembering which
 * section is open. Keys are turned back into command-line options and judged by the option
 * parsers, so file and command line share one set of rules. Most values are judged on their own
 * line; what depends on several keys waits until the whole file is read, in finish(). Faults go
 * through fail() or failFile(): read() stops at the first, while check() sets `collecting` and
 * carries on to gather more.
 */
#include "agent/agentconfigreader.h"

#include "agent/agentmetrics.h"

#include "link/networkaddress.h"
#include "notify/notifyoptionset.h"

#include <QCommandLineParser>

#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr int kLongestName = 64;

// Written with dashes, as optionName() leaves a key: poll_interval in the file is looked up as
// poll-interval.
const QStringList &controllerKeys()
{
    static const QStringList keys{QStringLiteral("port"), QStringLiteral("poll-interval"),
                                  QStringLiteral("topic-prefix"), QStringLiteral("labels"),
                                  QStringLiteral("modbus-unit")};
    return keys;
}

// The notification options a controller's section may set for itself.
bool isNotifyOption(const QString &name)
{
    // Asks the option set itself, so a notification option added there is accepted in controller
    // sections with no change here.
    for (const QCommandLineOption &option : NotifyOptionSet().options()) {
        if (option.names().contains(name))
            return true;
    }
    return false;
}

// The mail's options are judged together (the recipients need the server and the
// sender), once the section is read; each alone would refuse the first of them.
bool isMailOption(const QString &name)
{
    static const QStringList mail{QStringLiteral("notify-email"), QStringLiteral("smtp"), QStringLiteral("smtp-user"),
                                  QStringLiteral("smtp-password-file"), QStringLiteral("notify-from"),
                                  QStringLiteral("smtp-cafile")};
    return mail.contains(name);
}

// Options given as "--name value" pairs, by name.
QHash<QString, QString> optionPairs(const QStringList &arguments)
{
    // The names are stored without their leading "--", hence the mid(2).
    QHash<QString, QString> pairs;
    for (int i = 0; i + 1 < arguments.size(); i += 2)
        pairs.insert(arguments.at(i).mid(2), arguments.at(i + 1));
    return pairs;
}

// Keys are the options' names; '_' and '-' are the same character in them.
QString optionName(const QString &key)
{
    // Works on a copy, as replace() changes the string in place. Since keys are remembered by this
    // form, poll_interval and poll-interval in one section count as a repeat.
    return QString(key).replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Runs on a trimmed line, so the carriage return of a Windows line ending is already gone and is
// not refused.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
            return true;
    }
    return false;
}

// Letters and digits of any alphabet pass, not only Latin ones.
bool validControllerName(const QString &name)
{
    if (name.isEmpty() || name.size() > kLongestName || !name.at(0).isLetterOrNumber())
        return false;
    for (const QChar c : name) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

// A flag's value: yes or no, in the usual spellings; -1 for anything else.
int flagValue(const QString &value)
{
    static const QStringList yes{"yes", "true", "on", "1"};
    static const QStringList no{"no", "false", "off", "0"};
    if (yes.contains(value.toLower()))
        return 1;
    // Compared in lower case, so "Yes" and "OFF" are understood too.
    return no.contains(value.toLower()) ? 0 : -1;
}

// Returns the reason for refusing the label, or an empty string when it may be used.
QString labelProblem(const QString &name, const QString &value)
{
    static const QRegularExpression validName(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    // Prometheus keeps names that begin with two underscores for itself.
    if (!validName.match(name).hasMatch() || name.startsWith(QLatin1String("__")))
        return QStringLiteral("имя метки «%1» не годится: латинские буквы, цифры и «_», не с цифры и не с «__»")
            .arg(name);
    // A second label of the same name would make the series invalid on the metrics page.
    if (AgentMetrics::ownLabelNames().contains(name))
        return QStringLiteral("метку «%1» агент ставит сам").arg(name);
    if (value.isEmpty())
        return QStringLiteral("у метки «%1» нет значения").arg(name);
    return QString();
}

}  // namespace

// A reader is good for one text: neither read() nor check() resets the line number, the sections
// seen or the owners of ports and units.
AgentConfigReader::AgentConfigReader(const QString &name) : fileName(name) {}

bool AgentConfigReader::read(const QByteArray &text, AgentConfig *config, QString *error)
{
    errorText = error;
    // The last section has no header after it to close it, so it is closed here, before the whole
    // is judged.
    return readLines(text) && finishController() && finish(config);
}

bool AgentConfigReader::check(const QByteArray &text, AgentConfig *config, QStringList *errors)
{
    QString last;
    // fail() writes through errorText in either mode, so it needs somewhere to point; the faults
    // themselves are taken from `collected`.
    errorText = &last;
    collecting = true;
    readLines(text);
    finishController();
    // Copied first because a successful finish() moves `result` away. With an unknown key, say,
    // finish() may still succeed while a fault is on record, and the list is then taken from this
    // copy.
    const QVector<AgentConfig::Controller> controllers = result.controllers;
    AgentConfig read;
    if (finish(&read) && collected.isEmpty())
        *config = read;
    else
        config->controllers = controllers;
    // In the file's order; a section's missing key is told when the section ends.
    std::stable_sort(collected.begin(), collected.end(), [this](const QString &a, const QString &b) {
        return lineOf(a) < lineOf(b);
    });
    *errors = collected;
    return collected.isEmpty();
}

bool AgentConfigReader::readLines(const QByteArray &text)
{
    QByteArray bytes = text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    // Split before decoding, so that a bad byte is blamed on its own line. A newline byte can't
    // occur inside a longer UTF-8 character.
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray &raw : lines) {
        ++lineNumber;
        // A fresh state for each line: a character cut short at the line's end shows up as
        // remainingChars and does not spill into the next line.
        QTextCodec::ConverterState state;
        const QString line = utf8->toUnicode(raw.constData(), raw.size(), &state);
        const bool read = state.invalidChars == 0 && state.remainingChars == 0
                              ? readLine(line)
                              : fail(lineNumber, QStringLiteral("Строка не в кодировке UTF-8."));
        if (!read && !collecting)
            return false;
    }
    return true;
}

bool AgentConfigReader::readLine(const QString &rawLine)
{
    const QString line = rawLine.trimmed();
    // Comments take whole lines only. A # further on belongs to the value: "key = a # b" gives "a
    // # b".
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
        return true;
    if (hasControlCharacter(line))
        return fail(lineNumber, QStringLiteral("В строке управляющие символы."));
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
        return openSection(line.mid(1, line.size() - 2).trimmed());
    const int equals = line.indexOf(QLatin1Char('='));
    // Covers both a line without "=" and one that begins with it and so has no key.
    if (equals <= 0)
        return fail(lineNumber, QStringLiteral("Строка не понята: нужны [РАЗДЕЛ], КЛЮЧ = ЗНАЧЕНИЕ или комментарий "
                                               "(строка с # или ;)."));
    // Only the first "=" divides, which lets "labels = site=north" through as key "labels" and
    // value "site=north".
    return readKey(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
}

bool AgentConfigReader::openSection(const QString &header)
{
    // The section before this header ends here, and its missing port is noticed now. When
    // collecting, the new section is opened all the same.
    if (!finishController() && !collecting)
        return false;
    // Repeats are looked for within one section only. This must follow finishController(), which
    // still asks these lines whether a port was given.
    keyLines.clear();
    // A refused header's keys are not read into the section before it.
    section = Section::Skipped;
    if (header == QLatin1String("agent")) {
        // Line numbers begin at 1, so 0 means no [agent] yet. The keys of a second one are skipped
        // rather than mixed into the first.
        if (agentLine > 0)
            return fail(lineNumber, QStringLiteral("Раздел [agent] уже был в строке %1.").arg(agentLine));
        agentLine = lineNumber;
        section = Section::Agent;
        return true;
    }
    // Extra spaces between the two words do no harm, but a third word makes the section unknown.
    const QStringList words = header.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() == 2 && words.first() == QLatin1String("controller"))
        return openController(words.at(1));
    return fail(lineNumber, QStringLiteral("Неизвестный раздел [%1]: бывают [agent] и [controller ИМЯ].").arg(header));
}

bool AgentConfigReader::openController(const QString &name)
{
    if (!validControllerName(name))
        return fail(lineNumber, QStringLiteral("Имя контроллера «%1» не годится: от 1 до %2 букв, цифр, «.», «_» и "
                                               "«-», в начале буква или цифра.")
                                    .arg(name)
                                    .arg(kLongestName));
    // The name has to be unique because ports, unit ids and the Modbus table all refer to a
    // controller by it.
    if (controllerLines.contains(name))
        return fail(lineNumber,
                    QStringLiteral("Контроллер «%1» уже описан в строке %2.").arg(name).arg(controllerLines.value(name)));
    // Stays on record even if the section later fails, so finish() can tell a file without
    // controllers from one whose controllers were refused.
    controllerLines.insert(name, lineNumber);
    // Starts from a blank controller, so nothing carries over from the section before.
    controller = AgentConfig::Controller();
    controller.name = name;
    controller.line = lineNumber;
    section = Section::Controller;
    return true;
}

bool AgentConfigReader::readKey(const QString &key, const QString &value)
{
    const QString name = optionName(key);
    // The header was already reported; reporting its keys as well would only repeat that one
    // fault.
    if (section == Section::Skipped)
        return true;
    if (section == Section::None)
        return fail(lineNumber, QStringLiteral("Ключ «%1» вне раздела: перед ним нужен [agent] или [controller ИМЯ].")
                                    .arg(key));
    if (name == QLatin1String("mqtt-password"))
        return fail(lineNumber, QStringLiteral("Пароль в файле настройки не хранится: положите его в отдельный файл, "
                                               "закрытый от других (chmod 600 или 640), и назовите тот файл в "
                                               "mqtt_password_file."));
    if (keyLines.contains(name))
        return fail(lineNumber, QStringLiteral("Ключ «%1» уже задан в строке %2.").arg(key).arg(keyLines.value(name)));
    // Noted before the value is looked at, so a refused value still counts as given.
    // finishController() relies on this for the port.
    keyLines.insert(name, lineNumber);
    if (value.isEmpty())
        return fail(lineNumber, QStringLiteral("У ключа «%1» нет значения.").arg(key));
    return section == Section::Agent ? readAgentKey(name, key, value) : readControllerKey(name, key, value);
}

bool AgentConfigReader::readAgentKey(const QString &name, const QString &key, const QString &value)
{
    // port is refused by treating it as unknown, whatever agentOptionKind() says of it, because
    // each controller section names its own.
    const int kind = name == QLatin1String("port") ? int(AgentOptionUnknown) : agentOptionKind(name);
    if (kind == AgentOptionUnknown)
        return fail(lineNumber, name == QLatin1String("port")
                                    ? QStringLiteral("Порт задаётся в разделе [controller ИМЯ], а не в [agent].")
                                    : QStringLiteral("Неизвестный ключ «%1» в разделе [agent].").arg(key));
    QStringList arguments{QStringLiteral("--") + name};
    if (kind == AgentOptionFlag) {
        const int flag = flagValue(value);
        if (flag < 0)
            return fail(lineNumber, QStringLiteral("%1: нужно yes или no.").arg(key));
        // A "no" adds nothing: the option stays off just as if the key were absent.
        if (flag == 0)
            return true;
    } else {
        arguments << value;
    }
    // Thrown away afterwards. The value is parsed by itself only to blame a fault on this line;
    // the options that count are read together in finish().
    AgentOptions scratch;
    if (!isMailOption(name) && !readByOptionRules(arguments, &scratch))
        return false;
    // With poll_interval = 5 this adds "--poll-interval" and "5".
    agentArguments += arguments;
    return true;
}

bool AgentConfigReader::readControllerKey(const QString &name, const QString &key, const QString &value)
{
    // Asked before the list of controller keys, which does not name the notification keys.
    if (isNotifyOption(name)) {
        AgentOptions scratch;
        if (!isMailOption(name) && !readByOptionRules({QStringLiteral("--") + name, value}, &scratch))
            return false;
        // Only gathered here; readControllerNotify() reads them together with the agent's once the
        // file is complete.
        controller.notifyArguments << QStringLiteral("--") + name << value;
        return true;
    }
    if (!controllerKeys().contains(name))
        return fail(lineNumber, QStringLiteral("Неизвестный ключ «%1» у контроллера: бывают port, poll_interval, "
                                               "topic_prefix, labels, modbus_unit и ключи уведомлений (notify_email, notify_webhook, …).")
                                    .arg(key));
    if (name == QLatin1String("port"))
        return readPort(value);
    if (name == QLatin1String("labels"))
        return readLabels(value);
    if (name == QLatin1String("modbus-unit"))
        return readModbusUnit(value);
    AgentOptions scratch;
    if (!readByOptionRules({QStringLiteral("--") + name, value}, &scratch))
        return false;
    // Just poll-interval and topic-prefix get this far, so the else is the prefix. A new key in
    // controllerKeys() needs its own branch, or it would end up there.
    if (name == QLatin1String("poll-interval"))
        controller.pollIntervalMs = scratch.pollIntervalMs;
    else
        controller.topicPrefix = scratch.topicPrefix;
    return true;
}

bool AgentConfigReader::readPort(const QString &value)
{
    // What ports are compared by. A network address is brought to one spelling in lower case, so
    // the same address written two ways is still found; any other port is compared as written.
    QString lineKey = value;
    if (NetworkAddress::looksLikeNetwork(value)) {
        const NetworkAddress address = NetworkAddress::parse(value);
        if (!address.isValid())
            return fail(lineNumber, QStringLiteral("Порт «%1» не понят: %2").arg(value, address.error()));
        lineKey = address.toString().toLower();
    }
    if (portOwners.contains(lineKey)) {
        const QString other = portOwners.value(lineKey);
        return fail(lineNumber, QStringLiteral("Порт «%1» уже у контроллера «%2» (строка %3): двое на одной линии "
                                               "мешали бы друг другу.")
                                    .arg(value, other)
                                    .arg(controllerLines.value(other)));
    }
    portOwners.insert(lineKey, controller.name);
    // Kept as the operator wrote it; the compared form serves only to find repeats.
    controller.port = value;
    return true;
}

// labels = ИМЯ=ЗНАЧЕНИЕ, ИМЯ=ЗНАЧЕНИЕ ...
bool AgentConfigReader::readLabels(const QString &value)
{
    // Gathered apart and handed over at the end, so a fault halfway leaves the controller without
    // labels instead of with some of them.
    QVector<QPair<QString, QString>> labels;
    // A label's value therefore can't hold a comma, and a comma at the end leaves an empty item
    // that is refused for lacking "=".
    for (const QString &item : value.split(QLatin1Char(','))) {
        // The first "=" divides, so a value may contain more of them: "a=b=c" is label "a" with
        // value "b=c".
        const int equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            return fail(lineNumber, QStringLiteral("Метка «%1» не понята: нужно ИМЯ=ЗНАЧЕНИЕ, через запятую.")
                                        .arg(item.trimmed()));
        const QString name = item.left(equals).trimmed();
        const QString labelValue = item.mid(equals + 1).trimmed();
        QString problem = labelProblem(name, labelValue);
        for (const auto &label : labels) {
            if (label.first == name)
                problem = QStringLiteral("метка «%1» задана дважды").arg(name);
        }
        if (!problem.isEmpty())
            return fail(lineNumber, QStringLiteral("Метки: %1.").arg(problem));
        labels.append({name, labelValue});
    }
    controller.labels = labels;
    return true;
}

// Unit ids 1 to 247, as on a serial Modbus line: 0 is broadcast and 248 to 255 are reserved.
bool AgentConfigReader::readModbusUnit(const QString &value)
{
    bool ok = false;
    const int unit = value.toInt(&ok);
    // toInt() takes only a whole number, so "12a" is refused along with 0 and 248.
    if (!ok || unit < 1 || unit > 247)
        return fail(lineNumber, QStringLiteral("modbus_unit «%1» не годится: нужно число от 1 до 247.").arg(value));
    if (unitOwners.contains(unit)) {
        const QString other = unitOwners.value(unit);
        return fail(lineNumber, QStringLiteral("modbus_unit %1 уже у контроллера «%2» (строка %3).")
                                    .arg(unit)
                                    .arg(other)
                                    .arg(controllerLines.value(other)));
    }
    // Keeps the owner's name; the line shown in a later clash is looked up from it in
    // controllerLines.
    unitOwners.insert(unit, controller.name);
    controller.modbusUnit = unit;
    return true;
}

bool AgentConfigReader::readByOptionRules(const QStringList &arguments, AgentOptions *options)
{
    QString reason;
    if (parseAgentOptionValue(arguments, options, &reason))
        return true;
    return fail(lineNumber, reason);
}

// The one place where a controller joins the result. It is called at each header and once at the
// end of the text, and does nothing unless a controller section is open.
bool AgentConfigReader::finishController()
{
    if (section != Section::Controller)
        return true;
    // Closed before the checks, so a section that fails them is not judged a second time by a
    // later call.
    section = Section::None;
    // A port refused on its own line is not told again as missing.
    if (controller.port.isEmpty() && collecting && keyLines.contains(QStringLiteral("port")))
        return false;
    // Blamed on the section's header, since the current line may already belong to the next
    // section. Without a port the controller is left out of the result.
    if (controller.port.isEmpty())
        return fail(controller.line, QStringLiteral("У контроллера «%1» не задан port.").arg(controller.name));
    result.controllers.append(controller);
    return true;
}

bool AgentConfigReader::finish(AgentConfig *config)
{
    if (result.controllers.isEmpty() && !collecting)
        return failFile(QStringLiteral("нет ни одного раздела [controller ИМЯ]."));
    // Reached only when collecting. If a controller header was accepted but its section failed,
    // that has been reported already, and saying the file has no controllers would mislead.
    if (result.controllers.isEmpty() && controllerLines.isEmpty())
        failFile(QStringLiteral("нет ни одного раздела [controller ИМЯ]."));
    QString reason;
    // Here the [agent] keys are judged as a whole, the mail options among them, which were let
    // through on their own lines.
    if (!parseSharedAgentOptions(agentArguments, &result.agent, &reason)) {
        // Without an [agent] section there is no line to point at, so the fault is told of the
        // file.
        if (agentLine > 0)
            return fail(agentLine, QStringLiteral("[agent]: %1").arg(fileReason(reason)));
        return failFile(fileReason(reason));
    }
    bool notifyRead = true;
    for (AgentConfig::Controller &c : result.controllers) {
        // The call stands on the left of && so that it runs for each controller, even after an
        // earlier one failed; turned round, check() would miss the later faults.
        notifyRead = readControllerNotify(&c) && notifyRead;
        if (!notifyRead && !collecting)
            return false;
    }
    if (!notifyRead)
        return false;
    *config = std::move(result);
    return true;
}

// A section's own notification keys over the agent's: its own recipients with the
// agent's mail server, say. Read together, so that the rules of the whole hold for each.
bool AgentConfigReader::readControllerNotify(AgentConfig::Controller *c)
{
    if (c->notifyArguments.isEmpty())
        return true;
    QHash<QString, QString> pairs;
    const QHash<QString, QString> agentPairs = optionPairs(agentArguments);
    for (auto it = agentPairs.constBegin(); it != agentPairs.constEnd(); ++it) {
        if (isNotifyOption(it.key()))
            pairs.insert(it.key(), it.value());
    }
    const QHash<QString, QString> own = optionPairs(c->notifyArguments);
    // Inserted after the agent's, so the section's value replaces the agent's for the same key.
    // With notify-email in both and smtp only in [agent], the plant has its own recipients and the
    // agent's server.
    for (auto it = own.constBegin(); it != own.constEnd(); ++it)
        pairs.insert(it.key(), it.value());
    // QCommandLineParser takes the first argument for the program's name and does not read it as
    // an option.
    QStringList arguments{QStringLiteral("zarionctl")};
    for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it)
        arguments << QStringLiteral("--") + it.key() << it.value();
    const NotifyOptionSet set;
    QCommandLineParser parser;
    parser.addOptions(set.options());
    NotifyOptions notify;
    QString reason;
    // When parse() itself fails, set.read() is not called and reason stays empty, so the parser's
    // own text is shown instead.
    if (!parser.parse(arguments) || !set.read(parser, &notify, &result.agent.warnings, &reason))
        return fail(c->line, QStringLiteral("[controller %1]: %2").arg(c->name, fileReason(reason.isEmpty() ? parser.errorText() : reason)));
    c->notify = notify;
    return true;
}

// Returns false, so that a caller can report and give up in one statement.
bool AgentConfigReader::fail(int line, const QString &reason)
{
    *errorText = QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(fileReason(reason));
    if (collecting)
        collected.append(*errorText);
    return false;
}

// The line a fault names; faults of the whole file come after every line's.
int AgentConfigReader::lineOf(const QString &fault) const
{
    bool ok = false;
    // Skips the file's name by its length, so colons in a path do no harm. From "a.conf:12: text"
    // it takes "12"; from "a.conf: text" it gets words, toInt() fails, and the fault sorts last.
    const int line = fault.mid(fileName.size() + 1).section(QLatin1Char(':'), 0, 0).toInt(&ok);
    return ok ? line : std::numeric_limits<int>::max();
}

// A fault of the whole file, on no line of its own.
bool AgentConfigReader::failFile(const QString &reason)
{
    *errorText = QStringLiteral("%1: %2").arg(fileName, reason);
    if (collecting)
        collected.append(*errorText);
    return false;
}

// The options' own texts name them as on the command line; the file's reader knows
// them by their keys.
QString AgentConfigReader::fileReason(QString reason) const
{
    // Catches long options inside a text: "--smtp-user" is shown as "smtp_user", the form used in
    // the file.
    static const QRegularExpression option(QStringLiteral("--([a-z][a-z-]*)"));
    QRegularExpressionMatchIterator matches = option.globalMatch(reason);
    // The names are gathered first, because the replacements below change the text they were found
    // in.
    QStringList names;
    while (matches.hasNext())
        names << matches.next().captured(1);
    for (const QString &name : names)
        reason.replace(QStringLiteral("--") + name, QString(name).replace(QLatin1Char('-'), QLatin1Char('_')));
    return reason;
}
