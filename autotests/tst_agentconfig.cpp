#include "agent/agentconfig.h"
#include "agent/agentconfigreader.h"
#include "helpers/ctlrun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A section that makes a file complete, for the faults that lie elsewhere.
static const QByteArray kAgent = "[agent]\nmetrics = 127.0.0.1:9105\n";
static const QByteArray kNorth = "[controller north-1]\nport = tcp://127.0.0.1:4001\n";

class TestAgentConfig : public QObject
{
    Q_OBJECT

private slots:
    void faultyFilesNameTheLineAndTheReason_data();
    void faultyFilesNameTheLineAndTheReason();
    void checkNamesTheFaultTheAgentNames_data() { faultyFilesNameTheLineAndTheReason_data(); }
    void checkNamesTheFaultTheAgentNames();
    void checkGoesOnPastEachFaultToTheEnd();
    void agentCheckPrintsTheControllersAndEveryFault_data();
    void agentCheckPrintsTheControllersAndEveryFault();
    void fullFileIsReadIntoEveryController();
    void dashAndUnderscoreSpellTheSameKey_data();
    void dashAndUnderscoreSpellTheSameKey();
    void flagTakesYesOrNo_data();
    void flagTakesYesOrNo();
    void passwordFileKeepsItsPermissionCheck();
    void faultyFileLeavesTheConfigurationUntouched();
    void unreadableFileNamesFileAndReason();
    void shippedExampleIsAccepted();
    void controllerSectionNamesItsOwnRecipientsOverTheAgentsServer();
    void modbusServesEachControllerUnderItsUnit();
};

void TestAgentConfig::faultyFilesNameTheLineAndTheReason_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("reason");

    QTest::newRow("unknown section") << kAgent + "[controllers]\n" << "a.conf:3:" << "Неизвестный раздел [controllers]";
    QTest::newRow("section of two words")
        << kAgent + "[agent extra]\n" << "a.conf:3:" << "Неизвестный раздел";
    QTest::newRow("unknown key in agent") << "[agent]\nmetrics = 127.0.0.1:9105\nbroker = x\n" + kNorth << "a.conf:3:"
                                          << "Неизвестный ключ «broker» в разделе [agent]";
    QTest::newRow("unknown key at a controller") << kAgent + kNorth + "mqtt = mqtt://b\n" << "a.conf:5:"
                                                 << "Неизвестный ключ «mqtt» у контроллера";
    QTest::newRow("duplicate key, both spellings")
        << "[agent]\nmetrics = 127.0.0.1:9105\nstate_interval = 2\nstate-interval = 3\n" + kNorth << "a.conf:4:"
        << "уже задан в строке 3";
    QTest::newRow("key outside any section") << "metrics = 127.0.0.1:9105\n" + kAgent + kNorth << "a.conf:1:" << "вне раздела";
    QTest::newRow("line that is neither") << kAgent + "just words\n" + kNorth << "a.conf:3:" << "Строка не понята";
    QTest::newRow("inline comment is no comment")
        << kAgent + "poll_interval = 5  # seconds\n" + kNorth << "a.conf:3:" << "poll_interval: от 0.3 до 3600";
    QTest::newRow("controller without port") << kAgent + "[controller a]\nlabels = x=1\n" + kNorth << "a.conf:3:"
                                             << "У контроллера «a» не задан port";
    QTest::newRow("last controller without port") << kAgent + kNorth + "[controller b]\n" << "a.conf:5:"
                                                  << "не задан port";
    QTest::newRow("two controllers on one port")
        << kAgent + kNorth + "[controller b]\nport = tcp://127.0.0.1:4001\n" << "a.conf:6:"
        << "уже у контроллера «north-1» (строка 3)";
    QTest::newRow("one serial device twice")
        << kAgent + "[controller a]\nport = /dev/ttyUSB0\n[controller b]\nport = /dev/ttyUSB0\n" << "a.conf:6:"
        << "уже у контроллера «a»";
    QTest::newRow("controller's own mail without a server")
        << kAgent + kNorth + "notify_email = north@example.org\n" << "a.conf:3:" << "[controller north-1]";
    QTest::newRow("agent's mail without a sender")
        << "[agent]\nmetrics = 127.0.0.1:9105\nnotify_email = duty@example.org\nsmtp = smtps://mail.example.org:465\n" + kNorth
        << "a.conf:1:" << "[agent]: Адрес «» не годится для почты (notify_email, notify_from)";
    QTest::newRow("controller's webhook of another scheme")
        << kAgent + kNorth + "notify_webhook = ftp://example.org/hook\n" << "a.conf:5:" << "ftp://example.org/hook";
    QTest::newRow("duplicate controller name") << kAgent + kNorth + "[controller north-1]\n" << "a.conf:5:"
                                               << "уже описан в строке 3";
    QTest::newRow("second agent section") << kAgent + kNorth + "[agent]\n" << "a.conf:5:" << "уже был в строке 1";
    QTest::newRow("no controller at all") << kAgent << "a.conf:" << "нет ни одного раздела [controller";
    QTest::newRow("bad controller name") << kAgent + "[controller north/1]\n" << "a.conf:3:" << "Имя контроллера";
    QTest::newRow("controller name starting with a dot") << kAgent + "[controller ..]\n" << "a.conf:3:"
                                                         << "в начале буква или цифра";
    QTest::newRow("controller name too long") << kAgent + "[controller " + QByteArray(65, 'a') + "]\n"
                                              << "a.conf:3:" << "от 1 до 64";
    QTest::newRow("bad broker URL") << "[agent]\nmqtt = http://b\n" + kNorth << "a.conf:2:" << "mqtt://УЗЕЛ:ПОРТ";
    QTest::newRow("bad poll interval of a controller") << kAgent + kNorth + "poll_interval = 0.1\n" << "a.conf:5:"
                                                      << "poll_interval: от 0.3 до 3600";
    QTest::newRow("bad topic prefix of a controller") << kAgent + kNorth + "topic_prefix = a/#\n" << "a.conf:5:"
                                                     << "Начало тем";
    QTest::newRow("bad keep days") << "[agent]\nmetrics = 127.0.0.1:9105\nkeep_records = 0\n" + kNorth << "a.conf:3:"
                                   << "keep_records: число дней";
    QTest::newRow("empty value") << "[agent]\nmetrics = \n" + kNorth << "a.conf:2:" << "нет значения";
    QTest::newRow("port in the agent section") << "[agent]\nport = /dev/ttyS0\n" + kNorth << "a.conf:2:"
                                               << "[controller ИМЯ]";
    QTest::newRow("bad network port") << kAgent + "[controller a]\nport = tcp://127.0.0.1\n" << "a.conf:4:"
                                      << "Не указан порт";
    QTest::newRow("password in the file") << "[agent]\nmqtt = mqtt://b\nmqtt_password = s3cret\n" + kNorth
                                          << "a.conf:3:" << "mqtt_password_file";
    QTest::newRow("label name with a dash") << kAgent + kNorth + "labels = site-name=north\n" << "a.conf:5:"
                                            << "имя метки «site-name»";
    QTest::newRow("label name reserved") << kAgent + kNorth + "labels = __name__=x\n" << "a.conf:5:" << "«__»";
    QTest::newRow("label serial") << kAgent + kNorth + "labels = serial=7\n" << "a.conf:5:" << "агент ставит сам";
    QTest::newRow("label controller") << kAgent + kNorth + "labels = site=n, controller=x\n" << "a.conf:5:"
                                      << "агент ставит сам";
    for (const char *own : {"kind", "alarm", "class", "block"})
        QTest::newRow(qPrintable(QStringLiteral("label %1").arg(QLatin1String(own))))
            << kAgent + kNorth + "labels = site=n, " + own + "=x\n" << "a.conf:5:"
            << QStringLiteral("метку «%1» агент ставит сам").arg(QLatin1String(own));
    QTest::newRow("label without value") << kAgent + kNorth + "labels = site\n" << "a.conf:5:" << "ИМЯ=ЗНАЧЕНИЕ";
    QTest::newRow("label twice") << kAgent + kNorth + "labels = a=1, a=2\n" << "a.conf:5:" << "задана дважды";
    QTest::newRow("label with empty value") << kAgent + kNorth + "labels = a=\n" << "a.conf:5:" << "нет значения";
    QTest::newRow("control character in a value") << kAgent + kNorth + "labels = a=x\x01y\n" << "a.conf:5:"
                                                   << "управляющие символы";
    QTest::newRow("not UTF-8") << kAgent + kNorth + "labels = a=\xff\xfe\n" << "a.conf:5:" << "UTF-8";
    QTest::newRow("nothing to do") << "[agent]\nstate_interval = 2\n" + kNorth << "a.conf:1:"
                                   << "Нечего делать: задайте mqtt, metrics";
    QTest::newRow("nothing to do without agent section") << kNorth << "a.conf:" << "Нечего делать";
    QTest::newRow("TLS broker without CA") << "[agent]\nmqtt = mqtts://b\n" + kNorth << "a.conf:1:"
                                           << "нужен cafile";
    QTest::newRow("Modbus unit zero") << kAgent + kNorth + "modbus_unit = 0\n" << "a.conf:5:" << "от 1 до 247";
    QTest::newRow("Modbus unit reserved") << kAgent + kNorth + "modbus_unit = 248\n" << "a.conf:5:" << "от 1 до 247";
    QTest::newRow("Modbus unit not a number") << kAgent + kNorth + "modbus_unit = one\n" << "a.conf:5:" << "от 1 до 247";
    QTest::newRow("Modbus unit taken") << kAgent + kNorth + "modbus_unit = 7\n[controller b]\nport = /dev/ttyS1\n"
                                                                "modbus_unit = 7\n"
                                       << "a.conf:8:" << "modbus_unit 7 уже у контроллера «north-1» (строка 3)";
    QTest::newRow("bad Modbus address") << "[agent]\nmodbus = 127.0.0.1:70000\n" + kNorth << "a.conf:2:"
                                        << "Адрес сервера Modbus «127.0.0.1:70000» не понят (modbus)";
    QTest::newRow("flag with a strange value") << kAgent + "no_history = maybe\n" + kNorth << "a.conf:3:"
                                               << "no_history: нужно yes или no";
}

void TestAgentConfig::faultyFilesNameTheLineAndTheReason()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, prefix);
    QFETCH(QString, reason);
    AgentConfig config;
    QString error;
    QVERIFY(!parseAgentConfig(text, QStringLiteral("a.conf"), &config, &error));
    // The added space makes the match exact: "a.conf: " does not fit an error that has a line
    // number, so rows without a number also prove that none is given.
    QVERIFY2(error.startsWith(prefix + QLatin1Char(' ')), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// The check before a reload refuses every file the agent refuses, for the same reason.
void TestAgentConfig::checkNamesTheFaultTheAgentNames()
{
    QFETCH(QByteArray, text);
    AgentConfig config;
    QString error;
    QVERIFY(!parseAgentConfig(text, QStringLiteral("a.conf"), &config, &error));
    QStringList faults;
    QVERIFY(!AgentConfigReader(QStringLiteral("a.conf")).check(text, &config, &faults));
    QVERIFY2(faults.contains(error), qPrintable(faults.join(QLatin1Char('\n')) + QStringLiteral("\nnot: ") + error));
}

void TestAgentConfig::checkGoesOnPastEachFaultToTheEnd()
{
    const QByteArray text = "[agent]\n"                              // 1
                            "metrics = 127.0.0.1:9105\n"             // 2
                            "broker = x\n"                           // 3 unknown key
                            "[controller north-1]\n"                 // 4
                            "port = tcp://127.0.0.1:4001\n"          // 5
                            "[controller north-1]\n"                 // 6 again
                            "port = tcp://127.0.0.1:4009\n"          // 7 (not read into the first)
                            "[controller bad name]\n"                // 8
                            "[controller north-2]\n"                 // 9 no port
                            "modbus_unit = 300\n"                    // 10
                            "[controller north-3]\n"                 // 11
                            "port = tcp://127.0.0.1:4001\n"          // 12 north-1's
                            "[controller north-4]\n"                 // 13
                            "port = tcp://127.0.0.1:4004\n";         // 14 fine
    AgentConfig config;
    QStringList faults;
    QVERIFY(!AgentConfigReader(QStringLiteral("a.conf")).check(text, &config, &faults));
    QStringList lines;
    for (const QString &fault : faults)
        lines.append(fault.section(QLatin1Char(':'), 1, 1));
    // In the file's order; a port refused on its line is not told again as missing.
    QCOMPARE(lines, (QStringList{"3", "6", "8", "9", "10", "12"}));
    QVERIFY2(faults.at(3).contains(QStringLiteral("У контроллера «north-2» не задан port")), qPrintable(faults.at(3)));
    QStringList names;
    for (const AgentConfig::Controller &c : config.controllers)
        names.append(c.name);
    QCOMPARE(names, (QStringList{"north-1", "north-4"}));
    QCOMPARE(config.controllers.first().port, QStringLiteral("tcp://127.0.0.1:4001"));
}

void TestAgentConfig::agentCheckPrintsTheControllersAndEveryFault_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::newRow("good") << kAgent + kNorth + "[controller depot]\nport = /dev/ttyUSB0\nmodbus_unit = 3\n" << 0
                          << QStringList{"FILE: контроллеров 2, ошибок нет", "  north-1  tcp://127.0.0.1:4001  (строка 3)",
                                         "  depot  /dev/ttyUSB0  (строка 5), Modbus 3"}
                          << QStringList();
    QTest::newRow("broken") << kAgent + kNorth + "colour = red\n[controller depot]\n[controller north-1]\nport = x\n" << 2
                            << QStringList{"FILE: контроллеров 1, ошибок 3", "  north-1  tcp://127.0.0.1:4001  (строка 3)"}
                            << QStringList{"FILE:5: Неизвестный ключ «colour» у контроллера: бывают port, poll_interval, topic_prefix, labels, "
                                           "modbus_unit и ключи уведомлений (notify_email, notify_webhook, …).",
                                           "FILE:6: У контроллера «depot» не задан port.",
                                           "FILE:7: Контроллер «north-1» уже описан в строке 3.",
                                           "Конфигурация не годится: агент её не примет."};
    QTest::newRow("no controller") << kAgent << 2 << QStringList{"FILE: контроллеров 0, ошибок 1"}
                                   << QStringList{"FILE: нет ни одного раздела [controller ИМЯ].",
                                                  "Конфигурация не годится: агент её не примет."};
}

// zarionctl agent --config FILE --check, as systemctl reload runs it: the controllers,
// every fault with its line, and 0 or 2.
void TestAgentConfig::agentCheckPrintsTheControllersAndEveryFault()
{
    QFETCH(QByteArray, text);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("agent.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), qint64(text.size()));
    file.close();
    const CtlRun run = CtlRun::run({QStringLiteral("agent"), QStringLiteral("--config"), path, QStringLiteral("--check")});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.outText().split(QLatin1Char('\n'), Qt::SkipEmptyParts), out.replaceInStrings(QStringLiteral("FILE"), path));
    QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), err.replaceInStrings(QStringLiteral("FILE"), path));
}

// One text covers the forms the parser tolerates: a byte order mark, both comment signs, extra
// blanks around keys and in a header, and a single line ending in CR LF. The first controller
// overrides shared values and the second does not, so both paths through optionsFor() are
// compared.
void TestAgentConfig::fullFileIsReadIntoEveryController()
{
    QTemporaryDir dir;
    const QByteArray text = "\xEF\xBB\xBF# The north feeder's plants\n"
                            "; both kinds of comment\n"
                            "[agent]\n"
                            "mqtt = mqtts://broker.example:8884\n"
                            "cafile = /etc/zarion/broker-ca.crt\n"
                            "mqtt_user   =   fleet\r\n"
                            "metrics = 127.0.0.1:9200\n"
                            "poll_interval = 5\n"
                            "state_interval = 2.5\n"
                            "topic_prefix = zarion\n"
                            "history_dir = " + QFile::encodeName(dir.path()) + "\n"
                            "keep_records = 30\n"
                            "on_event = /usr/local/bin/notify \"north feeder\"\n"
                            "\n"
                            "[controller north-1]\n"
                            "port = tcp://10.1.0.17:4001\n"
                            "poll_interval = 10\n"
                            "topic_prefix = zarion/north\n"
                            "labels = site=north, feeder=3\n"
                            "[ controller  south_2 ]\n"
                            "port = /dev/ttyUSB0\n";
    AgentConfig config;
    QString error;
    QVERIFY2(parseAgentConfig(text, QStringLiteral("agent.conf"), &config, &error), qPrintable(error));
    QCOMPARE(config.agent.mqttHost, QStringLiteral("broker.example"));
    // QCOMPARE wants both sides of one type, hence the cast to match the int literal.
    QCOMPARE(int(config.agent.mqttPort), 8884);
    QVERIFY(config.agent.mqttTls);
    QCOMPARE(config.agent.caFile, QStringLiteral("/etc/zarion/broker-ca.crt"));
    QCOMPARE(config.agent.mqttUser, QStringLiteral("fleet"));
    QCOMPARE(int(config.agent.metricsPort), 9200);
    // Seconds in the file, milliseconds in the options: 2.5 becomes 2500.
    QCOMPARE(config.agent.stateIntervalMs, 2500);
    QCOMPARE(config.agent.history.folder, dir.path());
    QCOMPARE(config.agent.history.keepRecordsDays, 30);
    // The quotes group words and are then dropped, leaving the program and one argument with a
    // blank inside.
    QCOMPARE(config.agent.onEvent, (QStringList{"/usr/local/bin/notify", "north feeder"}));
    // The shared options hold no port; it appears only in what optionsFor() returns.
    QVERIFY(config.agent.port.isEmpty());
    QCOMPARE(config.controllers.size(), 2);

    const AgentConfig::Controller &north = config.controllers.at(0);
    QCOMPARE(north.name, QStringLiteral("north-1"));
    QCOMPARE(north.line, 15);
    QCOMPARE(north.labels, (QVector<QPair<QString, QString>>{{"site", "north"}, {"feeder", "3"}}));
    const AgentOptions northOptions = config.optionsFor(north);
    QCOMPARE(northOptions.port, QStringLiteral("tcp://10.1.0.17:4001"));
    // The controller's own 10 seconds replace the shared 5, while the broker host, not set there,
    // still comes from [agent].
    QCOMPARE(northOptions.pollIntervalMs, 10000);
    QCOMPARE(northOptions.topicPrefix, QStringLiteral("zarion/north"));
    QCOMPARE(northOptions.mqttHost, QStringLiteral("broker.example"));

    const AgentConfig::Controller &south = config.controllers.at(1);
    QCOMPARE(south.name, QStringLiteral("south_2"));
    QVERIFY(south.labels.isEmpty());
    const AgentOptions southOptions = config.optionsFor(south);
    QCOMPARE(southOptions.port, QStringLiteral("/dev/ttyUSB0"));
    // Nothing but the port is set for this controller, so interval and prefix are the shared ones.
    QCOMPARE(southOptions.pollIntervalMs, 5000);
    QCOMPARE(southOptions.topicPrefix, QStringLiteral("zarion"));
    QCOMPARE(southOptions.stateIntervalMs, 2500);
}

void TestAgentConfig::dashAndUnderscoreSpellTheSameKey_data()
{
    QTest::addColumn<QByteArray>("agentKey");
    QTest::addColumn<QByteArray>("controllerKey");
    // The explicit QByteArray is needed: Qt Test stores a bare literal as a QString, which would
    // not match the column's type.
    QTest::newRow("underscores") << QByteArray("poll_interval") << QByteArray("topic_prefix");
    QTest::newRow("dashes") << QByteArray("poll-interval") << QByteArray("topic-prefix");
}

// Tries one key in the agent section and another in a controller's, since both must accept either
// spelling. 1.5 seconds must come out as 1500 milliseconds.
void TestAgentConfig::dashAndUnderscoreSpellTheSameKey()
{
    QFETCH(QByteArray, agentKey);
    QFETCH(QByteArray, controllerKey);
    const QByteArray text = kAgent + agentKey + " = 1.5\n" + kNorth + controllerKey + " = plants\n";
    AgentConfig config;
    QString error;
    QVERIFY2(parseAgentConfig(text, QStringLiteral("a.conf"), &config, &error), qPrintable(error));
    QCOMPARE(config.agent.pollIntervalMs, 1500);
    QCOMPARE(config.optionsFor(config.controllers.first()).topicPrefix, QStringLiteral("plants"));
}

// The key is a negative, so the expected value is reversed: yes switches the history off and no
// keeps it on.
void TestAgentConfig::flagTakesYesOrNo_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("historyKept");
    QTest::newRow("yes") << QByteArray("yes") << false;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("no") << QByteArray("no") << true;
    QTest::newRow("off") << QByteArray("off") << true;
}

void TestAgentConfig::flagTakesYesOrNo()
{
    QFETCH(QByteArray, value);
    AgentConfig config;
    QString error;
    QVERIFY2(parseAgentConfig(kAgent + "no_history = " + value + "\n" + kNorth, "a.conf", &config, &error),
             qPrintable(error));
    QTEST(config.agent.history.enabled, "historyKept");
}

// Parses the same text twice with only the file's permissions changed between, so the different
// outcome can come from nothing else.
void TestAgentConfig::passwordFileKeepsItsPermissionCheck()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("pw"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("s3cret\n");
    // Closing writes out the buffer; before that the parser could find the file empty.
    file.close();
    const QByteArray text = "[agent]\nmqtt = mqtt://b\nmqtt_user = fleet\nmqtt_password_file = "
                            + QFile::encodeName(file.fileName()) + "\n" + kNorth;
    AgentConfig config;
    QString error;
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(!parseAgentConfig(text, "a.conf", &config, &error));
    QVERIFY2(error.startsWith("a.conf:1: ") && error.contains("может прочитать любой пользователь"),
             qPrintable(error));
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY2(parseAgentConfig(text, "a.conf", &config, &error), qPrintable(error));
    // The file ends in a newline that must not become part of the password.
    QCOMPARE(config.agent.mqttPassword, QStringLiteral("s3cret"));
}

// The second text fails only at its end, after north-1 and the header of b have been read. Had the
// parser filled the caller's object as it went, b could show up in it.
void TestAgentConfig::faultyFileLeavesTheConfigurationUntouched()
{
    AgentConfig config;
    QString error;
    QVERIFY2(parseAgentConfig(kAgent + kNorth, "a.conf", &config, &error), qPrintable(error));
    QVERIFY(!parseAgentConfig(kAgent + kNorth + "[controller b]\n", "a.conf", &config, &error));
    QCOMPARE(config.controllers.size(), 1);
    QCOMPARE(config.controllers.first().name, QStringLiteral("north-1"));
}

// Covers three failures: a path that does not exist, a directory in place of a file, and a
// readable file with a faulty text. In the last, the full path takes the place of the short name
// before the line number.
void TestAgentConfig::unreadableFileNamesFileAndReason()
{
    QTemporaryDir dir;
    AgentConfig config;
    QString error;
    const QString missing = dir.filePath("missing.conf");
    QVERIFY(!readAgentConfig(missing, &config, &error));
    QVERIFY2(error.contains(missing), qPrintable(error));
    QVERIFY2(!readAgentConfig(dir.path(), &config, &error), qPrintable(error));
    QVERIFY2(error.contains("не обычный файл"), qPrintable(error));

    QFile file(dir.filePath("agent.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kAgent + kNorth + "oops\n");
    file.close();
    QVERIFY(!readAgentConfig(file.fileName(), &config, &error));
    QVERIFY2(error.startsWith(file.fileName() + ":5: "), qPrintable(error));
}

// The example the package installs, with its password file pointed at one of the test's.
void TestAgentConfig::controllerSectionNamesItsOwnRecipientsOverTheAgentsServer()
{
    const QByteArray text = "[agent]\n"
                            "metrics = 127.0.0.1:9105\n"
                            "notify_email = duty@example.org\n"
                            "notify_from = fleet@example.org\n"
                            "smtp = smtps://mail.example.org:465\n"
                            "notify_hold = 45\n"
                            "[controller north-1]\n"
                            "port = tcp://127.0.0.1:4001\n"
                            "notify_email = north@example.org, chief@example.org\n"
                            "notify_webhook = https://bots.example.org/north\n"
                            "[controller south-2]\n"
                            "port = tcp://127.0.0.1:4002\n";
    AgentConfig config;
    QString error;
    QVERIFY2(parseAgentConfig(text, QStringLiteral("a.conf"), &config, &error), qPrintable(error));
    const NotifyOptions north = config.optionsFor(config.controllers.at(0)).notify;
    QCOMPARE(north.channels.size(), 2);
    const NotifyChannel &mail = north.channels.at(0).kind == NotifyChannel::Email ? north.channels.at(0) : north.channels.at(1);
    const NotifyChannel &hook = north.channels.at(0).kind == NotifyChannel::Email ? north.channels.at(1) : north.channels.at(0);
    // The section's recipients, with the agent's server, sender and hold-offs.
    QCOMPARE(mail.to, (QStringList{"north@example.org", "chief@example.org"}));
    QCOMPARE(mail.url, QStringLiteral("smtps://mail.example.org:465"));
    QCOMPARE(mail.from, QStringLiteral("fleet@example.org"));
    QCOMPARE(hook.url, QStringLiteral("https://bots.example.org/north"));
    QCOMPARE(north.timings.criticalHoldMs, qint64(45000));
    // A section without keys of its own tells the agent's recipients.
    const NotifyOptions south = config.optionsFor(config.controllers.at(1)).notify;
    QCOMPARE(south.channels.size(), 1);
    QCOMPARE(south.channels.first().to, QStringList{"duty@example.org"});
}

// The example the package installs, with its password file pointed at one of the test's.
void TestAgentConfig::shippedExampleIsAccepted()
{
    // The macro must expand to a string literal, as it is joined with the path when compiled.
    QFile example(QStringLiteral(ZARION_SOURCE_DIR "/deploy/agent-fleet-example.conf"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    QTemporaryDir dir;
    QFile password(dir.filePath("pw"));
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write("s3cret\n");
    password.close();
    // Without this the parser may refuse the file, since it rejects a password file that other
    // users can read.
    QVERIFY(password.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QByteArray text = example.readAll();
    // Must match the path in the example letter for letter, otherwise replace() changes nothing;
    // the password comparison at the end shows that the test's own file was read.
    text.replace("/etc/zarion/agent.password", QFile::encodeName(password.fileName()));
    AgentConfig config;
    QString error;
    QVERIFY2(parseAgentConfig(text, example.fileName(), &config, &error), qPrintable(error));
    QVERIFY(config.controllers.size() >= 2);
    QCOMPARE(config.agent.mqttPassword, QStringLiteral("s3cret"));
}

void TestAgentConfig::modbusServesEachControllerUnderItsUnit()
{
    const QByteArray text = "[agent]\nmodbus = 5020\n" + kNorth + "modbus_unit = 7\n[controller b]\nport = /dev/ttyS1\n"
                            "[controller c]\nport = /dev/ttyS2\nmodbus-unit = 247\n";
    AgentConfig config;
    QString error;
    QVERIFY2(parseAgentConfig(text, QStringLiteral("a.conf"), &config, &error), qPrintable(error));
    QVERIFY(config.agent.modbusEnabled);
    // An address without a host is served on loopback only.
    QCOMPARE(config.agent.modbusHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(config.agent.modbusPort, quint16(5020));
    const QHash<QString, int> expected{{QStringLiteral("north-1"), 7}, {QStringLiteral("c"), 247}};
    QCOMPARE(config.modbusUnits(), expected);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAgentConfig)
#include "tst_agentconfig.moc"
