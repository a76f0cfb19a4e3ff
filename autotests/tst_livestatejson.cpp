// The live state as scripts read it: English keys with units, numbers where the
// controller wrote numbers, null where it did not, the alarms by name.

#include "documents/livestatejson.h"
#include "documents/livestatereader.h"

#include <QJsonArray>
#include <QtTest>

// Each test runs the real reader on a small document and checks the JSON made from its result, so
// a failure may lie in either of the two steps.
class TestLiveStateJson : public QObject
{
    Q_OBJECT

private slots:
    void valuesCarryTheirUnitsInTheKeys();
    void textThatIsNoNumberGivesNull();
    void everyAlarmHasItsKeyAndText_data();
    void everyAlarmHasItsKeyAndText();
};

namespace {

// The first argument becomes the attributes of the values element; the second is whole elements
// placed after it, inside the same state.
QByteArray document(const QByteArray &values, const QByteArray &rest = QByteArray())
{
    return "<state><values " + values + "/>" + rest + "</state>";
}

} // namespace

void TestLiveStateJson::valuesCarryTheirUnitsInTheKeys()
{
    const LiveState state = readLiveState(document(
        "currentDateTime=\"1704067200\" currentStatus=\"2\" currentMode=\"0\" currentMains=\"1\" "
        "currentVol=\"48.25\" currentCur=\"-12.5\" currentCap=\"3.75\" currentDur=\"01:25:07\" "
        "closeKey=\"1\" contactorState=\"1\" vbvCurrent=\"20.1\" vbvState=\"3\" batteryTemperature=\"24.5\"",
        "<UPKBs><upkb upkbVoltage=\"12.05\" upkbTemperature=\"25\" upkbState=\"1\"/></UPKBs>"));
    QVERIFY(state.ok);
    const QJsonObject json = liveStateJson(state);
    QCOMPARE(json.value("controller_time_unix").toDouble(), 1704067200.0);
    // CTest runs the suite in Moscow time, three hours east of UTC.
    QCOMPARE(json.value("controller_time").toString(), QStringLiteral("2024-01-01T03:00:00+03:00"));
    // A currentMains of 1 stands for a failure, the reverse of what the attribute's name suggests.
    QCOMPARE(json.value("mains_failed").toBool(), true);
    QCOMPARE(json.value("mains_text").toString(), QStringLiteral("АВАРИЯ"));
    QCOMPARE(json.value("battery_voltage_v").toDouble(), 48.25);
    QCOMPARE(json.value("battery_current_a").toDouble(), -12.5);
    QCOMPARE(json.value("battery_capacity_ah").toDouble(), 3.75);
    // Mode and status are given twice, as the controller's number and as a text, so a script need
    // not know the codes.
    QCOMPARE(json.value("battery_mode").toInt(), 0);
    QCOMPARE(json.value("battery_mode_text").toString(), QStringLiteral("разряд"));
    QCOMPARE(json.value("test_status").toInt(), 2);
    QCOMPARE(json.value("test_status_text").toString(), QStringLiteral("Идет тест"));
    // 01:25:07 is 3600 + 25 x 60 + 7 = 5107 seconds.
    QCOMPARE(json.value("test_duration_s").toInt(), 5107);
    QCOMPARE(json.value("contactor_closed").toBool(), true);
    QCOMPARE(json.value("close_key").toBool(), true);
    QCOMPARE(json.value("vbv_current_a").toDouble(), 20.1);
    QCOMPARE(json.value("vbv_state").toInt(), 3);
    QCOMPARE(json.value("battery_temperature_c").toDouble(), 24.5);
    // Each upkb element becomes one object in this array, with its readings under keys that carry
    // units like those of the battery.
    const QJsonArray blocks = json.value("blocks").toArray();
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.at(0).toObject().value("voltage_v").toDouble(), 12.05);
    QCOMPARE(blocks.at(0).toObject().value("temperature_c").toDouble(), 25.0);
    QCOMPARE(blocks.at(0).toObject().value("state").toInt(), 1);
}

// Covers the different ways to have no number: a text, an empty attribute, an attribute left out
// (the capacity) and a duration that is no time. Mode 9 and status 7 are numbers, but ones without
// a text.
void TestLiveStateJson::textThatIsNoNumberGivesNull()
{
    const QJsonObject json = liveStateJson(readLiveState(document(
        "currentVol=\"н/д\" currentCur=\"\" currentMode=\"9\" currentStatus=\"7\" currentDur=\"later\"")));
    // isNull() is false for a key that is absent, so these checks also demand that the key is
    // there and holds an explicit null.
    QVERIFY(json.value("battery_voltage_v").isNull());
    QVERIFY(json.value("battery_current_a").isNull());
    QVERIFY(json.value("battery_capacity_ah").isNull());
    QVERIFY(json.value("battery_mode_text").isNull());
    QVERIFY(json.value("test_status_text").isNull());
    QVERIFY(json.value("test_duration_s").isNull());
    // An unknown mode keeps its number although its text is null, so a script can still see what
    // was sent.
    QCOMPARE(json.value("battery_mode").toInt(), 9);
    // The document has no EventsMasks element, which must read as no active alarm.
    QVERIFY(json.value("active_alarms").toArray().isEmpty());
}

// The attribute is what the controller writes and the key is what scripts read. They differ for
// bat_overheat, noBattery, temperature and upkbs, so those four rows catch a key copied straight
// from the attribute.
void TestLiveStateJson::everyAlarmHasItsKeyAndText_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("controller") << "controller" << "controller" << "Авария МАК";
    QTest::newRow("virma") << "virma" << "virma" << "Авария ВИРМА";
    QTest::newRow("discharge") << "discharge" << "discharge" << "Разряд";
    QTest::newRow("charge") << "charge" << "charge" << "Заряд";
    QTest::newRow("fast charge") << "fast_charge" << "fast_charge" << "Ускоренный заряд";
    QTest::newRow("overheat") << "bat_overheat" << "battery_overheat" << "Перегрев батареи";
    QTest::newRow("no battery") << "noBattery" << "battery_disconnected" << "АБ отключена";
    QTest::newRow("vbv") << "vbv" << "vbv" << "Авария ВБВ";
    QTest::newRow("mains") << "mains" << "mains" << "Авария сети";
    QTest::newRow("temperature") << "temperature" << "temperature_sensor" << "Авар. конт. темп";
    QTest::newRow("upkbs") << "upkbs" << "upkb" << "Авария УПКБ";
    QTest::newRow("block") << "block" << "block" << "Авар. бл./элем.";
}

void TestLiveStateJson::everyAlarmHasItsKeyAndText()
{
    QFETCH(QString, attribute);
    QFETCH(QString, key);
    QFETCH(QString, text);
    // Just one alarm attribute is set and the others are left out, so any other alarm reported as
    // true comes from a wrong mapping.
    const QJsonObject json = liveStateJson(
        readLiveState(document(QByteArray(), "<EventsMasks " + attribute.toLatin1() + "=\"1\"/>")));
    const QJsonObject alarms = json.value("alarms").toObject();
    // All twelve keys must be present although the document names one alarm. The number matches
    // the rows above, so a new alarm needs both a row and a change here.
    QCOMPARE(alarms.size(), 12);
    // Walks every key and not only the expected one, which also catches an attribute that switches
    // on a second alarm.
    for (auto it = alarms.begin(); it != alarms.end(); ++it)
        QCOMPARE(it.value().toBool(), it.key() == key);
    // The list of active alarms holds the texts and not the keys.
    QCOMPARE(json.value("active_alarms").toArray(), QJsonArray{text});
}

// Runs on a QCoreApplication, so the test needs no display; the code under test must not depend on
// widgets.
QTEST_GUILESS_MAIN(TestLiveStateJson)
#include "tst_livestatejson.moc"
