// zarionctl against virma-sim on a pseudo-terminal: each command's result equals
// what the simulator says of itself, and each error road ends with its exit code
// and the operator's text.

#include "helpers/ctlrun.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The simulator's own "status" line as a map of its words.
QMap<QString, QString> simulatorStatus(SimulatorProcess &sim)
{
    // Each word is cut at its first "=": "mode=discharge" gives "mode" and "discharge", and later
    // "=" signs stay in the value. With no reply the map is empty and lookups give empty strings.
    QMap<QString, QString> words;
    const QStringList reply = sim.command(QStringLiteral("status"));
    for (const QString &word : reply.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.insert(word.section(QLatin1Char('='), 0, 0), word.section(QLatin1Char('='), 1));
    return words;
}

// A value polled at some moment between two readings of a plant that moves steadily lies
// between them, give or take the plant's noise; the text says what was seen.
QString outsideReadings(double polled, double before, double after, double margin)
{
    // The two readings may come in either order, since the plant can rise or fall. With 54.0
    // before, 52.0 after and a margin of 0.1, values from 51.9 to 54.1 pass and give an empty
    // string.
    if (polled >= qMin(before, after) - margin && polled <= qMax(before, after) + margin)
        return QString();
    return QStringLiteral("%1 not within %2 of %3..%4").arg(polled).arg(margin).arg(before).arg(after);
}

// The position in the list is the number expected in "battery_mode": "discharge" is 0 and
// "disconnected" is 6. The order is therefore part of the check, and an unknown word gives -1.
int modeCode(const QString &name)
{
    return QStringList{"discharge", "charge", "float", "boost", "limited-charge", "equalizing", "disconnected"}
        .indexOf(name);
}

// Works like modeCode(), for "test_status": "epu" is 0 and "stopped" is 4.
int statusCode(const QString &name)
{
    return QStringList{"epu", "not-started", "running", "finished", "stopped"}.indexOf(name);
}

} // namespace

class TestZarionCtl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this slot by its name after each test function and each data row, even when a
    // check failed and the test returned early.
    void cleanup();

    void versionIsTheProjects();
    void helpListsTheCommandsInRussian();
    void wrongCommandLineExitsTwo_data();
    void wrongCommandLineExitsTwo();
    void statusJsonEqualsTheSimulator();
    void statusForPeopleByPublishedName();
    void statusShowsRaisedAlarms();
    void unknownPortExitsOne();
    void wrongCrcExitsOneWithTheLinkReport();
    void refusedPollExitsThree();
    void silentControllerExitsOne();

private:
    // Kept out of the slots, because Qt Test would run a private slot without parameters as a
    // test.
    bool startSimulator(const QStringList &arguments = QStringList());

    PrivateRuntime m_runtime;
    TemporaryWorkDir m_workDir;
    // Null while no simulator runs. cleanup() deletes it after each test; the parent given in
    // startSimulator() only covers what is left when the test object goes.
    SimulatorProcess *m_sim = nullptr;
};

void TestZarionCtl::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_workDir.isValid());
}

void TestZarionCtl::cleanup()
{
    // Tests that need no simulator also end here, hence the null check.
    if (m_sim)
        m_sim->stop();
    delete m_sim;
    // startSimulator() calls cleanup() again, so a pointer left set would be deleted twice.
    m_sim = nullptr;
}

bool TestZarionCtl::startSimulator(const QStringList &arguments)
{
    // A second start within one test replaces the running simulator instead of leaking it.
    cleanup();
    m_sim = new SimulatorProcess(this);
    return m_sim->start(arguments);
}

void TestZarionCtl::versionIsTheProjects()
{
    const CtlRun run = CtlRun::run({QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    // ZARION_VERSION must be a string literal for QStringLiteral to accept it. The comparison is
    // exact, down to the single closing newline.
    QCOMPARE(run.outText(), QStringLiteral("zarionctl %1\n").arg(QStringLiteral(ZARION_VERSION)));
}

void TestZarionCtl::helpListsTheCommandsInRussian()
{
    const CtlRun general = CtlRun::run({QStringLiteral("--help")});
    QCOMPARE(general.exitCode, 0);
    QVERIFY(general.outText().startsWith(QStringLiteral("Использование: zarionctl КОМАНДА [параметры]")));
    // The two leading spaces pick out the entry in the command list rather than a mention
    // elsewhere in the text.
    QVERIFY(general.outText().contains(QStringLiteral("  status")));
    // No port is given, yet the exit code is 0: a request for help takes precedence over the
    // missing-port error that the plain command gives.
    const CtlRun status = CtlRun::run({QStringLiteral("status"), QStringLiteral("--help")});
    QCOMPARE(status.exitCode, 0);
    QVERIFY(status.outText().startsWith(QStringLiteral("Использование: zarionctl status --port ПОРТ [--json]")));
    QVERIFY(status.err.isEmpty());
}

void TestZarionCtl::wrongCommandLineExitsTwo_data()
{
    // Each row holds the whole error text. The help hint names the general help until a command is
    // recognised, then the help of that command.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing") << QStringList() << "Не указана команда.\nСправка: zarionctl --help\n";
    QTest::newRow("unknown command") << QStringList{"statsu"}
                                     << "Неизвестная команда: statsu.\nСправка: zarionctl --help\n";
    QTest::newRow("status without port") << QStringList{"status"}
                                         << "Не указан порт контроллера: --port ПОРТ.\n"
                                            "Справка: zarionctl status --help\n";
    // The port "x" is only a filler: these rows expect exit code 2, not the 1 of an unknown port,
    // so the arguments must be judged before the port is looked up.
    QTest::newRow("status with a stray word") << QStringList{"status", "now", "--port", "x"}
                                              << "Лишний параметр: now.\nСправка: zarionctl status --help\n";
    QTest::newRow("status with an unknown option") << QStringList{"status", "--port", "x", "--yaml"}
                                                   << "Неизвестный параметр: --yaml.\n"
                                                      "Справка: zarionctl status --help\n";
}

void TestZarionCtl::wrongCommandLineExitsTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CtlRun run = CtlRun::run(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, error);
    // Errors go to the error stream alone, so a script that reads the output gets nothing to
    // mistake for a result.
    QVERIFY(run.out.isEmpty());
}

void TestZarionCtl::statusJsonEqualsTheSimulator()
{
    QVERIFY(startSimulator());
    // With the mains failed, the expected "mains_failed" is true, which a missing JSON key, read
    // as false, could not match.
    QVERIFY(m_sim->commandOk(QStringLiteral("mains fail")));
    // The battery takes the load at the plant's next step: the poll must not see the moment before.
    QTRY_COMPARE_WITH_TIMEOUT(simulatorStatus(*m_sim).value("mode"), QStringLiteral("discharge"), 10000);
    // The first of two readings that enclose the poll; it serves only for voltage and current,
    // which drift while zarionctl runs.
    const QMap<QString, QString> before = simulatorStatus(*m_sim);
    const CtlRun run = CtlRun::run({QStringLiteral("status"), QStringLiteral("--port"), m_sim->portPath(),
                                    QStringLiteral("--json")}, m_workDir.path());
    // Taken after the run. Mode, test status, mains, contactor and capacity are held to this
    // reading without a margin.
    const QMap<QString, QString> sim = simulatorStatus(*m_sim);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonObject json = run.json();
    QCOMPARE(json.value("battery_mode").toInt(), modeCode(sim.value("mode")));
    QCOMPARE(json.value("test_status").toInt(), statusCode(sim.value("status")));
    QCOMPARE(json.value("mains_failed").toBool(), sim.value("mains") == QLatin1String("fail"));
    QCOMPARE(json.value("contactor_closed").toBool(), sim.value("contactor") == QLatin1String("closed"));
    // The battery still takes up the load while zarionctl starts and polls (longer on a busy
    // or instrumented machine): what it polled lies between the console's answers before and
    // after it.
    const QString voltage = outsideReadings(json.value("battery_voltage_v").toDouble(),
                                            before.value("voltage").toDouble(), sim.value("voltage").toDouble(), 0.1);
    QVERIFY2(voltage.isEmpty(), qPrintable(voltage));
    const QString current = outsideReadings(json.value("battery_current_a").toDouble(),
                                            before.value("current").toDouble(), sim.value("current").toDouble(), 0.5);
    QVERIFY2(current.isEmpty(), qPrintable(current));
    QCOMPARE(json.value("battery_capacity_ah").toDouble(), sim.value("capacity").toDouble());
    const QDateTime simClock = QDateTime::fromString(sim.value("clock"), Qt::ISODate);
    // The simulator's clock is read after the poll, so the two times differ by however long
    // zarionctl took to finish; five seconds either way are allowed.
    QVERIFY(qAbs(json.value("controller_time_unix").toDouble() - double(simClock.toSecsSinceEpoch())) <= 5);
    // The same alarm is checked in both its forms, as a flag under its key and as the operator's
    // text in the list.
    QVERIFY(json.value("alarms").toObject().value("mains").toBool());
    QVERIFY(json.value("active_alarms").toArray().contains(QStringLiteral("Авария сети")));
    QVERIFY(run.err.isEmpty());
}

void TestZarionCtl::statusForPeopleByPublishedName()
{
    QVERIFY(startSimulator());
    // Only the file name of the published link is passed, without its directory, so zarionctl has
    // to find the port from the bare name.
    const QString name = QFileInfo(m_sim->publishedLink()).fileName();
    const CtlRun run = CtlRun::run({QStringLiteral("status"), QStringLiteral("--port"), name}, m_workDir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString text = run.outText();
    QVERIFY2(text.contains(QStringLiteral("Сеть: НОРМА\n")), qPrintable(text));
    // Only the form is checked here, a number with two decimals and its unit; the JSON test
    // compares the values themselves.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("Напряжение: \\d+\\.\\d\\d В\n"))));
    QVERIFY(text.contains(QStringLiteral("Контактор: замкнут\n")));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("Часы контроллера: \\d\\d\\.\\d\\d\\.\\d{4} "))));
}

void TestZarionCtl::statusShowsRaisedAlarms()
{
    QVERIFY(startSimulator());
    // The contactor is closed in a fresh simulator, as the previous test expects, so the text can
    // change only through this command.
    QVERIFY(m_sim->commandOk(QStringLiteral("contactor open")));
    const CtlRun run = CtlRun::run({QStringLiteral("status"), QStringLiteral("--port"), m_sim->portPath()},
                                   m_workDir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.outText().contains(QStringLiteral("Контактор: разомкнут\n")), qPrintable(run.outText()));
}

void TestZarionCtl::unknownPortExitsOne()
{
    // No simulator is needed. The command line itself is well formed, so the exit code is 1 and
    // not 2, and the message repeats the path as it was given.
    const CtlRun run = CtlRun::run({QStringLiteral("status"), QStringLiteral("--port"),
                                    QStringLiteral("/dev/no-such-line")}, m_workDir.path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("Порт «/dev/no-such-line» не найден.\n"));
}

void TestZarionCtl::wrongCrcExitsOneWithTheLinkReport()
{
    QVERIFY(startSimulator());
    // The fault is tied to command 4, the one refusedPollExitsThree() also aims at, so the status
    // request has to run into it.
    QVERIFY(m_sim->commandOk(QStringLiteral("fault crc on cmd 4")));
    const CtlRun run = CtlRun::run({QStringLiteral("status"), QStringLiteral("--port"), m_sim->portPath()},
                                   m_workDir.path());
    QCOMPARE(run.exitCode, 1);
    // Only the beginning is compared, which leaves room for further details of the link report
    // after these two lines.
    QVERIFY2(run.err.startsWith(QStringLiteral("Ошибка соединения.\nКонтрольная сумма не верна.\n")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    // The report is expected in the directory that was passed to run(), which keeps it inside the
    // test's temporary directory.
    QVERIFY(QFileInfo::exists(m_workDir.filePath(QStringLiteral("data_error_send.xml"))));
}

void TestZarionCtl::refusedPollExitsThree()
{
    QVERIFY(startSimulator());
    // Here the simulator does answer, but with error 2. A refusal has its own exit code, 3, apart
    // from the 1 used for a failed link, and its own text.
    QVERIFY(m_sim->commandOk(QStringLiteral("fault error 2 cmd 4")));
    const CtlRun run = CtlRun::run({QStringLiteral("status"), QStringLiteral("--port"), m_sim->portPath()},
                                   m_workDir.path());
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.err, QStringLiteral("Отправлена неизвестная команда.\n"));
}

// The one test that waits out the protocol: two link checks of five silent waits each.
void TestZarionCtl::silentControllerExitsOne()
{
    QVERIFY(startSimulator());
    // Unlike the faults above, this one names no command. The run lasts through all ten waits
    // before zarionctl gives up.
    QVERIFY(m_sim->commandOk(QStringLiteral("fault silence on")));
    const CtlRun run = CtlRun::run({QStringLiteral("status"), QStringLiteral("--port"), m_sim->portPath()},
                                   m_workDir.path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("Превышено время ожидания ответа.\n"));
}

// Runs the tests under QCoreApplication, so no display is needed while the QTRY macros still have
// an event loop.
QTEST_GUILESS_MAIN(TestZarionCtl)
#include "tst_zarionctl.moc"
