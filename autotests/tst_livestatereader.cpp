// The live state document read without any widget: defaults for what is
// missing, codes and flags as the controller encodes them, the block list,
// and refusal of text that is not XML.

#include "documents/livestatereader.h"

#include <QtTest>

#include <time.h>

namespace {

// Builds one character per flag, in the order the flags are iterated, so a row can state the whole
// alarm set as one string. In the complete document the masks discharge, mains and block are 1;
// they stand third, ninth and twelfth, which gives "001000001001".
QString alarmBits(const AlarmFlags &flags)
{
    QString bits;
    for (bool f : flags)
        bits += f ? QLatin1Char('1') : QLatin1Char('0');
    return bits;
}

// Reduces the block list to its voltage texts, in order, so that a row can hold it as a plain
// string list. Temperature and state are checked in keepsBlockReadingsInOrder.
QStringList upkbVoltages(const QVector<UpkbValues> &upkbs)
{
    QStringList list;
    for (const UpkbValues &u : upkbs)
        list << u.voltage;
    return list;
}

// Gives each block values derived from its index, so a swapped or repeated entry shows up: block 3
// carries voltage "12.3", temperature "23" and state "3".
QByteArray tenUpkbs()
{
    QByteArray doc = "<state><UPKBs>";
    for (int i = 0; i < 10; ++i)
        doc += "<upkb upkbVoltage=\"12." + QByteArray::number(i) + "\" upkbTemperature=\"2" + QByteArray::number(i)
               + "\" upkbState=\"" + QByteArray::number(i) + "\"/>";
    return doc + "</UPKBs></state>";
}

} // namespace

// QtTest pairs each _data slot with the slot of the same name and runs the latter once per row.
// keepsBlockReadingsInOrder has no table and runs once.
class TestLiveStateReader : public QObject
{
    Q_OBJECT

private slots:
    void readsAcceptedDocument_data();
    void readsAcceptedDocument();
    void keepsBlockReadingsInOrder();
    void refusesTextThatIsNotXml_data();
    void refusesTextThatIsNotXml();
};

// The column names and types here must match the QFETCH and QTEST uses in readsAcceptedDocument
// exactly; a new column needs a value in every row, in this order.
void TestLiveStateReader::readsAcceptedDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("mains");
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<bool>("contactor");
    QTest::addColumn<QStringList>("upkbs");
    QTest::addColumn<QString>("alarms");
    QTest::addColumn<qint64>("epochSeconds");

    // Well-formed XML with nothing known in it is accepted: codes are 0, flags false, texts and
    // list empty, and the clock is still a valid date at second 0.
    QTest::newRow("no elements at all") << QByteArray("<live/>") << 0 << 0 << false << QString() << QString()
                                        << false << QStringList() << "000000000000" << qint64(0);
    // The current, capacity, vbv, closeKey and battery temperature attributes are only there to
    // make the document complete; no column compares them.
    QTest::newRow("complete document, root of any name")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><whatever>"
                      "<values currentDateTime=\"1614942429\" currentStatus=\"2\" currentMode=\"5\" currentMains=\"1\""
                      " currentVol=\"53.20\" currentCur=\"-12.5\" currentCap=\"3.1\" currentDur=\"01:25:07\""
                      " closeKey=\"1\" contactorState=\"1\" vbvCurrent=\"0.3\" vbvState=\"1\" batteryTemperature=\"24\"/>"
                      "<UPKBs><upkb upkbVoltage=\"13.1\" upkbTemperature=\"22\" upkbState=\"0\"/></UPKBs>"
                      "<EventsMasks controller=\"0\" virma=\"0\" discharge=\"1\" charge=\"0\" fast_charge=\"0\""
                      " bat_overheat=\"0\" noBattery=\"0\" vbv=\"0\" mains=\"1\" temperature=\"0\" upkbs=\"0\" block=\"1\"/>"
                      "</whatever>")
        << 2 << 5 << true << "53.20" << "01:25:07" << true << QStringList{"13.1"} << "001000001001"
        << qint64(1614942429);
    // 258 is 256 + 2 and 261 is 256 + 5, so the low bytes are 2 and 5.
    QTest::newRow("codes keep their low 8 bits")
        << QByteArray("<s><values currentStatus=\"258\" currentMode=\"261\"/></s>") << 2 << 5 << false << QString()
        << QString() << false << QStringList() << "000000000000" << qint64(0);
    // The 16-bit range check comes before the cut to 8 bits: 65538 would give 2 if it were only
    // truncated, yet 0 is expected. The masks 70000 and -1 also fail to parse, so virma="7" leaves
    // the one set bit, in second place.
    QTest::newRow("numbers above 65535 and words read as 0")
        << QByteArray("<s><values currentStatus=\"65538\" currentMains=\"65536\" contactorState=\"yes\"/>"
                      "<EventsMasks controller=\"70000\" virma=\"7\" block=\"-1\"/></s>")
        << 0 << 0 << false << QString() << QString() << false << QStringList() << "010000000000" << qint64(0);
    // 65535 is the largest number still accepted, the neighbour of the 65536 that reads as 0 in
    // the row above.
    QTest::newRow("any non-zero flag is set")
        << QByteArray("<s><values currentMains=\"7\" contactorState=\"65535\"/></s>") << 0 << 0 << true << QString()
        << QString() << true << QStringList() << "000000000000" << qint64(0);
    QTest::newRow("duration that is no time")
        << QByteArray("<s><values currentDur=\"1h25m\"/></s>") << 0 << 0 << false << QString() << QString() << false
        << QStringList() << "000000000000" << qint64(0);
    // 4294967306 is 2^32 + 10, so 10 seconds remain.
    QTest::newRow("clock beyond 32 bits wraps")
        << QByteArray("<s><values currentDateTime=\"4294967306\"/></s>") << 0 << 0 << false << QString()
        << QString() << false << QStringList() << "000000000000" << qint64(10);
    // As an unsigned 32-bit number, -1 is 2^32 - 1, or 4294967295.
    QTest::newRow("negative clock counts as unsigned")
        << QByteArray("<s><values currentDateTime=\"-1\"/></s>") << 0 << 0 << false << QString() << QString()
        << false << QStringList() << "000000000000" << qint64(4294967295);
    // Only upkb elements directly inside the first UPKBs count. That leaves 3 and 5; 1 and 2 have
    // the wrong parent, 4 has the wrong name and 6 sits in a second UPKBs.
    QTest::newRow("upkb outside UPKBs is ignored")
        << QByteArray("<s><upkb upkbVoltage=\"1\"/><values><upkb upkbVoltage=\"2\"/></values>"
                      "<UPKBs><upkb upkbVoltage=\"3\"/><other upkbVoltage=\"4\"/><upkb upkbVoltage=\"5\"/></UPKBs>"
                      "<UPKBs><upkb upkbVoltage=\"6\"/></UPKBs></s>")
        << 0 << 0 << false << QString() << QString() << false << QStringList{"3", "5"} << "000000000000"
        << qint64(0);
    // The leading space survives too: the voltage is passed on as text and not converted to a
    // number and back.
    QTest::newRow("voltage text kept with its trailing zero")
        << QByteArray("<s><values currentVol=\" 54.10\"/></s>") << 0 << 0 << false << " 54.10" << QString()
        << false << QStringList() << "000000000000" << qint64(0);
}

// The casts to int match the int columns, since QTEST needs both sides to have the same type.
void TestLiveStateReader::readsAcceptedDocument()
{
    QFETCH(QByteArray, document);
    const LiveState state = readLiveState(document);
    QVERIFY(state.ok);
    QTEST(int(state.values.status), "status");
    QTEST(int(state.values.mode), "mode");
    QTEST(state.values.mains, "mains");
    QTEST(state.values.voltage, "voltage");
    // A duration that could not be parsed prints as an empty string, which is what the rows
    // without a usable currentDur expect.
    QTEST(state.values.duration.toString(Qt::TextDate), "duration");
    QTEST(state.values.contactor, "contactor");
    QTEST(upkbVoltages(state.values.upkbs), "upkbs");
    QTEST(alarmBits(state.alarms), "alarms");
    // Checked before the seconds, because an invalid date gives no meaningful number and might
    // pass by chance in the rows that expect 0.
    QVERIFY(state.dateTime.isValid());
    QTEST(state.dateTime.toSecsSinceEpoch(), "epochSeconds");
}

void TestLiveStateReader::keepsBlockReadingsInOrder()
{
    const LiveState state = readLiveState(tenUpkbs());
    QVERIFY(state.ok);
    // A failed QCOMPARE leaves the function, so the loop below does not index past the end of a
    // short list.
    QCOMPARE(state.values.upkbs.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(state.values.upkbs[i].voltage, QStringLiteral("12.%1").arg(i));
        QCOMPARE(state.values.upkbs[i].temperature, QStringLiteral("2%1").arg(i));
        QCOMPARE(int(state.values.upkbs[i].state), i);
    }
}

// The line column is the line where the parser must report the error, counted from 1; -1 means
// that the position is not checked.
void TestLiveStateReader::refusesTextThatIsNotXml_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("line");
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("cut inside an attribute value") << QByteArray("<s>\n<values currentVol=\"53.") << 2;
    QTest::newRow("unclosed root") << QByteArray("<s><values currentVol=\"53\"/>") << 1;
    QTest::newRow("two roots") << QByteArray("<a/><b/>") << 1;
}

void TestLiveStateReader::refusesTextThatIsNotXml()
{
    QFETCH(QByteArray, document);
    QFETCH(int, line);
    const LiveState state = readLiveState(document);
    // A refusal must carry a message in every row, even for empty input, where the row sets no
    // position.
    QVERIFY(!state.ok);
    QVERIFY(!state.error.message.isEmpty());
    if (line >= 0) {
        QCOMPARE(state.error.line, line);
        QVERIFY(state.error.column > 0);
    }
}

int main(int argc, char **argv)
{
    // The controller's clock is read as local time; fix the zone for the run.
    qputenv("TZ", "Europe/Moscow");
    // qputenv only changes the environment; tzset makes the C library read the zone again, before
    // the first date is converted.
    tzset();
    QCoreApplication app(argc, argv);
    TestLiveStateReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_livestatereader.moc"
