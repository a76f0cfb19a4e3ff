// A protocol server goes on taking newcomers after the system refused it one: with the
// table of open files full, accept() fails, and QTcpServer alone would never try again.

#include "agent/acceptresume.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ZARION_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZARION_SANITIZED
#endif
#include <sys/resource.h>
#include <unistd.h>
#include <vector>


class TestAgentAcceptResume : public QObject
{
    Q_OBJECT

private slots:
    void serverRefusedAFileTakesNewcomersOnceFilesAreBack_data();
    void serverRefusedAFileTakesNewcomersOnceFilesAreBack();
};

void TestAgentAcceptResume::serverRefusedAFileTakesNewcomersOnceFilesAreBack_data()
{
    QTest::addColumn<bool>("watched");
    QTest::addColumn<int>("acceptedAfter");
    // Without the watch the server takes nobody after the refusal: the fault itself.
    QTest::newRow("unwatched stays closed") << false << 0;
    QTest::newRow("watched takes them in") << true << 3;
}

void TestAgentAcceptResume::serverRefusedAFileTakesNewcomersOnceFilesAreBack()
{
#ifdef ZARION_SANITIZED
    QSKIP("The sanitizers' own checks need free files, which this test takes from the process.");
#endif
    QFETCH(bool, watched);
    QFETCH(int, acceptedAfter);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    if (watched)
        AcceptResume::watch(&server, QStringLiteral("сервер проверки"));
    QSignalSpy refused(&server, &QTcpServer::acceptError);

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(clients.back()->waitForConnected(10000));
    }
    // No file left for the server's accept: the next descriptor would pass the limit.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int probe = ::dup(0);
    QVERIFY(probe >= 0);
    ::close(probe);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(probe);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool sawRefusal = refused.wait(5000);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(sawRefusal);
    QCOMPARE(server.hasPendingConnections(), false);

    int accepted = 0;
    QTest::qWait(AcceptResume::kPauseMs + 1500);
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        ++accepted;
        socket->deleteLater();
    }
    QCOMPARE(accepted, acceptedAfter);
}

QTEST_GUILESS_MAIN(TestAgentAcceptResume)
#include "tst_agentacceptresume.moc"
