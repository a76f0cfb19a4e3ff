// The metrics server of an agent that holds many descriptors (a connection, the history's
// files and a thread's wake-ups per controller): Prometheus still gets the page when the
// server's own sockets are numbered past select()'s limit of 1 024.

#include "agent/metricsserver.h"
#include "helpers/metricsscrape.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <vector>

class TestAgentMetricsServer : public QObject
{
    Q_OBJECT

private slots:
    void pageIsServedWithDescriptorsPastTheSelectLimit();
};

void TestAgentMetricsServer::pageIsServedWithDescriptorsPastTheSelectLimit()
{
    const int wanted = FD_SETSIZE + 100;
    rlimit limit = {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(wanted + 64))
        QSKIP("the hard limit of open files is below what the test needs");
    const rlimit before = limit;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t(wanted + 64) : limit.rlim_max;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);

    // Every descriptor below the limit taken, as the controllers' links would take them.
    std::vector<int> held;
    int fd = -1;
    while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < wanted)
        held.push_back(fd);
    if (fd >= 0)
        held.push_back(fd);
    QVERIFY2(fd >= FD_SETSIZE, "could not take the descriptors below the select limit");

    const QByteArray page = "# HELP zarion_up One.\n# TYPE zarion_up gauge\nzarion_up 1\n";
    {
        MetricsServer server;
        QString error;
        QVERIFY2(server.start(QStringLiteral("127.0.0.1"), 0, &error), qPrintable(error));
        server.setPage(page);
        int status = 0;
        QCOMPARE(MetricsScrape::scrape(server.port(), QStringLiteral("/metrics"), &status), page);
        QCOMPARE(status, 200);
        server.stop();
    }
    for (int held_fd : held)
        ::close(held_fd);
    ::setrlimit(RLIMIT_NOFILE, &before);
}

QTEST_GUILESS_MAIN(TestAgentMetricsServer)
#include "tst_agentmetricsserver.moc"
