/*
 * Feeds argument lists to parseAgentOptions() and checks either the fields it fills in
 * AgentOptions or the text it leaves in the error string. The larger checks are table-driven: a
 * slot ending in _data builds rows, and QtTest runs the slot of the same name without that ending
 * once per row. The two halves meet through column names given as strings, so a renamed or retyped
 * column must be changed in both. Password checks use real files in a temporary folder, because
 * the parser reads the password while parsing.
 */
#include "agent/agentoptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The class is declared in a .cpp, so the moc output has to be included at the end of the file or
// its meta-object is missing at link time. QtTest finds the tests through the private slots; a
// method declared elsewhere would never run.
class TestAgentOptions : public QObject
{
    Q_OBJECT

private slots:
    void validCommandLinesAreRead_data();
    void validCommandLinesAreRead();
    void faultyCommandLinesAreRefusedWithAText_data();
    void faultyCommandLinesAreRefusedWithAText();
    void historyAloneIsSomethingToDo_data();
    void historyAloneIsSomethingToDo();
    void pollIntervalIsReadInSeconds_data();
    void pollIntervalIsReadInSeconds();
    void retryPausesAreTheirOwnUntilOneShortensThemAll_data();
    void retryPausesAreTheirOwnUntilOneShortensThemAll();
    void retryPauseIsNotInTheHelp();
    void passwordComesFromAFileOrTheEnvironmentOnly();
    void passwordFileOthersMayReadIsRefused_data();
    void passwordFileOthersMayReadIsRefused();
    void passwordFileThatIsAPipeIsRefusedAtOnce();
    void snmpSubagentAloneIsSomethingToDo();
};

void TestAgentOptions::validCommandLinesAreRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("metricsHost");
    QTest::addColumn<int>("metricsPort");
    QTest::addColumn<int>("intervalMs");

    QTest::newRow("plain broker, default port")
        << QStringList{"--port", "/dev/ttyUSB0", "--mqtt", "mqtt://broker.example"} << "broker.example" << 1883
        << false << "127.0.0.1" << 9105 << 5000;
    // The interval is given in seconds and kept in milliseconds: 2.5 becomes 2500. The port in the
    // URL wins over the TLS default.
    QTest::newRow("TLS broker with port and interval")
        << QStringList{"--port", "tcp://10.0.0.5:4001", "--mqtt", "mqtts://10.1.1.1:8884", "--cafile", "/etc/ca.crt",
                       "--state-interval", "2.5"}
        << "10.1.1.1" << 8884 << true << "127.0.0.1" << 9105 << 2500;
    // The brackets keep the colons of the IPv6 address apart from the port and are dropped from
    // the result: "[::1]:9200" gives "::1" and 9200. Without a broker the host stays empty while
    // the port keeps its default of 1883.
    QTest::newRow("metrics only, IPv6 loopback")
        << QStringList{"--port", "ttyUSB0", "--metrics", "[::1]:9200"} << "" << 1883 << false << "::1" << 9200 << 5000;
    // With no port in the URL the scheme decides: mqtts gives 8883 where mqtt gives 1883.
    QTest::newRow("TLS default port") << QStringList{"--port", "p", "--mqtt", "mqtts://b", "--cafile", "ca"} << "b"
                                      << 8883 << true << "127.0.0.1" << 9105 << 5000;
}

void TestAgentOptions::validCommandLinesAreRead()
{
    QFETCH(QStringList, arguments);
    AgentOptions options;
    QString error;
    QVERIFY2(parseAgentOptions(arguments, &options, &error), qPrintable(error));
    QTEST(options.mqttHost, "host");
    // QTEST looks the column up by the type of its first argument, so the cast must match the int
    // column.
    QTEST(int(options.mqttPort), "port");
    QTEST(options.mqttTls, "tls");
    QTEST(options.metricsHost, "metricsHost");
    QTEST(int(options.metricsPort), "metricsPort");
    QTEST(options.stateIntervalMs, "intervalMs");
}

void TestAgentOptions::faultyCommandLinesAreRefusedWithAText_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A fragment the message must contain, enough to tell which check refused the line; the rest
    // of the wording may change freely.
    QTest::addColumn<QString>("expected");

    QTest::newRow("no port") << QStringList{"--mqtt", "mqtt://b"} << "--port";
    QTest::newRow("nothing to do") << QStringList{"--port", "p"} << "--mqtt";
    // --no-history cancels the folder given before it, which leaves the agent without a job.
    QTest::newRow("nothing to do, history off") << QStringList{"--port", "p", "--history-dir", "h", "--no-history"}
                                                << "--history-dir";
    QTest::newRow("wrong scheme") << QStringList{"--port", "p", "--mqtt", "http://b:80"} << "mqtt://";
    // A password on the command line is refused in the URL as well as in an option; the message
    // answers with the accepted form of the address.
    QTest::newRow("password in the URL") << QStringList{"--port", "p", "--mqtt", "mqtt://u:secret@b"} << "mqtt://";
    QTest::newRow("password option") << QStringList{"--port", "p", "--mqtt", "mqtt://b", "--mqtt-password", "x"}
                                     << "mqtt-password";
    QTest::newRow("TLS without CA") << QStringList{"--port", "p", "--mqtt", "mqtts://b"} << "--cafile";
    QTest::newRow("certificate without key")
        << QStringList{"--port", "p", "--mqtt", "mqtts://b", "--cafile", "ca", "--cert", "c"} << "--key";
    // A CA file has no use without TLS, so the contradiction is refused instead of leaving the
    // user to believe the link is encrypted.
    QTest::newRow("CA for a plain broker") << QStringList{"--port", "p", "--mqtt", "mqtt://b", "--cafile", "ca"}
                                           << "mqtts://";
    QTest::newRow("metrics address") << QStringList{"--port", "p", "--metrics", "localhost:x"} << "АДРЕС:ПОРТ";
    // # is an MQTT wildcard, valid in subscriptions but not in a topic that is published to.
    QTest::newRow("wildcard prefix") << QStringList{"--port", "p", "--mqtt", "mqtt://b", "--topic-prefix", "a/#"}
                                     << "#";
    QTest::newRow("interval zero") << QStringList{"--port", "p", "--mqtt", "mqtt://b", "--state-interval", "0"}
                                   << "--state-interval";
    QTest::newRow("poll interval below the controller's pace")
        << QStringList{"--port", "p", "--mqtt", "mqtt://b", "--poll-interval", "0.2"} << "--poll-interval: от 0.3";
    QTest::newRow("poll interval above an hour")
        << QStringList{"--port", "p", "--mqtt", "mqtt://b", "--poll-interval", "3601"} << "--poll-interval";
    QTest::newRow("poll interval not a number")
        << QStringList{"--port", "p", "--mqtt", "mqtt://b", "--poll-interval", "nan"} << "--poll-interval";
    QTest::newRow("AgentX socket as a relative path")
        << QStringList{"--port", "p", "--snmp-agentx", "agentx/master"} << "--snmp-agentx: нужен полный путь";
    QTest::newRow("AgentX over the network")
        << QStringList{"--port", "p", "--snmp-agentx", "tcp:localhost:705"} << "--snmp-agentx";
    QTest::newRow("SNMP heartbeat of no time")
        << QStringList{"--port", "p", "--snmp-agentx", "/var/agentx/master", "--snmp-heartbeat", "0"}
        << "--snmp-heartbeat: от 1";
    QTest::newRow("missing password file")
        << QStringList{"--port", "p", "--mqtt", "mqtt://b", "--mqtt-password-file", "/nonexistent/pw"}
        << "/nonexistent/pw";
}

// Recording the history alone, or running a command on its entries, is a job of its own.
void TestAgentOptions::historyAloneIsSomethingToDo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("history folder") << QStringList{"--port", "p", "--history-dir", "/var/lib/zarion/h"};
    // A command alone also switches the history on, without a folder being named.
    QTest::newRow("event command") << QStringList{"--port", "p", "--on-event", "/usr/local/bin/page"};
}

void TestAgentOptions::historyAloneIsSomethingToDo()
{
    QFETCH(QStringList, arguments);
    AgentOptions options;
    QString error;
    QVERIFY2(parseAgentOptions(arguments, &options, &error), qPrintable(error));
    QVERIFY(options.history.enabled);
    // Neither server may be switched on as a side effect of the history.
    QVERIFY(!options.mqttEnabled && !options.metricsEnabled);
}

void TestAgentOptions::faultyCommandLinesAreRefusedWithAText()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    AgentOptions options;
    QString error;
    QVERIFY(!parseAgentOptions(arguments, &options, &error));
    QVERIFY2(error.contains(expected), qPrintable(error));
}

void TestAgentOptions::pollIntervalIsReadInSeconds_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("pollMs");
    QTest::newRow("default five seconds") << QStringList{} << 5000;
    // The lower limit itself is accepted: 0.3 s is 300 ms, while 0.2 is refused among the faulty
    // lines.
    QTest::newRow("the controller's own pace") << QStringList{"--poll-interval", "0.3"} << 300;
    QTest::newRow("a fraction") << QStringList{"--poll-interval", "1.5"} << 1500;
    // The upper limit is inclusive too: 3600 s is 3600000 ms, and 3601 is refused.
    QTest::newRow("an hour") << QStringList{"--poll-interval", "3600"} << 3600000;
}

void TestAgentOptions::pollIntervalIsReadInSeconds()
{
    QFETCH(QStringList, extra);
    AgentOptions options;
    QString error;
    QVERIFY2(parseAgentOptions(QStringList{"--port", "p", "--mqtt", "mqtt://b"} + extra, &options, &error),
             qPrintable(error));
    QTEST(options.pollIntervalMs, "pollMs");
}

void TestAgentOptions::retryPausesAreTheirOwnUntilOneShortensThemAll_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("settingsMs");
    QTest::addColumn<int>("controllerStartMs");
    QTest::addColumn<int>("historyMs");
    QTest::newRow("the plant's own") << QStringList{} << 5000 << 30000 << 30000;
    // One option overrides three separate defaults: 0.2 s puts 200 ms in place of 5000, 30000 and
    // 30000.
    QTest::newRow("all shortened at once") << QStringList{"--retry-pause", "0.2"} << 200 << 200 << 200;
}

void TestAgentOptions::retryPausesAreTheirOwnUntilOneShortensThemAll()
{
    QFETCH(QStringList, extra);
    AgentOptions options;
    QString error;
    QVERIFY2(parseAgentOptions(QStringList{"--port", "p", "--mqtt", "mqtt://b"} + extra, &options, &error),
             qPrintable(error));
    QTEST(options.retry.settingsMs, "settingsMs");
    QTEST(options.retry.controllerStartMs, "controllerStartMs");
    QTEST(options.history.retryMs, "historyMs");
    // The same objects are reused, which is fine because the fields are not looked at after this
    // refusal. A pause of zero is not accepted.
    QVERIFY(!parseAgentOptions({"--port", "p", "--mqtt", "mqtt://b", "--retry-pause", "0"}, &options, &error));
    QVERIFY2(error.contains("--retry-pause"), qPrintable(error));
}

void TestAgentOptions::retryPauseIsNotInTheHelp()
{
    // The parser takes this option, yet the help text must not mention it.
    QVERIFY(!agentHelpText().contains("retry-pause"));
}

void TestAgentOptions::passwordComesFromAFileOrTheEnvironmentOnly()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("pw"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The line end is dropped and the space inside is kept, so the password read back is "s3cret
    // word".
    file.write("s3cret word\n");
    file.close();
    // Set explicitly, since under a common umask the new file would be readable by others and
    // refused.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));

    AgentOptions fromFile;
    QString error;
    QVERIFY(parseAgentOptions({"--port", "p", "--mqtt", "mqtt://b", "--mqtt-user", "plant",
                               "--mqtt-password-file", file.fileName()},
                              &fromFile, &error));
    QCOMPARE(fromFile.mqttPassword, QStringLiteral("s3cret word"));
    QCOMPARE(fromFile.mqttUser, QStringLiteral("plant"));

    // Set after the file case, so that parse does not run with this value present as well.
    qputenv("ZARION_MQTT_PASSWORD", "from-environment");
    AgentOptions fromEnvironment;
    QVERIFY(parseAgentOptions({"--port", "p", "--mqtt", "mqtt://b"}, &fromEnvironment, &error));
    QCOMPARE(fromEnvironment.mqttPassword, QStringLiteral("from-environment"));
    // Read once and gone: the environment of a running agent stays readable in /proc.
    QVERIFY(!qEnvironmentVariableIsSet("ZARION_MQTT_PASSWORD"));
}

void TestAgentOptions::passwordFileOthersMayReadIsRefused_data()
{
    // Carried as an int and cast back to QFile::Permissions before use.
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("warned");
    QTest::newRow("owner only") << int(QFile::ReadOwner | QFile::WriteOwner) << true << false;
    QTest::newRow("owner and group read") << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup) << true << false;
    // A group that may write could replace the password, which earns a warning but no refusal;
    // group reading alone passes silently.
    QTest::newRow("group may change it") << int(QFile::ReadOwner | QFile::ReadGroup | QFile::WriteGroup) << true << true;
    QTest::newRow("anyone may read it") << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther) << false << false;
}

void TestAgentOptions::passwordFileOthersMayReadIsRefused()
{
    QFETCH(int, permissions);
    QFETCH(bool, accepted);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    QFile file(dir.filePath("pw"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("s3cret\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::Permissions(permissions)));
    AgentOptions options;
    QString error;
    const bool parsed = parseAgentOptions({"--port", "p", "--mqtt", "mqtt://b", "--mqtt-user", "plant",
                                           "--mqtt-password-file", file.fileName()}, &options, &error);
    QCOMPARE(parsed, accepted);
    if (!accepted)
        QVERIFY2(error.contains(QStringLiteral("может прочитать любой пользователь")), qPrintable(error));
    // Checked for the refused row too: a refusal comes as an error, not as a warning.
    QCOMPARE(!options.warnings.isEmpty(), warned);
}

void TestAgentOptions::passwordFileThatIsAPipeIsRefusedAtOnce()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pw");
    // Mode 0600 passes the permission check, so the refusal must come from the file type. Nobody
    // writes to the pipe, and an ordinary blocking open for reading would wait for a writer and
    // hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    AgentOptions options;
    QString error;
    QVERIFY(!parseAgentOptions({"--port", "p", "--mqtt", "mqtt://b", "--mqtt-password-file", fifo}, &options, &error));
    QVERIFY2(error.contains(QStringLiteral("не обычный файл")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestAgentOptions)
// An agent that only serves SNMP needs neither a broker nor a metrics page.
void TestAgentOptions::snmpSubagentAloneIsSomethingToDo()
{
    AgentOptions options;
    QString error;
    QVERIFY2(parseAgentOptions({"--port", "p", "--snmp-agentx", "/run/agentx//master", "--snmp-heartbeat", "30"},
                               &options, &error),
             qPrintable(error));
    // The doubled slash is collapsed, so the path is stored in its tidy form.
    QCOMPARE(options.snmpAgentx, QStringLiteral("/run/agentx/master"));
    QCOMPARE(options.snmpHeartbeatMs, 30000);
    QVERIFY(!options.mqttEnabled);
    QVERIFY(!options.metricsEnabled);
    // A fresh object, so the 30 seconds parsed above cannot hide the default of 60.
    AgentOptions defaults;
    QVERIFY(parseAgentOptions({"--port", "p", "--snmp-agentx", "/var/agentx/master"}, &defaults, &error));
    QCOMPARE(defaults.snmpHeartbeatMs, 60000);
}

#include "tst_agentoptions.moc"
