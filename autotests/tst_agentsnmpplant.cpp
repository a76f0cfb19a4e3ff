/*
 * Checks, without processes or a network, how a plant's snapshots become SNMP values and alarm
 * rows. Each test feeds one SnmpPlant a series of snapshots, made by a helper that varies quality
 * and mains flag, and looks at the rows each update reports as added or removed and at the values
 * held afterwards. The order of updates matters, since the plant carries its raised rows and their
 * ids from one to the next.
 */
#include "agent/snmp/snmpobjects.h"
#include "agent/snmp/snmpplant.h"
#include "documents/alarmclassification.h"

#include <QTest>

namespace {

// One fixed time for all updates. What moves between them is the tick count, which must end up in
// a row's raising time.
const QDateTime kNow(QDate(2027, 1, 4), QTime(12, 0), Qt::UTC);

// Stale data leave the link up; only LinkDown takes it down. Without a state the snapshot stands
// for a controller not yet read. The second block is left without texts on purpose, to give
// sensors that have no number.
PlantSnapshot snapshot(PlantSnapshot::Quality quality, bool mainsFlag, bool withState = true)
{
    PlantSnapshot s;
    s.name = QStringLiteral("north-1");
    s.serial = QStringLiteral("4201");
    s.quality = quality;
    s.linkUp = quality != PlantSnapshot::Quality::LinkDown;
    if (withState) {
        s.state.emplace();
        LiveState &state = *s.state;
        state.ok = true;
        state.values.voltage = QStringLiteral("54.02");
        state.values.upkbs.resize(2);
        state.values.upkbs[0].voltage = QStringLiteral("13.52");
        state.values.upkbs[0].temperature = QStringLiteral("22.9");
        state.alarms[AlarmClassification::Mains] = mainsFlag;
        // Derived from the state at this moment. A test that changes the state afterwards has to
        // build the variables again.
        s.variables = PlantVariables::ofLiveState(state);
    }
    return s;
}

QStringList descrs(const std::vector<UpsAlarmRow> &rows)
{
    QStringList names;
    for (const UpsAlarmRow &row : rows)
        names << QString::fromLatin1(snmpOidText(row.descr));
    return names;
}

QString oid(const char *name)
{
    return QString::fromLatin1(snmpOidText(SnmpObjects::oid(name)));
}

}  // namespace

class TestAgentSnmpPlant : public QObject
{
    Q_OBJECT

private slots:
    void controllerNotReadYetHasLostNothing();
    void rowKeepsItsIdUntilClearedAndIdsAreNotReused();
    void staleDataKeepRaisedAlarmsBesideTheLostLink();
    void withdrawalHandsBackEveryRaisedRow();
    void sensorsOfStaleDataAreUnavailableWithNoValue();
    void figureNoIntegerHoldsReadsZero();
};

void TestAgentSnmpPlant::controllerNotReadYetHasLostNothing()
{
    SnmpPlant plant;
    // The link is down, yet no alarm may be added, because there has been no contact that could be
    // lost. The battery status reads 1, unknown.
    const SnmpPlant::Changes changes = plant.update(snapshot(PlantSnapshot::Quality::LinkDown, false, false), 100, kNow);
    QVERIFY(changes.added.empty());
    QCOMPARE(plant.values().at(SnmpObjects::scalar("upsBatteryStatus")).number, 1);
}

void TestAgentSnmpPlant::rowKeepsItsIdUntilClearedAndIdsAreNotReused()
{
    SnmpPlant plant;
    QVERIFY(plant.update(snapshot(PlantSnapshot::Quality::Current, false), 100, kNow).added.empty());
    const SnmpPlant::Changes failed = plant.update(snapshot(PlantSnapshot::Quality::Current, true), 200, kNow);
    // One mains flag raises two rows, in this order.
    QCOMPARE(descrs(failed.added), QStringList({oid("upsAlarmOnBattery"), oid("upsAlarmInputBad")}));
    const quint32 first = failed.added.front().id;
    QVERIFY(plant.update(snapshot(PlantSnapshot::Quality::Current, true), 300, kNow).added.empty());
    QCOMPARE(plant.alarms().front().id, first);
    // Still the ticks of the update that raised the row, not the 300 of the latest one.
    QCOMPARE(plant.alarms().front().raisedTicks, 200);
    const SnmpPlant::Changes back = plant.update(snapshot(PlantSnapshot::Quality::Current, false), 400, kNow);
    QCOMPARE(back.removed.size(), std::size_t(2));
    QCOMPARE(back.removed.front().id, first);
    const SnmpPlant::Changes again = plant.update(snapshot(PlantSnapshot::Quality::Current, true), 500, kNow);
    // Compared with the last id of the first pair, so neither of the two old ids can come back.
    QVERIFY(again.added.front().id > failed.added.back().id);
}

void TestAgentSnmpPlant::staleDataKeepRaisedAlarmsBesideTheLostLink()
{
    SnmpPlant plant;
    plant.update(snapshot(PlantSnapshot::Quality::Current, true), 100, kNow);
    // The flag is clear in this snapshot but the data are stale, so it is no proof that the mains
    // returned: the two rows stay and the lost link makes three.
    const SnmpPlant::Changes stale = plant.update(snapshot(PlantSnapshot::Quality::Stale, false), 200, kNow);
    QVERIFY(stale.removed.empty());
    QCOMPARE(descrs(stale.added), QStringList{oid("upsAlarmCommunicationsLost")});
    QCOMPARE(plant.alarms().size(), std::size_t(3));
    QVERIFY(!plant.values().count(SnmpObjects::scalar("upsBatteryVoltage")));
    const SnmpPlant::Changes back = plant.update(snapshot(PlantSnapshot::Quality::Current, false), 300, kNow);
    // The first current snapshot settles all three at once, and 54.02 V is served again as 540
    // tenths of a volt.
    QCOMPARE(back.removed.size(), std::size_t(3));
    QVERIFY(plant.alarms().empty());
    QCOMPARE(plant.values().at(SnmpObjects::scalar("upsBatteryVoltage")).number, 540);
}

void TestAgentSnmpPlant::withdrawalHandsBackEveryRaisedRow()
{
    SnmpPlant plant;
    plant.update(snapshot(PlantSnapshot::Quality::Current, true), 100, kNow);
    QCOMPARE(plant.clearAlarms().size(), std::size_t(2));
    QVERIFY(plant.alarms().empty());
    // A second call gives nothing, so no row can be reported as removed twice.
    QVERIFY(plant.clearAlarms().empty());
}

void TestAgentSnmpPlant::sensorsOfStaleDataAreUnavailableWithNoValue()
{
    SnmpPlant plant;
    // 101 and 102 are the first block's voltage and temperature, 201 the second block's voltage.
    const SnmpOid status = snmpOid(SnmpObjects::oid("entPhySensorOperStatus"), {101});
    const SnmpOid value = snmpOid(SnmpObjects::oid("entPhySensorValue"), {101});
    plant.update(snapshot(PlantSnapshot::Quality::Current, false), 100, kNow);
    QCOMPARE(plant.values().at(status).number, 1);
    QCOMPARE(plant.values().at(value).number, 1352);
    QCOMPARE(plant.values().at(snmpOid(SnmpObjects::oid("entPhySensorValue"), {102})).number, 229);
    // The second block's controller text is no number: unavailable even while current.
    QCOMPARE(plant.values().at(snmpOid(SnmpObjects::oid("entPhySensorOperStatus"), {201})).number, 2);
    plant.update(snapshot(PlantSnapshot::Quality::LinkDown, false), 200, kNow);
    QCOMPARE(plant.values().at(status).number, 2);
    // A sensor's value stays present as 0 beside the status unavailable, unlike the battery
    // voltage, which is left out when data are stale.
    QCOMPARE(plant.values().at(value).number, 0);
}


// A controller's voltage of 1e300 is finite but no 32-bit integer holds ten times it.
void TestAgentSnmpPlant::figureNoIntegerHoldsReadsZero()
{
    // The snapshot is otherwise current and complete, so the 0 comes from the figure's size and
    // not from missing data.
    PlantSnapshot s = snapshot(PlantSnapshot::Quality::Current, false);
    s.state->values.voltage = QStringLiteral("1e300");
    s.variables = PlantVariables::ofLiveState(*s.state);
    SnmpPlant plant;
    plant.update(s, 100, kNow);
    QCOMPARE(plant.values().at(SnmpObjects::scalar("upsBatteryVoltage")).number, 0);
}

QTEST_GUILESS_MAIN(TestAgentSnmpPlant)
#include "tst_agentsnmpplant.moc"
