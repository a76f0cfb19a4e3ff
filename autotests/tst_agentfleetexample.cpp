// The example configuration the package installs for the agent of many controllers, read
// by the agent's own reader as an administrator would copy it, and held against the unit
// that runs it: what the file asks the agent to write lies where the unit lets it write.

#include "agent/agentconfig.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// The path is joined to the source folder fixed at build time, so the files are read from the
// source tree and not from an installed copy. A file that cannot be opened gives an empty array,
// which makes the callers' content checks fail.
QByteArray sourceFile(const QString &relative)
{
    QFile file(QStringLiteral(ZARION_SOURCE_DIR "/") + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The values of one key of the unit's [Service] section, each line's words.
QStringList unitValues(const QByteArray &unit, const QString &key)
{
    QStringList values;
    // With the multiline option ^ and $ match at every line, so the key must begin its line and a
    // commented-out setting is passed over.
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(key), QRegularExpression::MultilineOption);
    auto matches = line.globalMatch(QString::fromUtf8(unit));
    // Words from repeated lines go into one flat list: "StateDirectory=zarion zarion/history" adds
    // "zarion" and "zarion/history".
    while (matches.hasNext())
        values << matches.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return values;
}

QString labelsText(const AgentConfig::Controller &controller)
{
    QStringList pairs;
    // The order of the file is kept, so an expected text such as "site=north,feeder=3" checks the
    // order of the labels too.
    for (const auto &label : controller.labels)
        pairs << label.first + QLatin1Char('=') + label.second;
    return pairs.join(QLatin1Char(','));
}

} // namespace

// The example is parsed anew before every test and every data row, and the outcome is kept in the
// members; tests that use m_config check m_read first.
class TestAgentFleetExample : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void exampleIsReadWithEveryController_data();
    void exampleIsReadWithEveryController();
    void historyLiesWhereTheUnitMayWrite();
    void unitReadsTheFileTheExampleIsFor();

private:
    AgentConfig m_config;
    QString m_error;
    bool m_read = false;
    // Lives as long as the test object, so the password file named in the parsed configuration
    // still exists while the tests run.
    QTemporaryDir m_dir;
};

// The example as installed, its password file moved to a private folder of the test's.
void TestAgentFleetExample::init()
{
    QVERIFY(m_dir.isValid());
    const QString password = m_dir.filePath(QStringLiteral("agent.password"));
    QFile file(password);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("secret\n");
    file.close();
    // Readable and writable by the owner alone, the usual mode for a password file.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QByteArray text = sourceFile(QStringLiteral("deploy/agent-fleet-example.conf"));
    QVERIFY(!text.isEmpty());
    // replace() does nothing, without a word, when the path is not found; the configuration would
    // then still point at the system's own password file.
    QVERIFY(text.contains("/etc/zarion/agent.password"));
    text.replace("/etc/zarion/agent.password", password.toUtf8());
    // A fresh object, so nothing from the previous row can stand in for a value that this reading
    // fails to set.
    m_config = AgentConfig();
    m_error.clear();
    // The result is stored and not checked here, so that the tests depending on it can fail with
    // the reader's own message.
    m_read = parseAgentConfig(text, QStringLiteral("agent.conf"), &m_config, &m_error);
}

void TestAgentFleetExample::exampleIsReadWithEveryController_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("pollMs");
    QTest::addColumn<QString>("topicPrefix");
    QTest::addColumn<QString>("labels");

    // Intervals are in milliseconds. This row and the depot share 5000, while north-2 sets 30000
    // for itself, which shows that a section's value wins over the common one.
    QTest::newRow("device server port") << "north-1" << "tcp://192.0.2.17:4001" << 5000 << "zarion"
                                        << "site=north,feeder=3";
    QTest::newRow("slow line with its own interval") << "north-2" << "tcp://192.0.2.17:4002" << 30000 << "zarion"
                                                     << "site=north,feeder=4";
    QTest::newRow("own serial port and prefix") << "depot" << "/dev/ttyUSB0" << 5000 << "zarion/depot"
                                                << "site=depot";
}

void TestAgentFleetExample::exampleIsReadWithEveryController()
{
    QFETCH(QString, name);
    QFETCH(QString, port);
    QFETCH(int, pollMs);
    QFETCH(QString, topicPrefix);
    QFETCH(QString, labels);
    QVERIFY2(m_read, qPrintable(m_error));
    // Exactly as many as there are rows, and each row is found by name below, so a controller
    // added to the example needs a row here as well.
    QCOMPARE(m_config.controllers.size(), 3);
    const auto found = std::find_if(m_config.controllers.cbegin(), m_config.controllers.cend(),
                                    [&](const AgentConfig::Controller &c) { return c.name == name; });
    QVERIFY(found != m_config.controllers.cend());
    // Joins the agent's common settings with this controller's own, so the broker and metrics
    // values checked below must come out the same for every row.
    const AgentOptions options = m_config.optionsFor(*found);
    QCOMPARE(options.port, port);
    QCOMPARE(options.pollIntervalMs, pollMs);
    QCOMPARE(options.topicPrefix, topicPrefix);
    QCOMPARE(labelsText(*found), labels);
    QVERIFY(options.mqttTls);
    QCOMPARE(options.mqttHost, QStringLiteral("broker.site.example"));
    QVERIFY(options.metricsEnabled);
    QCOMPARE(options.metricsHost, QStringLiteral("127.0.0.1"));
}

// Under ProtectSystem=strict the agent writes only into its state directories: a history
// folder elsewhere would leave every plant without its history.
void TestAgentFleetExample::historyLiesWhereTheUnitMayWrite()
{
    QVERIFY2(m_read, qPrintable(m_error));
    const QByteArray unit = sourceFile(QStringLiteral("deploy/systemd/zarion-agent.service"));
    QVERIFY(unit.contains("ProtectSystem=strict"));
    // systemd takes these names relative to /var/lib, so the absolute paths below are shortened
    // before they are compared.
    const QStringList states = unitValues(unit, QStringLiteral("StateDirectory"));
    QVERIFY(!states.isEmpty());
    const QString history = m_config.agent.history.folder;
    QVERIFY(m_config.agent.history.enabled);
    // "/var/lib/" has 9 characters, so "/var/lib/zarion/history" becomes "zarion/history". mid()
    // cuts 9 characters from any path, hence the separate check of the beginning. The rest must
    // equal an entry; a folder deeper inside one would not match.
    QVERIFY2(states.contains(history.mid(int(qstrlen("/var/lib/")))) && history.startsWith(QLatin1String("/var/lib/")),
             qPrintable(history + QStringLiteral(" not in ") + states.join(QLatin1Char(' '))));
    // Without history_dir the agent's default, $XDG_DATA_HOME/zarion/history, lands there too.
    const QStringList environment = unitValues(unit, QStringLiteral("Environment"));
    QVERIFY(environment.contains(QStringLiteral("XDG_DATA_HOME=/var/lib")));
    QVERIFY(states.contains(QStringLiteral("zarion/history")));
    const QStringList working = unitValues(unit, QStringLiteral("WorkingDirectory"));
    // One word in all, so first() below is the unit's whole answer and not one of several.
    QCOMPARE(working.size(), 1);
    QVERIFY(states.contains(working.first().mid(int(qstrlen("/var/lib/")))));
}

void TestAgentFleetExample::unitReadsTheFileTheExampleIsFor()
{
    const QByteArray unit = sourceFile(QStringLiteral("deploy/systemd/zarion-agent.service"));
    const QStringList start = unitValues(unit, QStringLiteral("ExecStart"));
    const int config = int(start.indexOf(QStringLiteral("--config")));
    // indexOf gives -1 when the option is absent, and position 0 is the program itself, so a true
    // option lies above 0; the second part makes sure a path follows it.
    QVERIFY(config > 0 && config + 1 < start.size());
    const QByteArray example = sourceFile(QStringLiteral("deploy/agent-fleet-example.conf"));
    // The example's first line has to name the path the unit passes to --config: if that is
    // /etc/zarion/agent.conf, the file begins "# /etc/zarion/agent.conf for zarion-agent.service".
    // Changing either one means changing the other.
    QVERIFY(example.startsWith("# " + start.at(config + 1).toUtf8() + " for zarion-agent.service"));
}

QTEST_GUILESS_MAIN(TestAgentFleetExample)
#include "tst_agentfleetexample.moc"
