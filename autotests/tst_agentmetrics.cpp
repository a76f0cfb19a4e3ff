/*
 * Checks the Prometheus side of the agent in two ways. Some tests fill the metrics, index page or
 * archive types by hand and look at the text or result they give. The others start a simulator,
 * then an agent on its port with metrics on port 0, ask the agent which port it got, and scrape
 * that until an awaited sample shows. Samples are looked up by their series name with its labels,
 * so a wrong label fails like a wrong value, and promtool judges the format. Tests that need a
 * past write a history file before the agent starts.
 */
#include "agent/agentmetrics.h"
#include "agent/healthjson.h"
#include "agent/metricsindexpage.h"
#include "documents/livestatereader.h"
#include "documents/plantvariables.h"
#include "helpers/agentprocess.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "helpers/metricsscrape.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

using MetricsScrape::promtoolComplaints;

// One text of the identification as PlantVariables::ofSettings gives it to the info series.
PlantVariable identityText(const QString &label, const QString &text)
{
    // The metric name and help are the same whatever the label, so several of these in one list
    // can form one info series. The label "firmware" with the text "1.4.2" is expected on the page
    // as firmware="1.4.2". An empty text is passed on unchanged, and
    // infoSeriesCarriesTheIdentityEscaped() relies on that.
    PlantVariable v;
    v.name = QStringLiteral("controller.") + label;
    v.metric = QStringLiteral("zarion_controller_info");
    v.metricHelp = QStringLiteral("Always 1.");
    v.metricLabelName = label;
    v.metricLabel = text;
    v.value = text;
    return v;
}

using MetricsScrape::sample;
using MetricsScrape::scrape;

// Milliseconds, the longest one wait may take. The QTRY macros go on as soon as their condition
// holds, so a passing run does not spend this time.
const int kWait = 30000;
// The request that reads the live state, as the simulator logs it.
const int kReadValues = 4;

}  // namespace

// There are no fields and no init() or cleanup(): each test holds its helpers as locals. C++
// destroys them in reverse order, so where both run the agent goes before the simulator, and the
// work directory outlives them. Keep the order of declaration when adding a test. Qt Test runs a
// function once per row of the function named like it with _data.
class TestAgentMetrics : public QObject
{
    Q_OBJECT

private slots:
    void pageWithoutStatePassesPromtool();
    void testRunningIsOneOnlyWhileATestRuns_data();
    void testRunningIsOneOnlyWhileATestRuns();
    void latestTestIsTheCompletedOneThatStartedLast_data();
    void latestTestIsTheCompletedOneThatStartedLast();
    void scrapeOfAPollingAgentPassesPromtoolAndHoldsTheSimulatorsValues();
    void blocksAndBatteryTemperatureAreSeriesOfTheirOwn();
    void infoSeriesCarriesTheIdentityEscaped();
    void indexPageEscapesTheNamesItShows();
    void rootNamesTheControllerAndOtherPathsAreNotServed();
    void runtimeOnFloatIsAtTheLoadOfTheLastMainsFailureInTheHistory();
    void chargeInAMainsFailureIsCountedFromItsStartInTheHistory();
    void exampleAlertingRulesPassPromtool();
    void plantSamplesOnlyWhileTheStateIsCurrent_data();
    void plantSamplesOnlyWhileTheStateIsCurrent();
    void killedSimulatorLeavesTheLinkDownAndNoPlantSample();
    void pollIntervalSetsHowOftenTheControllerIsPolled_data();
    void pollIntervalSetsHowOftenTheControllerIsPolled();
};

// The page has to be valid before the first live state is in: a serial and some error counts are
// enough for it.
void TestAgentMetrics::pageWithoutStatePassesPromtool()
{
    AgentMetrics metrics;
    // A quote and a backslash, both of which the text format wants escaped in a label value: a"b\c
    // has to appear as a\"b\\c.
    metrics.setSerial(QStringLiteral("a\"b\\c"));
    metrics.countPollError(QStringLiteral("crc"));
    // A kind the metrics do not know is expected under kind="other" instead of its own text, so
    // unforeseen texts add no series of their own.
    metrics.countPollError(QStringLiteral("no such kind"));
    const QByteArray page = metrics.page();
    QCOMPARE(promtoolComplaints({"check", "metrics"}, page), QString());
    // Left open after "kind=", so that the two checks below add their own kind and the closing
    // brace.
    const QString labels = QStringLiteral("{serial=\"a\\\"b\\\\c\",kind=");
    QCOMPARE(sample(page, "zarion_poll_errors_total" + labels + "\"crc\"}"), 1.0);
    QCOMPARE(sample(page, "zarion_poll_errors_total" + labels + "\"other\"}"), 1.0);
    // Without a live state the voltage is left off the page, not shown as 0, which would read as a
    // dead battery.
    QVERIFY(!page.contains("zarion_battery_voltage_volts"));
}

// Status 2 alone gives 1. The last row stands for a code outside the known ones, which must not be
// taken for a running test.
void TestAgentMetrics::testRunningIsOneOnlyWhileATestRuns_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<double>("running");
    QTest::newRow("power plant mode") << 0 << 0.0;
    QTest::newRow("no test started") << 1 << 0.0;
    QTest::newRow("test running") << 2 << 1.0;
    QTest::newRow("test completed") << 3 << 0.0;
    QTest::newRow("test stopped") << 4 << 0.0;
    QTest::newRow("unknown code") << 255 << 0.0;
}

void TestAgentMetrics::testRunningIsOneOnlyWhileATestRuns()
{
    QFETCH(int, status);
    QFETCH(double, running);
    LiveState state;
    // The state is put together by hand, not parsed by readLiveState(), so its ok flag has to be
    // set here.
    state.ok = true;
    state.values.status = quint8(status);
    AgentMetrics metrics;
    metrics.setSerial(QStringLiteral("7"));
    metrics.setLiveState(state, QDateTime::currentDateTimeUtc());
    // Both this and the next call are needed: the running flag is a plant series, and those are on
    // the page only with the link up and the state current, as
    // plantSamplesOnlyWhileTheStateIsCurrent() checks.
    metrics.setLinkUp(true);
    metrics.setStateCurrent(true);
    QCOMPARE(sample(metrics.page(), "zarion_test_running{serial=\"7\"}"), running);
}

// Each test of the archive as "<day of its start>c" when completed, "<day>i" when not,
// in archive order; the archive need not be in time order.
void TestAgentMetrics::latestTestIsTheCompletedOneThatStartedLast_data()
{
    // The second column is an index into the archive, not a day, and -1 means no completed test.
    // In "3c 20c 11c 25i" day 25 is the latest but incomplete, so day 20 wins, at index 1.
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("latest");
    QTest::newRow("newest first") << "20c 3c 11c" << 0;
    QTest::newRow("newest last") << "3c 11c 20c" << 2;
    QTest::newRow("newest in the middle") << "3c 20c 11c" << 1;
    QTest::newRow("a newer incomplete test is passed over") << "3c 20c 11c 25i" << 1;
    QTest::newRow("an incomplete test first is passed over") << "25i 11c 3c" << 1;
    QTest::newRow("none completed") << "4i 9i" << -1;
    QTest::newRow("empty archive") << "" << -1;
}

void TestAgentMetrics::latestTestIsTheCompletedOneThatStartedLast()
{
    QFETCH(QString, archive);
    QFETCH(int, latest);
    // A fixed start in UTC keeps the result free of the machine's clock and zone. "20c" becomes a
    // completed test begun on 21 January 2024 at 08:00.
    const QDateTime origin(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    ArchiveHealth health;
    // Skipping empty parts matters for the "empty archive" row: splitting an empty string would
    // otherwise give one empty part, which has no last letter to chop off.
    for (const QString &test : archive.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        TestHealth one;
        one.begin = origin.addDays(test.chopped(1).toInt());
        one.completed = test.endsWith(QLatin1Char('c'));
        health.tests.append(one);
    }
    QCOMPARE(newestCompletedTest(health), latest);
    // The health message reports that same test as the latest.
    const QJsonValue reported = archiveHealthJson(health).value(QStringLiteral("latest"));
    // QJsonValue::isNull() is false for a missing key, so with nothing completed the message has
    // to carry "latest" with an explicit null.
    if (latest < 0)
        QVERIFY(reported.isNull());
    else
        QCOMPARE(reported.toObject().value(QStringLiteral("start")).toString(),
                 health.tests.at(latest).begin.toString(Qt::ISODate));
}

// A history file of the simulator's controller with a mains failure of these minutes at
// this current, its last minute so many minutes ago.
static bool writeFailureHistory(const QString &folder, int minutes, int centiamperes, qint64 endedMinutesAgo)
{
    {
        // The database object lives in this inner block alone, so it is destroyed before the
        // function returns true and before the caller starts an agent on the same file.
        HistoryDatabase db;
        if (!QDir().mkpath(folder)
            || db.open(HistoryPaths::databasePath(folder, QStringLiteral("20231107")), true) != HistoryDatabase::OpenResult::Opened)
            return false;
        // Minutes are counted from the epoch. With 10 minutes that ended 60 ago, records run from
        // end - 15 to end + 5: six minutes on mains, ten of failure (end - 9 to end), then five on
        // mains again.
        const qint64 end = QDateTime::currentSecsSinceEpoch() / 60 - endedMinutesAgo;
        // The qMin() keeps the records from running into the future. With endedMinutesAgo 0 the
        // last record is the current minute and still a failed one, so the history ends within the
        // failure.
        for (qint64 minute = end - minutes - 5; minute <= end + qMin<qint64>(endedMinutesAgo, 5); ++minute) {
            MinuteRecord r;
            r.minute = minute;
            r.samples = 6;
            r.mainsFailed = minute > end - minutes && minute <= end;
            // Currents are in hundredths of an ampere, negative while the battery is discharged:
            // 500 is stored as -500, that is 5 A drawn. Outside the failure a small charging
            // current of 0.3 A is written.
            r.currentMin = r.currentMean = r.currentMax = r.mainsFailed ? -centiamperes : 30;
            r.voltageMin = r.voltageMean = r.voltageMax = r.mainsFailed ? 5000 : 5400;
            r.mode = r.mainsFailed ? 3 : 2;
            r.testStatus = 1;
            r.contactor = true;
            r.blockVoltages = {13500, 13500, 13500, 13500};
            if (!db.insertMinute(r))
                return false;
        }
    }
    return true;
}

// The history kept before the agent's start holds a mains failure at 5 A, a quarter of
// the seeded tests' 20 A: on float the backup time is at that load, many hours (some
// two at the test's current).
void TestAgentMetrics::runtimeOnFloatIsAtTheLoadOfTheLastMainsFailureInTheHistory()
{
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    const QString folder = workDir.filePath(QStringLiteral("history"));
    // Ten minutes at 5 A that ended an hour ago. The simulator is not told to fail its mains, so
    // the agent starts on float with this failure behind it, and the file must be there before the
    // agent is started.
    QVERIFY(writeFailureHistory(folder, 10, 500, 60));
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0", "--history-dir", folder}));
    const quint16 port = agent.metricsPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    const QString serial = QStringLiteral("{serial=\"20231107\"}");
    // Five hours lies between the two loads: the backup time is some two hours at the tests' 20 A
    // and many at 5 A. A value worked out at the tests' current does not end the wait, so passing
    // shows that the load came from the history.
    QTRY_VERIFY_WITH_TIMEOUT(sample(scrape(port), "zarion_battery_runtime_seconds" + serial) > 5 * 3600, kWait);
}

// A failure the history shows running for an hour at 20 A has taken some 20 of the
// battery's 45 A·h: the charge is counted from its start, not read off the voltage.
void TestAgentMetrics::chargeInAMainsFailureIsCountedFromItsStartInTheHistory()
{
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    const QString folder = workDir.filePath(QStringLiteral("history"));
    // Sixty minutes at 2000 hundredths of an ampere, up to the current minute: 20 A for one hour
    // is 20 A·h.
    QVERIFY(writeFailureHistory(folder, 60, 2000, 0));
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // The simulator goes into the failure before the agent starts, so the first state the agent
    // reads carries on the failure in the history instead of ending it.
    QVERIFY(sim.commandOk("mains fail"));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0", "--history-dir", folder}));
    const quint16 port = agent.metricsPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    const QString serial = QStringLiteral("{serial=\"20231107\"}");
    double charge = -1;
    // The assignment inside the condition runs anew at each try, and charge keeps the value that
    // ended the wait for the check below.
    QTRY_VERIFY_WITH_TIMEOUT((charge = sample(scrape(port), "zarion_battery_charge_ratio" + serial)) > 0, kWait);
    // With 20 of 45 A·h gone, 25 / 45 or about 0.56 is left, and 0.7 leaves room for losses in the
    // estimate. A count begun at the agent's start would have taken next to nothing and stand near
    // 1.
    QVERIFY2(charge < 0.7, qPrintable(QString::number(charge)));
}

// The whole path at once: the simulator's values are polled by the agent, put on the page and
// scraped over HTTP, then compared with what the simulator itself reports.
void TestAgentMetrics::scrapeOfAPollingAgentPassesPromtoolAndHoldsTheSimulatorsValues()
{
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // Raised before the agent starts, so that the states it reads have the alarm in them from the
    // beginning.
    QVERIFY(sim.commandOk("alarm mains on"));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0"}));
    const quint16 port = agent.metricsPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));

    const QString serial = QStringLiteral("{serial=\"20231107\"}");
    QByteArray page;
    // The last test's capacity comes later than the first live state, as it needs the archive.
    // Since page is assigned inside the condition, the page that ended the last wait is the one
    // the checks below read, and they all speak of one moment.
    QTRY_VERIFY_WITH_TIMEOUT(sample(page = scrape(port), "zarion_last_test_capacity_percent" + serial) > 0, kWait);
    // The backup time from the seeded tests, on float at their current: a full battery.
    QTRY_VERIFY_WITH_TIMEOUT(sample(page = scrape(port), "zarion_battery_runtime_seconds" + serial) > 600, kWait);
    QCOMPARE(sample(page, "zarion_battery_charge_ratio" + serial), 1.0);
    QCOMPARE(promtoolComplaints({"check", "metrics"}, page), QString());
    QCOMPARE(sample(page, "zarion_link_up" + serial), 1.0);
    // A lower bound, as polling goes on while the test waits and the exact count depends on the
    // machine's speed.
    QVERIFY(sample(page, "zarion_polls_total" + serial) >= 2);
    // An alarm that is not raised is published as 0, not left off: "mains" has to read 1 and
    // "block" 0 on the same page.
    QCOMPARE(sample(page, "zarion_alarm_active{serial=\"20231107\",alarm=\"mains\",class=\"critical\"}"), 1.0);
    QCOMPARE(sample(page, "zarion_alarm_active{serial=\"20231107\",alarm=\"block\",class=\"critical\"}"), 0.0);
    // The mains flag alone is the mains failure.
    QCOMPARE(sample(page, "zarion_mains_failed" + serial), 1.0);
    // The simulator starts idle: no test runs.
    QCOMPARE(sample(page, "zarion_test_running" + serial), 0.0);
    QVERIFY(sample(page, "zarion_last_test_weakest_block" + serial) >= 1);
    // The identity sits in the labels and the value is a plain 1. The labels are matched as one
    // text, so their order counts as well.
    QCOMPARE(sample(page, QStringLiteral("zarion_controller_info{serial=\"20231107\",name=\"ВИРМА-В имитатор\","
                                         "firmware=\"1.4.2\",model=\"VIRMA-V rev 2\"}")), 1.0);
    // Blocks are numbered from 1. For the temperatures below, being a number is enough, since zero
    // or less would be a valid reading too.
    QVERIFY(sample(page, "zarion_block_voltage_volts{serial=\"20231107\",block=\"1\"}") > 1);
    QVERIFY(!qIsNaN(sample(page, "zarion_block_temperature_celsius{serial=\"20231107\",block=\"1\"}")));
    QVERIFY(!qIsNaN(sample(page, "zarion_battery_temperature_celsius" + serial)));
    const QStringList status = sim.command("status");
    QVERIFY(!status.isEmpty());
    // Cuts the value out of the simulator's reply: the text after "voltage=" up to the next space,
    // so "voltage=54.02 ..." gives "54.02".
    const QString voltage = status.first().section("voltage=", 1).section(' ', 0, 0);
    // The plant's voltage wanders by a few millivolts between the scrape and the question.
    QVERIFY(qAbs(sample(page, "zarion_battery_voltage_volts" + serial) - voltage.toDouble()) < 0.1);
    QVERIFY(agent.terminate());
}

// Each block's voltage and temperature under its number, the battery's temperature;
// a text that is no number is NaN, as the other plant series have it.
void TestAgentMetrics::blocksAndBatteryTemperatureAreSeriesOfTheirOwn()
{
    // Parsed from a document, so the test covers the way from the text to the page. The second
    // block's temperature is "--", which must not make the whole state invalid.
    const LiveState state = readLiveState(
        "<state><values currentVol=\"54.01\" batteryTemperature=\"23.5\"/><UPKBs>"
        "<upkb upkbVoltage=\"13.51\" upkbTemperature=\"24.0\"/><upkb upkbVoltage=\"13.49\" upkbTemperature=\"--\"/>"
        "</UPKBs></state>");
    QVERIFY(state.ok);
    QCOMPARE(state.values.upkbs.size(), 2);
    AgentMetrics metrics;
    metrics.setSerial(QStringLiteral("7"));
    metrics.setLiveState(state, QDateTime::currentDateTimeUtc());
    metrics.setLinkUp(true);
    metrics.setStateCurrent(true);
    const QByteArray page = metrics.page();
    QCOMPARE(promtoolComplaints({"check", "metrics"}, page), QString());
    QCOMPARE(sample(page, "zarion_block_voltage_volts{serial=\"7\",block=\"1\"}"), 13.51);
    QCOMPARE(sample(page, "zarion_block_voltage_volts{serial=\"7\",block=\"2\"}"), 13.49);
    QCOMPARE(sample(page, "zarion_block_temperature_celsius{serial=\"7\",block=\"1\"}"), 24.0);
    // The raw line is searched for, so that a series left off the page cannot pass for one
    // published as NaN.
    QVERIFY(page.contains("zarion_block_temperature_celsius{serial=\"7\",block=\"2\"} NaN\n"));
    // The text format allows one HELP line for a metric name, however many series it has; here two
    // blocks share one.
    QCOMPARE(page.count("# HELP zarion_block_voltage_volts "), 1);
    QCOMPARE(sample(page, "zarion_battery_temperature_celsius{serial=\"7\"}"), 23.5);
}

void TestAgentMetrics::infoSeriesCarriesTheIdentityEscaped()
{
    AgentMetrics metrics;
    metrics.setSerial(QStringLiteral("7"));
    // The name holds the three characters the format escapes in a label value: quote, backslash
    // and line break. A bare line break would end the sample in the middle of its labels.
    metrics.setIdentity({identityText(QStringLiteral("name"), QStringLiteral("Ввод \"2\" \\ север\nвторая строка")),
                         identityText(QStringLiteral("firmware"), QStringLiteral("1.4.2"))});
    QByteArray page = metrics.page();
    QCOMPARE(promtoolComplaints({"check", "metrics"}, page), QString());
    // The Cyrillic letters stay as they are, since the format is UTF-8; the line break shows as a
    // backslash and an "n".
    QCOMPARE(sample(page, QStringLiteral("zarion_controller_info{serial=\"7\",name=\"Ввод \\\"2\\\" \\\\ север\\nвторая строка\","
                                         "firmware=\"1.4.2\"}")), 1.0);
    // A controller whose settings give no firmware has no such label, not an empty one.
    metrics.setIdentity({identityText(QStringLiteral("name"), QStringLiteral("Ввод 3")),
                         identityText(QStringLiteral("firmware"), QString())});
    // The second setIdentity() takes the place of the first identity as a whole, so the firmware
    // given before must not linger. The page is asked for again because the earlier one is
    // finished text.
    page = metrics.page();
    QCOMPARE(sample(page, QStringLiteral("zarion_controller_info{serial=\"7\",name=\"Ввод 3\"}")), 1.0);
    QVERIFY(!page.contains("firmware="));
}

// A section's name and the controller's own are outside text: neither may open a tag.
void TestAgentMetrics::indexPageEscapesTheNamesItShows()
{
    MetricsIndexPage index;
    // The first argument is the section's name and the key for later calls; the braces hold the
    // serial, the controller's own name and whether its link is up, which the page words as "на
    // связи" or "нет связи".
    index.setController(QStringLiteral("north&1"), {QStringLiteral("42"), QStringLiteral("<script>\"Ввод\"</script>"), true});
    index.setController(QStringLiteral("south"), {QStringLiteral("43"), QString(), false});
    const QByteArray html = index.html();
    QVERIFY2(html.contains("<a href=\"/metrics\">north&amp;1</a>"), html.constData());
    QVERIFY(html.contains(QStringLiteral("<td>&lt;script&gt;&quot;Ввод&quot;&lt;/script&gt;</td>").toUtf8()));
    QVERIFY(!html.contains("<script>"));
    QVERIFY(html.contains(QStringLiteral("<td>на связи</td>").toUtf8()));
    QVERIFY(html.contains(QStringLiteral("<td>нет связи</td>").toUtf8()));
    // Uses the same key as setController(). The page asked for next has to be without the row.
    index.removeController(QStringLiteral("south"));
    QVERIFY(!index.html().contains(">south</a>"));
}

void TestAgentMetrics::rootNamesTheControllerAndOtherPathsAreNotServed()
{
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0"}));
    const quint16 port = agent.metricsPort();
    QVERIFY(port != 0);
    // scrape() fills in the HTTP status, so that a served page and a refusal can be told apart.
    int status = 0;
    QByteArray index;
    // The serial is known once the settings are read.
    QTRY_VERIFY_WITH_TIMEOUT((index = scrape(port, "/", &status)).contains("<a href=\"/metrics\">20231107</a>"), kWait);
    QCOMPARE(status, 200);
    QVERIFY2(index.contains(QStringLiteral("<td>ВИРМА-В имитатор</td>").toUtf8()), index.constData());
    // The root page answers to "/" and has no second name.
    scrape(port, "/index.html", &status);
    QCOMPARE(status, 404);
    // The path begins with one that is served and is still answered with 404: matching by the
    // beginning would not be enough.
    scrape(port, "/metrics/../etc/passwd", &status);
    QCOMPARE(status, 404);
    QVERIFY(agent.terminate());
}

void TestAgentMetrics::exampleAlertingRulesPassPromtool()
{
    // The rules are read from the source tree, whose path the build gives as a string literal that
    // is joined with the rest here. An empty complaint means promtool accepted the file.
    QCOMPARE(promtoolComplaints({"check", "rules", ZARION_SOURCE_DIR "/deploy/prometheus/zarion-agent-rules.yml"}),
             QString());
}

void TestAgentMetrics::plantSamplesOnlyWhileTheStateIsCurrent_data()
{
    // Plant samples need both flags. The rows with one flag false show that a lost link or an old
    // state is enough by itself to take them off.
    QTest::addColumn<bool>("linkUp");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("plantShown");
    QTest::newRow("link up, state current") << true << true << true;
    QTest::newRow("link up, state old") << true << false << false;
    QTest::newRow("link down") << false << true << false;
    QTest::newRow("link down, state old") << false << false << false;
}

// Old values are left off, so that Prometheus marks the series stale instead of
// drawing the last reading on; the link and the time of the last state stay.
void TestAgentMetrics::plantSamplesOnlyWhileTheStateIsCurrent()
{
    QFETCH(bool, linkUp);
    QFETCH(bool, current);
    QFETCH(bool, plantShown);
    const LiveState state = readLiveState(
        "<state><values currentVol=\"54.01\" currentCur=\"-1.5\" currentMains=\"0\"/>"
        "<EventsMasks mains=\"1\"/></state>");
    QVERIFY(state.ok);
    AgentMetrics metrics;
    metrics.setSerial(QStringLiteral("17"));
    // The quarter second has to survive the change from milliseconds to seconds: 1700000000250
    // becomes 1700000000.25.
    metrics.setLiveState(state, QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC));
    metrics.setLinkUp(linkUp);
    metrics.setStateCurrent(current);
    const QByteArray page = metrics.page();
    QCOMPARE(promtoolComplaints({"check", "metrics"}, page), QString());
    QCOMPARE(sample(page, "zarion_link_up{serial=\"17\"}"), linkUp ? 1.0 : 0.0);
    QCOMPARE(sample(page, "zarion_last_state_timestamp_seconds{serial=\"17\"}"), 1700000000.25);
    // The brace after the name limits the search to samples: HELP and TYPE lines have a space
    // there, and a longer name with the same beginning does not match.
    for (const char *series : {"zarion_battery_voltage_volts", "zarion_battery_current_amperes", "zarion_battery_capacity_ah",
                               "zarion_mains_failed", "zarion_battery_mode", "zarion_test_running", "zarion_alarm_active"})
        QCOMPARE(page.contains(QByteArray(series) + '{'), plantShown);
}

void TestAgentMetrics::killedSimulatorLeavesTheLinkDownAndNoPlantSample()
{
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    // At the controller's own pace a state stays current ten seconds.
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0", "--poll-interval", "0.3"}));
    const quint16 port = agent.metricsPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    const QString serial = QStringLiteral("{serial=\"20231107\"}");
    QByteArray page;
    QTRY_VERIFY_WITH_TIMEOUT(!qIsNaN(sample(page = scrape(port), "zarion_battery_voltage_volts" + serial)), kWait);
    // Kept so that the end of the test can tell a time that stayed on the page from one that was
    // reset.
    const double lastState = sample(page, "zarion_last_state_timestamp_seconds" + serial);
    // Agent and test share one machine's clock, so a minute is ample; a time published in
    // milliseconds would miss it by far.
    QVERIFY(qAbs(lastState - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 60);

    // A kill gives the simulator no chance to close anything in order, so the agent has to find
    // out by itself. Waiting for the process to end makes sure no more answers come during the
    // checks below.
    sim.process().kill();
    QVERIFY(sim.process().waitForFinished(kWait));
    // Gone once the ten seconds a state stays current are over (a loaded machine takes its time to scrape).
    QTRY_VERIFY_WITH_TIMEOUT(!scrape(port).contains("zarion_battery_voltage_volts"), 60000);
    // The link may be given up at another moment than the state, so it gets a wait of its own. The
    // page that showed 0 is also the one checked below.
    QTRY_COMPARE_WITH_TIMEOUT(sample(page = scrape(port), "zarion_link_up" + serial), 0.0, 60000);
    QVERIFY(!page.contains("zarion_alarm_active"));
    // Not an exact match: polls between the first scrape and the kill may have moved the time on.
    QVERIFY(sample(page, "zarion_last_state_timestamp_seconds" + serial) >= lastState);
    QCOMPARE(promtoolComplaints({"check", "metrics"}, page), QString());
    QVERIFY(agent.terminate());
}

void TestAgentMetrics::pollIntervalSetsHowOftenTheControllerIsPolled_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("watchMs");
    QTest::addColumn<int>("fewest");
    QTest::addColumn<int>("most");
    // A busy machine only ever polls less: the upper bounds hold however loaded it is,
    // and the lower ones leave a wide margin.
    QTest::newRow("once a second") << QStringList{"--poll-interval", "1"} << 6000 << 2 << 9;
    // Eleven seconds hold two or three polls at this pace, and one to four are accepted.
    QTest::newRow("default five seconds") << QStringList{} << 11000 << 1 << 4;
    // At 0.3 seconds 6000 ms would hold 20 polls. The lower bound of 7 is above what the
    // five-second default could reach in that time.
    QTest::newRow("the controller's own pace") << QStringList{"--poll-interval", "0.3"} << 6000 << 7 << 40;
}

// The live state is read as often as the agent is told, and the metrics page stays
// with the plant's values between two polls of the slow pace.
void TestAgentMetrics::pollIntervalSetsHowOftenTheControllerIsPolled()
{
    QFETCH(QStringList, extra);
    QFETCH(int, watchMs);
    QFETCH(int, fewest);
    QFETCH(int, most);
    PrivateRuntime runtime;
    QTemporaryDir workDir;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    AgentProcess agent;
    agent.process().setWorkingDirectory(workDir.path());
    QVERIFY(agent.start(QStringList{"--port", sim.portPath(), "--metrics", "127.0.0.1:0"} + extra));
    const quint16 port = agent.metricsPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));
    const QString serial = QStringLiteral("{serial=\"20231107\"}");
    QTRY_VERIFY_WITH_TIMEOUT(!qIsNaN(sample(scrape(port), "zarion_battery_voltage_volts" + serial)), kWait);
    // The log already holds the requests from the agent's start, so the difference between two
    // counts is what the watched time brought.
    const int pollsBefore = requestsInLog(sim, kReadValues);
    QElapsedTimer clock;
    clock.start();
    // A scrape a second catches a page that drops the plant's values between two polls. The last
    // pass may run past watchMs, and the upper bounds of the rows leave room for that.
    while (clock.elapsed() < watchMs) {
        QTest::qWait(1000);
        QVERIFY2(!qIsNaN(sample(scrape(port), "zarion_battery_voltage_volts" + serial)), "state judged old between polls");
    }
    const int polls = requestsInLog(sim, kReadValues) - pollsBefore;
    QVERIFY2(polls >= fewest && polls <= most, qPrintable(QStringLiteral("%1 polls in %2 ms").arg(polls).arg(clock.elapsed())));
    QVERIFY(agent.terminate());
}

// No test needs a display, so a core application with its event loop is enough. The moc include
// after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAgentMetrics)
#include "tst_agentmetrics.moc"
