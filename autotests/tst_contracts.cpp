// The documents scripts and historians read: every JSON document zarionctl prints and
// every JSON message the agent publishes, from real runs against virma-sim and a real
// broker, validated against docs/schemas/ with Debian's python3-jsonschema; a document
// changed the way a careless release would change it is rejected.

#include "helpers/agentprocess.h"
#include "helpers/ctlrun.h"
#include "helpers/firmwareimage.h"
#include "helpers/mosquittobroker.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <functional>

namespace {

const int kWait = 60000;

struct Validation
{
    int exitCode = -1;
    QString output;
};

// The project's schema validator over these files.
Validation validate(const QStringList &files)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral(ZARION_SOURCE_DIR "/autotests/scripts/validate_documents.py"),
                             QStringLiteral(ZARION_SOURCE_DIR "/docs/schemas")}
                     + files);
    Validation result;
    if (!python.waitForFinished(120000))
        return result;
    result.exitCode = python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
    result.output = QString::fromUtf8(python.readAll());
    return result;
}

QString kindOf(const QByteArray &document)
{
    return QJsonDocument::fromJson(document).object().value(QStringLiteral("schema")).toString();
}

// A JSON object with one change made by the caller.
QByteArray changed(const QByteArray &document, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject json = QJsonDocument::fromJson(document).object();
    change(json);
    return QJsonDocument(json).toJson();
}

} // namespace

class TestContracts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyDocumentOfARealRunMatchesItsSchema();
    void changedStatusDocumentIsRejected_data();
    void changedStatusDocumentIsRejected();

private:
    CtlRun ctl(const QStringList &arguments);
    void keep(const QString &name, const QByteArray &document);
    void collectCommandDocuments();
    void collectAgentDocuments();

    PrivateRuntime m_runtime;
    TemporaryWorkDir m_workDir;
    SimulatorProcess m_sim;
    QStringList m_files;
    QByteArray m_status;
};

void TestContracts::initTestCase()
{
    qputenv("TZ", "Europe/Moscow");
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_workDir.isValid());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(QDir(m_workDir.path()).mkpath(QStringLiteral("documents")));
}

void TestContracts::cleanupTestCase()
{
    m_sim.stop();
}

CtlRun TestContracts::ctl(const QStringList &arguments)
{
    return CtlRun::run(arguments + QStringList{QStringLiteral("--port"), m_sim.portPath()}, m_workDir.path(), 120000);
}

void TestContracts::keep(const QString &name, const QByteArray &document)
{
    const QString path = m_workDir.filePath(QStringLiteral("documents/") + name + QStringLiteral(".json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(document), qint64(document.size()));
    m_files.append(path);
}

void TestContracts::collectCommandDocuments()
{
    const QString settingsFile = m_workDir.filePath(QStringLiteral("settings.xml"));
    const QString image = writeImageFile(m_workDir.filePath(QStringLiteral("image.bin")), randomFirmwareImage(4096, 29));
    QVERIFY(!image.isEmpty());
    const QVector<QPair<QString, QStringList>> runs = {
        {"status", {"status", "--json"}},
        {"archive", {"archive", "--json"}},
        {"archive-test", {"archive", "--test", "1", "--html", m_workDir.filePath("t.html"), "--json"}},
        {"archive-file", {"archive", "--save", m_workDir.filePath("archive.xml"), "--json"}},
        {"health", {"health", "--json"}},
        {"clock", {"clock", "get", "--json"}},
        {"clock-set", {"clock", "sync", "--json"}},
        {"settings", {"settings", "show", "--json"}},
        {"settings-file-get", {"settings", "get", settingsFile, "--json"}},
        {"settings-file-put", {"settings", "put", settingsFile, "--json"}},
        {"command-start", {"test", "start", "--yes", "--json"}},
        {"command-stop", {"test", "stop", "--yes", "--json"}},
        {"firmware", {"firmware", image, "--json"}},
    };
    for (const auto &run : runs) {
        const CtlRun done = ctl(run.second);
        QVERIFY2(done.exitCode == 0, qPrintable(run.first + QStringLiteral(": ") + done.err));
        keep(run.first, done.out);
    }
    m_status = ctl({QStringLiteral("status"), QStringLiteral("--json")}).out;
}

// What the agent publishes while it runs, and what its history then gives the commands.
void TestContracts::collectAgentDocuments()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    MqttSubscriber subscriber(broker.port(), QStringLiteral("zarion/#"));
    QVERIFY(subscriber.waitStarted());
    const QString history = m_workDir.filePath(QStringLiteral("history"));
    AgentProcess agent;
    agent.process().setWorkingDirectory(m_workDir.path());
    QVERIFY(agent.start({"--port", m_sim.portPath(), "--mqtt", broker.url(), "--history-dir", history,
                         "--state-interval", "1"}));
    for (const QString leaf : {"/state", "/alarms", "/health", "/events"})
        QVERIFY2(!subscriber.waitFor(leaf, kWait).isEmpty(), qPrintable(leaf + agent.log()));
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.messages().join('\n').contains(QStringLiteral("/tests/")), kWait);
    QVERIFY(agent.terminate(10000));
    int n = 0;
    for (const QString &line : subscriber.messages()) {
        const QByteArray payload = line.section(QLatin1Char(' '), 2).toUtf8();
        if (payload.startsWith('{'))
            keep(QStringLiteral("mqtt-%1").arg(++n), payload);
    }
    for (const auto &run : QVector<QPair<QString, QStringList>>{
             {"events", {"events", "--history-dir", history, "--json"}},
             {"history", {"history", "--history-dir", history, "--what", "battery_voltage,block_1_voltage", "--step", "1m", "--json"}}}) {
        const CtlRun done = CtlRun::run(run.second, m_workDir.path());
        QVERIFY2(done.exitCode == 0, qPrintable(run.first + QStringLiteral(": ") + done.err));
        keep(run.first, done.out);
    }
}

void TestContracts::everyDocumentOfARealRunMatchesItsSchema()
{
    collectCommandDocuments();
    collectAgentDocuments();
    QSet<QString> kinds;
    for (const QString &path : m_files) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        kinds.insert(kindOf(file.readAll()));
    }
    // Every published schema is met by a real document, and no document goes without one.
    QSet<QString> published;
    for (const QString &name : QDir(QStringLiteral(ZARION_SOURCE_DIR "/docs/schemas")).entryList({"*.schema.json"}))
        published.insert(QStringLiteral("zarion.%1/1").arg(name.section(QLatin1Char('.'), 0, 0)));
    QCOMPARE(kinds, published);
    const Validation result = validate(m_files);
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

void TestContracts::changedStatusDocumentIsRejected_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("key renamed") << "rename";
    QTest::newRow("number given as text") << "text";
    QTest::newRow("key removed") << "remove";
    QTest::newRow("key added without its description") << "add";
    QTest::newRow("another major version") << "major";
    QTest::newRow("no schema key") << "unnamed";
    QTest::newRow("alarm flag as a number") << "flag";
}

void TestContracts::changedStatusDocumentIsRejected()
{
    QFETCH(QString, change);
    if (m_status.isEmpty())
        m_status = ctl({QStringLiteral("status"), QStringLiteral("--json")}).out;
    QCOMPARE(kindOf(m_status), QStringLiteral("zarion.status/1"));
    const QByteArray document = changed(m_status, [&change](QJsonObject &json) {
        const QJsonValue voltage = json.value(QStringLiteral("battery_voltage_v"));
        if (change == QLatin1String("rename")) {
            json.remove(QStringLiteral("battery_voltage_v"));
            json.insert(QStringLiteral("battery_voltage"), voltage);
        } else if (change == QLatin1String("text")) {
            json.insert(QStringLiteral("battery_voltage_v"), QString::number(voltage.toDouble()));
        } else if (change == QLatin1String("remove")) {
            json.remove(QStringLiteral("mains_failed"));
        } else if (change == QLatin1String("add")) {
            json.insert(QStringLiteral("battery_power_w"), 1.0);
        } else if (change == QLatin1String("major")) {
            json.insert(QStringLiteral("schema"), QStringLiteral("zarion.status/2"));
        } else if (change == QLatin1String("unnamed")) {
            json.remove(QStringLiteral("schema"));
        } else {
            QJsonObject alarms = json.value(QStringLiteral("alarms")).toObject();
            alarms.insert(QStringLiteral("mains"), 0);
            json.insert(QStringLiteral("alarms"), alarms);
        }
    });
    const QString path = m_workDir.filePath(QStringLiteral("changed-%1.json").arg(change));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(document);
    file.close();
    const QString originalPath = m_workDir.filePath(QStringLiteral("unchanged.json"));
    QFile original(originalPath);
    QVERIFY(original.open(QIODevice::WriteOnly));
    original.write(m_status);
    original.close();
    QCOMPARE(validate({originalPath}).exitCode, 0);
    const Validation result = validate({path});
    QVERIFY2(result.exitCode == 1, qPrintable(result.output));
    QVERIFY(result.output.startsWith(QStringLiteral("INVALID ")));
}

QTEST_GUILESS_MAIN(TestContracts)
#include "tst_contracts.moc"
