/*
 * Turns the agent's command-line arguments into an AgentOptions, and gives the list of options as
 * help text. The work runs in three steps: parseArguments registers the options and splits the
 * arguments, readValues judges each value by its own rules, and checkWhole judges the values
 * together and fetches the broker password. The entry points differ in which steps they run and in
 * whether a port is demanded or refused. A step that fails puts its reason in *error and returns
 * false, which stops the steps after it; *options may then be partly filled. Settings that belong
 * to history, notification and NUT are left to option sets of their own, called from the same
 * places.
 */
#include "agent/agentoptions.h"

#include "agent/nut/nutoptionset.h"
#include "history/historyoptionset.h"
#include "notify/notifyoptionset.h"
#include "documents/passwordfile.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace {

// The environment variable that may carry the broker password instead of a file.
const char kPasswordVariable[] = "ZARION_MQTT_PASSWORD";

// The agent's own options, declared once for parsing, for help and for agentOptionKind. A new
// option must also be added to all(), or the parser refuses it as unknown and the help leaves it
// out.
struct OptionSet
{
    QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Порт контроллера: устройство, имя порта или tcp://УЗЕЛ:ПОРТ."), QStringLiteral("PORT")};
    QCommandLineOption mqtt{QStringLiteral("mqtt"), QStringLiteral("Брокер MQTT: mqtt://УЗЕЛ:ПОРТ или mqtts://УЗЕЛ:ПОРТ."), QStringLiteral("URL")};
    QCommandLineOption cafile{QStringLiteral("cafile"), QStringLiteral("Сертификат центра сертификации брокера (для mqtts://)."), QStringLiteral("FILE")};
    QCommandLineOption cert{QStringLiteral("cert"), QStringLiteral("Сертификат клиента (для mqtts://)."), QStringLiteral("FILE")};
    QCommandLineOption key{QStringLiteral("key"), QStringLiteral("Закрытый ключ клиента (для mqtts://)."), QStringLiteral("FILE")};
    QCommandLineOption user{QStringLiteral("mqtt-user"), QStringLiteral("Имя пользователя на брокере."), QStringLiteral("NAME")};
    QCommandLineOption passwordFile{QStringLiteral("mqtt-password-file"), QStringLiteral("Файл с паролем пользователя (иначе переменная окружения ZARION_MQTT_PASSWORD)."), QStringLiteral("FILE")};
    QCommandLineOption prefix{QStringLiteral("topic-prefix"), QStringLiteral("Начало тем MQTT (по умолчанию zarion)."), QStringLiteral("PREFIX")};
    // Declared with a value name, so the parser insists on a value; withDiscoveryPrefix supplies
    // one when the option stands bare.
    QCommandLineOption haDiscovery{QStringLiteral("ha-discovery"), QStringLiteral("Объявлять контроллеры в Home Assistant (MQTT discovery) под этим началом тем (по умолчанию homeassistant)."), QStringLiteral("PREFIX")};
    QCommandLineOption metrics{QStringLiteral("metrics"), QStringLiteral("Адрес метрик Prometheus, по умолчанию 127.0.0.1:9105."), QStringLiteral("ADDR")};
    QCommandLineOption modbus{QStringLiteral("modbus"), QStringLiteral("Сервер Modbus TCP только для чтения на [АДРЕС:]ПОРТ (адрес по умолчанию 127.0.0.1), например 127.0.0.1:5020."), QStringLiteral("ADDR")};
    QCommandLineOption stateDir{QStringLiteral("state-directory"), QStringLiteral("Каталог для файлов агента (данные с ошибкой, записи истории, не записанные при остановке); по умолчанию STATE_DIRECTORY службы, иначе рабочий каталог."), QStringLiteral("DIR")};
    // Its lower bound, 0.1 s, is set where readValues calls readSeconds, not here; the upper bound
    // of 3600 s is shared by the options read that way.
    QCommandLineOption interval{QStringLiteral("state-interval"), QStringLiteral("Не чаще чем раз в столько секунд отправлять состояние (по умолчанию 5)."), QStringLiteral("SECONDS")};
    QCommandLineOption snmpAgentx{QStringLiteral("snmp-agentx"), QStringLiteral("Сокет AgentX системного snmpd (обычно /var/agentx/master): агент отдаёт через него контроллеры по SNMP."), QStringLiteral("SOCKET")};
    QCommandLineOption snmpHeartbeat{QStringLiteral("snmp-heartbeat"), QStringLiteral("Раз в столько секунд посылать ловушку SNMP «агент жив», от 1 до 3600 (по умолчанию 60)."), QStringLiteral("SECONDS")};
    QCommandLineOption poll{QStringLiteral("poll-interval"), QStringLiteral("Раз в столько секунд читать состояние контроллера, от 0.3 до 3600 (по умолчанию 5)."), QStringLiteral("SECONDS")};
    // Not for the operator: the tests' way to shorten every pause before a retry at once.
    QCommandLineOption retryPause = hidden(QCommandLineOption{QStringLiteral("retry-pause"), QStringLiteral("Пауза перед каждой новой попыткой, с."), QStringLiteral("SECONDS")});

    // Takes the option by value, sets the flag on that copy and returns it, so that a member
    // initializer can use the result directly.
    static QCommandLineOption hidden(QCommandLineOption option)
    {
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        return option;
    }

    // The order here is the order of the help text. retryPause is left out on purpose of this list
    // and is registered separately by parseArguments, so neither agentHelpText nor agentOptionKind
    // knows it.
    QList<QCommandLineOption> all() const
    {
        return {port, mqtt, cafile, cert, key, user, passwordFile, prefix, haDiscovery, metrics, modbus, interval, poll, stateDir,
                snmpAgentx, snmpHeartbeat};
    }
};

// A number of seconds within bounds, as milliseconds; the text names the option.
bool readSeconds(const QCommandLineParser &parser, const QCommandLineOption &option, double lowest, int *ms,
                 QString *error)
{
    // An option that was not given leaves *ms as the caller had it, so the default in AgentOptions
    // stands.
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const double seconds = parser.value(option).toDouble(&ok);
    if (!ok || !(seconds >= lowest && seconds <= 3600)) {
        *error = QStringLiteral("--%1: от %2 до 3600 секунд.").arg(option.names().first()).arg(lowest);
        return false;
    }
    *ms = int(seconds * 1000 + 0.5);
    return true;
}

bool parseMqttUrl(const QString &text, AgentOptions *options, QString *error)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // Credentials inside the URL are refused, since the user and the password have options of
    // their own. A path is refused as well, except a lone "/", because topics are set by
    // --topic-prefix.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "mqtt" && scheme != "mqtts")
        || !url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != "/")) {
        *error = QStringLiteral("Адрес брокера «%1» не понят: нужен mqtt://УЗЕЛ:ПОРТ или mqtts://УЗЕЛ:ПОРТ.").arg(text);
        return false;
    }
    options->mqttEnabled = true;
    options->mqttTls = scheme == "mqtts";
    options->mqttHost = url.host();
    options->mqttPort = quint16(url.port(options->mqttTls ? 8883 : 1883));
    return true;
}

// [ADDRESS:]PORT of a server of the agent; loopback when no address is given.
bool parseListenAddress(const QString &text, QString *host, quint16 *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    QString address = colon < 0 ? QStringLiteral("127.0.0.1") : text.left(colon);
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    bool portOk = false;
    const uint number = text.mid(colon + 1).toUInt(&portOk);
    // QHostAddress parses literal addresses and looks up no names, so "localhost:9105" is refused.
    // The range is checked on the wider type, before the cast to quint16 could wrap 65536 to 0.
    // The outputs are written only after this check, so a refusal leaves the caller's host and
    // port alone.
    if (!portOk || number > 65535 || QHostAddress(address).isNull())
        return false;
    *host = address;
    *port = quint16(number);
    return true;
}

bool parseMetricsAddress(const QString &text, AgentOptions *options, QString *error)
{
    if (!parseListenAddress(text, &options->metricsHost, &options->metricsPort)) {
        *error = QStringLiteral("Адрес метрик «%1» не понят: нужен АДРЕС:ПОРТ, например 127.0.0.1:9105.").arg(text);
        return false;
    }
    // Set only once the address is understood, so a refused one does not switch the server on.
    options->metricsEnabled = true;
    return true;
}

bool parseModbusAddress(const QString &text, AgentOptions *options, QString *error)
{
    if (!parseListenAddress(text, &options->modbusHost, &options->modbusPort)) {
        *error = QStringLiteral("Адрес сервера Modbus «%1» не понят (--modbus): нужен АДРЕС:ПОРТ, например 127.0.0.1:502.").arg(text);
        return false;
    }
    options->modbusEnabled = true;
    return true;
}

bool readPassword(const QString &path, AgentOptions *options, QString *error)
{
    // An empty path means that no password file was named, and the environment variable is used
    // instead.
    if (path.isEmpty()) {
        options->mqttPassword = qEnvironmentVariable(kPasswordVariable);
        // Read once: the environment of a running process stays readable in /proc for its life.
        qunsetenv(kPasswordVariable);
        return true;
    }
    // A named file wins over the variable, which is removed unread, so that processes started
    // later do not inherit it.
    qunsetenv(kPasswordVariable);
    return PasswordFile::read(path, &options->mqttPassword, &options->warnings, error);
}

// systemd hands the service its StateDirectory= here, several separated by colons.
QString serviceStateDirectory()
{
    // Takes the first of several: "/var/lib/a:/var/lib/b" gives "/var/lib/a". When the variable is
    // unset the result is empty, and readValues then falls back to the working directory for the
    // spill folder.
    return qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
}

// Relies on mqttTls as parseMqttUrl set it, so it can run only after readValues.
bool checkTlsFiles(const AgentOptions &options, QString *error)
{
    if (!options.mqttTls && !(options.caFile.isEmpty() && options.certFile.isEmpty() && options.keyFile.isEmpty())) {
        *error = QStringLiteral("--cafile, --cert и --key нужны только для mqtts://.");
        return false;
    }
    if (options.mqttTls && options.caFile.isEmpty()) {
        *error = QStringLiteral("Для mqtts:// нужен --cafile: брокер без проверки не принимается.");
        return false;
    }
    // The two isEmpty() results differ exactly when one of the pair is given without the other;
    // both or neither pass.
    if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
        *error = QStringLiteral("--cert и --key задаются только вместе.");
        return false;
    }
    return true;
}

// The master's socket is a Unix socket named by its full path: AgentX has no
// authentication of its own, so a network address is not taken.
bool readAgentxSocket(const QCommandLineParser &parser, const QCommandLineOption &option, AgentOptions *options,
                      QString *error)
{
    if (!parser.isSet(option))
        return true;
    const QString path = parser.value(option);
    // The colon test also turns away an absolute path that contains one. Whether a socket exists
    // at that path is not checked here.
    if (!QDir::isAbsolutePath(path) || path.contains(QLatin1Char(':'))) {
        *error = QStringLiteral("--snmp-agentx: нужен полный путь к сокету AgentX, например /var/agentx/master.");
        return false;
    }
    // Tidies the spelling only: "/var//agentx/./master" becomes "/var/agentx/master".
    options->snmpAgentx = QDir::cleanPath(path);
    return true;
}

// Used both for a bare --ha-discovery and for the value "yes", so the two mean the same.
const QString kDefaultDiscoveryPrefix = QStringLiteral("homeassistant");

// A prefix, or yes and no as a configuration file says them.
bool readDiscoveryPrefix(const QString &value, AgentOptions *options, QString *error)
{
    static const QStringList yes{"yes", "true", "on"};
    static const QStringList no{"no", "false", "off"};
    // The words are compared without regard to case: "Yes" becomes "homeassistant", while "site1"
    // is taken as the prefix itself. The words in both lists therefore cannot serve as prefixes.
    const QString prefix = yes.contains(value.toLower()) ? kDefaultDiscoveryPrefix : value;
    if (no.contains(value.toLower())) {
        // An empty prefix means that discovery is off; checkWhole tests it that way, so "no" does
        // not demand --mqtt.
        options->haDiscoveryPrefix.clear();
        return true;
    }
    // Levels may not be empty: "ha/site1" passes, while "/ha", "ha/" and "ha//site1" do not. The
    // MQTT wildcards # and + are shut out by the character set.
    static const QRegularExpression levels(QStringLiteral("^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$"));
    if (!levels.match(prefix).hasMatch()) {
        *error = QStringLiteral("Начало тем Home Assistant «%1» не годится: латинские буквы, цифры, «_», «-» и «.», "
                                "уровни через «/».").arg(prefix);
        return false;
    }
    options->haDiscoveryPrefix = prefix;
    return true;
}

// --ha-discovery may come without its prefix: the default one is put in.
QStringList withDiscoveryPrefix(const QStringList &arguments)
{
    QStringList given = arguments;
    for (int i = 0; i < given.size(); ++i) {
        // Checked first in the condition below, so that at(i + 1) is not reached past the end of
        // the list. For "--ha-discovery --metrics ADDR" the default goes in between the first two,
        // and ++i moves onto it, so the loop goes on with --metrics. The form
        // "--ha-discovery=PREFIX" is a single argument, does not match and passes unchanged.
        const bool last = i + 1 >= given.size();
        if (given.at(i) == QLatin1String("--ha-discovery") && (last || given.at(i + 1).startsWith(QLatin1Char('-'))))
            given.insert(++i, kDefaultDiscoveryPrefix);
    }
    return given;
}

}  // namespace

namespace {

// Every option's value by its own rules, whatever the others say.
bool readValues(const QCommandLineParser &parser, const OptionSet &set, const HistoryOptionSet &history,
                AgentOptions *options, QString *error)
{
    // The && calls a value's reader only for an option that was given; otherwise the settings
    // already in *options stand.
    if (parser.isSet(set.mqtt) && !parseMqttUrl(parser.value(set.mqtt), options, error))
        return false;
    if (parser.isSet(set.metrics) && !parseMetricsAddress(parser.value(set.metrics), options, error))
        return false;
    if (parser.isSet(set.modbus) && !parseModbusAddress(parser.value(set.modbus), options, error))
        return false;
    if (!history.read(parser, &options->history, &options->onEvent, error))
        return false;
    // These four are assigned whether given or not: the parser returns an empty text for an absent
    // option. A call that reads one value into options filled earlier clears them.
    options->caFile = parser.value(set.cafile);
    options->certFile = parser.value(set.cert);
    options->keyFile = parser.value(set.key);
    options->mqttUser = parser.value(set.user);
    if (parser.isSet(set.prefix))
        options->topicPrefix = parser.value(set.prefix);
    // Checked after the assignment, so the prefix already in *options goes through the same rule
    // as a given one. # and + are wildcards in MQTT subscriptions and may not stand in a topic
    // that is published to.
    if (options->topicPrefix.isEmpty() || options->topicPrefix.contains(QRegExp(QStringLiteral("[#+]")))) {
        *error = QStringLiteral("Начало тем «%1» не годится: оно не пустое и без # и +.").arg(options->topicPrefix);
        return false;
    }
    if (parser.isSet(set.haDiscovery) && !readDiscoveryPrefix(parser.value(set.haDiscovery), options, error))
        return false;
    if (!readSeconds(parser, set.interval, 0.1, &options->stateIntervalMs, error)
        || !readSeconds(parser, set.poll, 0.3, &options->pollIntervalMs, error)
        || !readSeconds(parser, set.snmpHeartbeat, 1, &options->snmpHeartbeatMs, error)
        || !readAgentxSocket(parser, set.snmpAgentx, options, error))
        return false;
    // Comes after history.read, so nothing read there can overwrite retryMs. One figure replaces
    // the agent's retry pauses and the history's alike.
    if (parser.isSet(set.retryPause)) {
        int pauseMs = 0;
        if (!readSeconds(parser, set.retryPause, 0.1, &pauseMs, error))
            return false;
        options->retry = RetryPauses::allOf(pauseMs);
        options->history.retryMs = pauseMs;
    }
    // The option wins over the service's directory. Whichever is used must exist if it is not
    // empty; nothing is created here.
    options->stateDirectory = parser.isSet(set.stateDir) ? parser.value(set.stateDir) : serviceStateDirectory();
    if (!options->stateDirectory.isEmpty() && !QFileInfo(options->stateDirectory).isDir()) {
        *error = QStringLiteral("Каталог «%1» (--state-directory) не найден.").arg(options->stateDirectory);
        return false;
    }
    // The agent keeps all its own files in one place, the dumps' folder.
    options->history.spillFolder = options->stateDirectory.isEmpty() ? QDir::currentPath() : options->stateDirectory;
    return NotifyOptionSet().read(parser, &options->notify, &options->warnings, error)
           && NutOptionSet().read(parser, &options->nut, error);
}

// The options taken together: something to do, the broker's TLS files, the password.
bool checkWhole(const QCommandLineParser &parser, const OptionSet &set, AgentOptions *options, QString *error)
{
    // Recording the plant's history, and running a command on its entries, is a job too.
    const bool historyAsked = options->history.enabled
                              && (parser.isSet(QStringLiteral("history-dir")) || parser.isSet(QStringLiteral("on-event")));
    // Judges what was asked for, not the defaults: --port alone is refused, although the metrics
    // have a default address. NUT counts by its enabled flag, which readValues has filled by now.
    if (!parser.isSet(set.mqtt) && !parser.isSet(set.metrics) && !parser.isSet(set.modbus) && !options->nut.enabled
        && !parser.isSet(set.snmpAgentx) && !historyAsked) {
        *error = QStringLiteral("Нечего делать: задайте --mqtt, --metrics, --modbus, --nut, --snmp-agentx, --history-dir "
                                "или несколько из них.");
        return false;
    }
    if (!options->haDiscoveryPrefix.isEmpty() && !options->mqttEnabled) {
        *error = QStringLiteral("--ha-discovery объявляет контроллеры через брокер: нужен и --mqtt.");
        return false;
    }
    // The chain stops at the first refusal. The password comes last because fetching it removes
    // the environment variable, so a refused NUT or TLS combination leaves the variable in place.
    return NutOptionSet().checkTogether(parser, options->nut, error) && checkTlsFiles(*options, error) && readPassword(parser.value(set.passwordFile), options, error);
}

// The parser must know the options of every set before parse(), or it reports them as unknown.
bool parseArguments(QCommandLineParser *parser, const OptionSet &set, const HistoryOptionSet &history,
                    const QStringList &arguments, QString *error)
{
    parser->addOptions(set.all());
    parser->addOption(set.retryPause);
    parser->addOptions(history.options());
    parser->addOptions(NotifyOptionSet().options());
    parser->addOptions(NutOptionSet().options());
    // The leading "agent" stands where the parser expects the program's name, which it skips;
    // without it the first real argument would be lost. parse() is used rather than process(),
    // which would print the error and end the program itself.
    if (!parser->parse(QStringList{QStringLiteral("agent")} + withDiscoveryPrefix(arguments))) {
        *error = parser->errorText();
        return false;
    }
    // Catches words that belong to no option, such as the second half of a value with an unquoted
    // space.
    if (!parser->positionalArguments().isEmpty()) {
        *error = QStringLiteral("Лишние аргументы: %1.").arg(parser->positionalArguments().join(QLatin1Char(' ')));
        return false;
    }
    return true;
}

}  // namespace

// For an agent of one controller: the port is required and must not be empty. readValues goes
// before checkWhole, which looks at the flags it sets.
bool parseAgentOptions(const QStringList &arguments, AgentOptions *options, QString *error)
{
    QCommandLineParser parser;
    const OptionSet set;
    const HistoryOptionSet history;
    if (!parseArguments(&parser, set, history, arguments, error))
        return false;
    options->port = parser.value(set.port);
    if (options->port.isEmpty()) {
        *error = QStringLiteral("Не задан порт контроллера (--port).");
        return false;
    }
    return readValues(parser, set, history, options, error) && checkWhole(parser, set, options, error);
}

// For the settings that many controllers share. It runs the same two steps as parseAgentOptions,
// but refuses the port and the NUT name, which belong to one controller each.
bool parseSharedAgentOptions(const QStringList &arguments, AgentOptions *options, QString *error)
{
    QCommandLineParser parser;
    const OptionSet set;
    const HistoryOptionSet history;
    if (!parseArguments(&parser, set, history, arguments, error))
        return false;
    if (parser.isSet(set.port)) {
        *error = QStringLiteral("Порт задаётся у каждого контроллера, а не у агента.");
        return false;
    }
    if (NutOptionSet().isNameSet(parser)) {
        *error = QStringLiteral("--nut-name задаётся только агенту одного контроллера: в файле имя ИБП — имя раздела "
                                "[controller ИМЯ].");
        return false;
    }
    return readValues(parser, set, history, options, error) && checkWhole(parser, set, options, error);
}

// Judges values on their own, without checkWhole: it asks for no port and no job to do, tests no
// combinations and leaves the password unread. Whoever uses it to gather options piece by piece
// has to check the whole separately.
bool parseAgentOptionValue(const QStringList &arguments, AgentOptions *options, QString *error)
{
    QCommandLineParser parser;
    const OptionSet set;
    const HistoryOptionSet history;
    return parseArguments(&parser, set, history, arguments, error)
           && readValues(parser, set, history, options, error);
}

// The name is compared as the option declares it, without leading dashes: "mqtt", not "--mqtt". An
// option with no value name counts as a flag.
int agentOptionKind(const QString &name)
{
    QList<QCommandLineOption> all = OptionSet().all();
    all += HistoryOptionSet().options();
    all += NotifyOptionSet().options();
    all += NutOptionSet().options();
    for (const QCommandLineOption &option : all) {
        if (option.names().contains(name))
            return option.valueName().isEmpty() ? AgentOptionFlag : AgentOptionWithValue;
    }
    return AgentOptionUnknown;
}

// The opening part is written by hand, including --config and --check, which are not in OptionSet.
// The entries after it come from the same declarations that the parser uses, so their names and
// descriptions cannot drift apart from it.
QString agentHelpText()
{
    QString text = QStringLiteral(
        "zarionctl agent --port PORT [--mqtt URL] [--metrics ADDR] [--modbus ADDR] [параметры]\n"
        "zarionctl agent --config ФАЙЛ [--check]\n"
        "Опрашивает один контроллер, публикует его состояние и архив тестов в MQTT\n"
        "и отдаёт метрики Prometheus. Завершается по SIGTERM или SIGINT.\n"
        "С --config опрашивает все контроллеры из файла конфигурации (раздел [agent]\n"
        "и по разделу [controller ИМЯ] на контроллер; параметры те же, что ниже, с «_»\n"
        "вместо «-») через одно соединение MQTT и одну страницу метрик; по SIGHUP\n"
        "перечитывает файл. Другие параметры вместе с --config не задаются.\n"
        "С --check только проверяет файл, как его прочтёт запуск или перезагрузка: печатает\n"
        "контроллеры, которые агент опрашивал бы, и каждую ошибку с номером строки;\n"
        "код 0, если файл годится, 2, если нет.\n\n"
        "  --config ФАЙЛ\n      файл конфигурации агента многих контроллеров\n"
        "  --check\n      с --config: только проверить файл и выйти (0 годится, 2 нет)\n");
    const OptionSet set;
    for (const QCommandLineOption &option : set.all())
        text += QStringLiteral("  --%1 %2\n      %3\n").arg(option.names().first(), option.valueName(), option.description());
    return text + HistoryOptionSet().helpText() + NotifyOptionSet().helpText() + NutOptionSet().helpText();
}
