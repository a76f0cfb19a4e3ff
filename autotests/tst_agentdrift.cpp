// The agent sees a block drifting on float: virma-sim's block 2 sinks 100 mV a plant day
// with the plant's days passing in well under a minute, and the agent's metrics page
// shows that block's daily deviation below the others, in a page promtool accepts.
// The agent's PC clock runs sixty times faster, so that its recorder closes a minute
// record each second instead of each real minute.

#include "helpers/agentprocess.h"
#include "helpers/metricsscrape.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

using MetricsScrape::promtoolComplaints;
using MetricsScrape::scrape;

// Two whole plant days take half a minute; a busy machine may take far longer.
const int kWaitMs = 300000;

// The recorder's minutes follow the wall clock; its timers and the line's deadlines
// follow the monotonic one, which libfaketime leaves alone here.
QProcessEnvironment fastPcClock()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAKETIME_LIBRARY));
    environment.insert(QStringLiteral("FAKETIME"), QStringLiteral("+0 x60"));
    environment.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // A sanitized agent takes the preloaded library after its own runtime.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    return environment;
}

double deviation(const QByteArray &page, int block)
{
    const QString series = QStringLiteral("zarion_block_float_deviation_volts{serial=\"20231107\",block=\"%1\"} ").arg(block);
    for (const QString &line : QString::fromUtf8(page).split(QLatin1Char('\n')))
        if (line.startsWith(series))
            return line.mid(series.size()).toDouble();
    return qQNaN();
}

}  // namespace

class TestAgentDrift : public QObject
{
    Q_OBJECT

private slots:
    void driftingBlockShowsInTheDailyDeviationMetric();
};

void TestAgentDrift::driftingBlockShowsInTheDailyDeviationMetric()
{
    PrivateRuntime runtime;
    QTemporaryDir dir;
    SimulatorProcess sim;
    // Four plant days a minute: the first whole day is judged after a minute or two.
    QVERIFY2(sim.start({"--speed", "5760", "--drift-block", "2:-100"}), qPrintable(sim.errorString()));
    AgentProcess agent;
    agent.process().setWorkingDirectory(dir.path());
    QVERIFY(agent.start({"--port", sim.portPath(), "--metrics", "127.0.0.1:0", "--history-dir",
                         dir.filePath(QStringLiteral("history"))},
                        fastPcClock()));
    const quint16 port = agent.metricsPort();
    QVERIFY2(port != 0, qPrintable(agent.log()));

    QByteArray page;
    QTRY_VERIFY2_WITH_TIMEOUT(deviation(page = scrape(port), 2) < -0.1, qPrintable(QString::fromUtf8(page)), kWaitMs);
    // The others share what block 2 lost and stay within the plant's own spread of it.
    for (int block : {1, 3, 4}) {
        QVERIFY2(!std::isnan(deviation(page, block)), qPrintable(QString::fromUtf8(page)));
        QVERIFY(deviation(page, block) > deviation(page, 2) + 0.1);
    }
    QVERIFY(page.contains("zarion_block_float_drift_flagged{serial=\"20231107\",block=\"2\"}"));
    QCOMPARE(promtoolComplaints(page), QString());
    QVERIFY(agent.terminate(10000));
}

QTEST_MAIN(TestAgentDrift)
#include "tst_agentdrift.moc"
