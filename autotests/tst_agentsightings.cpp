// The agent's record of other agents seen under its plant's topics stays bounded
// whatever is published there, answers each agent once, and forgets one not seen for a while.

#include "agent/agentsightings.h"

#include <QtTest>

class TestAgentSightings : public QObject
{
    Q_OBJECT

private slots:
    void floodOfDistinctPayloadsKeepsTheRecordBounded()
    {
        AgentSightings seen;
        int answered = 0;
        for (int i = 0; i < 100000; ++i)
            answered += seen.noteSeen(QByteArray::number(i), i) ? 1 : 0;
        QCOMPARE(seen.size(), AgentSightings::kMostKept);
        QCOMPARE(answered, AgentSightings::kMostKept);
    }

    void eachAgentIsAnsweredOnceWhileItKeepsBeingSeen()
    {
        AgentSightings seen;
        QVERIFY(seen.noteSeen("zarion-b", 0));
        for (qint64 t = 1000; t < 3 * AgentSightings::kForgetAfterMs; t += 60000)
            QVERIFY(!seen.noteSeen("zarion-b", t));
        QCOMPARE(seen.size(), 1);
    }

    void agentNotSeenForAWhileMakesRoomAndIsAnsweredAgain()
    {
        AgentSightings seen;
        for (int i = 0; i < AgentSightings::kMostKept; ++i)
            QVERIFY(seen.noteSeen(QByteArray::number(i), 0));
        QVERIFY(!seen.noteSeen("newcomer", AgentSightings::kForgetAfterMs));
        const qint64 later = AgentSightings::kForgetAfterMs + 1;
        QVERIFY(seen.noteSeen("newcomer", later));
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.noteSeen("0", later));
    }
};

QTEST_GUILESS_MAIN(TestAgentSightings)
#include "tst_agentsightings.moc"
