// What the agent learns from the broker's messages: which tests it already holds, and
// when the retained ones have all arrived (its own token came back).

#include "agent/heldtests.h"

#include <QTest>

namespace {

// The base ends in a slash, so a leaf such as "tests/2024-01-01T08:00:00Z" is joined to it without
// a separator. Without that slash the topics built below would not belong to the plant.
const QString kBase = QStringLiteral("zarion/20231107/");

} // namespace

class TestAgentHeldTests : public QObject
{
    Q_OBJECT

private slots:
    void retainedTestsAreHeldUntilEmptied();
    void otherPlantsAndOtherTopicsChangeNothing_data();
    void otherPlantsAndOtherTopicsChangeNothing();
    void onlyThisConnectionsTokenEndsTheRetainedTests_data();
    void onlyThisConnectionsTokenEndsTheRetainedTests();
    void lostConnectionWaitsForTheNextToken();
};

void TestAgentHeldTests::retainedTestsAreHeldUntilEmptied()
{
    HeldTests held(kBase);
    QVERIFY(!held.take(kBase + "tests/2024-01-01T08:00:00Z", "{}"));
    QVERIFY(!held.take(kBase + "tests/2024-02-01T08:00:00Z", "{}"));
    QVERIFY(held.holds("tests/2024-01-01T08:00:00Z"));
    QCOMPARE(held.size(), 2);
    // An empty payload on a test's topic means the retained message was removed, so the size goes
    // from 2 to 1 and only the February test stays. forget() below then drops that one without any
    // message.
    QVERIFY(!held.take(kBase + "tests/2024-01-01T08:00:00Z", QByteArray()));
    QVERIFY(!held.holds("tests/2024-01-01T08:00:00Z"));
    QVERIFY(held.holds("tests/2024-02-01T08:00:00Z"));
    held.forget();
    QCOMPARE(held.size(), 0);
}

void TestAgentHeldTests::otherPlantsAndOtherTopicsChangeNothing_data()
{
    QTest::addColumn<QString>("topic");
    QTest::newRow("another plant's test") << "zarion/1/tests/2024-01-01T08:00:00Z";
    QTest::newRow("the plant's state") << kBase + "state";
    QTest::newRow("a test topic without the plant") << "tests/2024-01-01T08:00:00Z";
    QTest::newRow("the base itself") << kBase;
}

void TestAgentHeldTests::otherPlantsAndOtherTopicsChangeNothing()
{
    QFETCH(QString, topic);
    HeldTests held(kBase);
    // The token is issued first, so the refusals below can only come from the topic. Without it,
    // the right token on a wrong topic would go untested.
    const QByteArray token = held.newToken();
    QVERIFY(!held.take(topic, "{}"));
    QVERIFY(!held.take(topic, token));
    QCOMPARE(held.size(), 0);
    QVERIFY(!held.synced());
}

void TestAgentHeldTests::onlyThisConnectionsTokenEndsTheRetainedTests_data()
{
    QTest::addColumn<bool>("tokenSent");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("synced");
    QTest::newRow("the token sent") << true << QByteArray("token") << true;
    // Before any token is issued, an empty payload must not pass as a match for the empty token.
    QTest::newRow("an empty message before any token") << false << QByteArray() << false;
    QTest::newRow("an empty message after the token") << true << QByteArray() << false;
    QTest::newRow("the last connection's token") << true << QByteArray("stale") << false;
    QTest::newRow("another text") << true << QByteArray("other") << false;
}

// "token" stands for the token of this connection, "stale" for the one before it.
void TestAgentHeldTests::onlyThisConnectionsTokenEndsTheRetainedTests()
{
    QFETCH(bool, tokenSent);
    QFETCH(QByteArray, payload);
    QFETCH(bool, synced);
    HeldTests held(kBase);
    // The stale token is really issued and then dropped by forget(), so that row sends a value
    // which was valid once.
    const QByteArray stale = held.newToken();
    held.forget();
    const QByteArray token = tokenSent ? held.newToken() : QByteArray();
    const QByteArray sent = payload == "token" ? token : payload == "stale" ? stale : payload;
    QCOMPARE(held.take(kBase + HeldTests::syncLeaf(), sent), synced);
    QCOMPARE(held.synced(), synced);
    // The token ends the retained tests once only.
    QVERIFY(!held.take(kBase + HeldTests::syncLeaf(), sent));
}

void TestAgentHeldTests::lostConnectionWaitsForTheNextToken()
{
    HeldTests held(kBase);
    const QByteArray token = held.newToken();
    QVERIFY(held.take(kBase + "agent/sync", token));
    // add() takes the leaf without the base, as holds() does, while take() wants the full topic.
    held.add("tests/2024-03-01T08:00:00Z");
    // lose() ends the synced state and voids the token but keeps the held tests, whereas forget()
    // empties them too.
    held.lose();
    QVERIFY(!held.synced());
    QVERIFY(!held.take(kBase + "agent/sync", token));
    QVERIFY(held.holds("tests/2024-03-01T08:00:00Z"));
    // The argument is evaluated before take() runs, so the new token is already in force when it
    // is compared.
    QVERIFY(held.take(kBase + "agent/sync", held.newToken()));
}

QTEST_GUILESS_MAIN(TestAgentHeldTests)
#include "tst_agentheldtests.moc"
