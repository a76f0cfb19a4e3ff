// virma-sim as an independent client of the controller's protocol sees it: one correct
// answer frame per request, the three documents, the settings round trip and the clock.

#include "helpers/controllerline.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include "link/frame.h"
#include "link/pack.h"
#include "link/portinfo.h"
#include "link/publishfolder.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFileInfo>
#include <QSerialPort>
#include <QtTest>

#include <cmath>

namespace {

// Data may be given for whichever command, but Frame::request decides whether it goes out. A
// request without data is 10 bytes long, 8 of header and 2 of CRC.
QByteArray request(quint8 command, const QByteArray &data = QByteArray())
{
    return Frame::request(Pack(command, data));
}

// Lays out the 9 data bytes of command 13: milliseconds since the epoch as 8 bytes, low byte
// first, then the zone in signed quarter hours. 1000 ms is 0x3E8 and goes out as E8 03 and six
// zeros; zone 12 is 12 * 15 minutes, or +03:00. The instant itself isn't shifted by the zone.
QByteArray clockData(const QDateTime &time, qint8 zoneQuarters)
{
    QByteArray data;
    const qint64 ms = time.toMSecsSinceEpoch();
    for (int i = 0; i < 8; ++i)
        data.append(static_cast<char>((ms >> (8 * i)) & 0xFF));
    data.append(static_cast<char>(zoneQuarters));
    return data;
}

// Malformed XML gives a warning and no failure here, so the checks in the calling test have to
// catch it. The returned element holds its own reference to the tree below it and stays usable
// after the local document is gone.
QDomElement parse(const QByteArray &payload)
{
    QDomDocument document;
    QString message;
    if (!document.setContent(payload, false, &message))
        qWarning("not well-formed: %s", qPrintable(message));
    return document.documentElement();
}

// Keeps document order and skips text and comments between elements, so a comparison with a list
// checks the order of the children as well as their names.
QStringList childNames(const QDomElement &parent)
{
    QStringList names;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        names << child.tagName();
    return names;
}

// Attributes have no order in XML, so the names are sorted here and the expected lists go through
// sorted() to match. A comparison then fails on an extra attribute as well as on a missing one.
QStringList attributeNames(const QDomElement &element)
{
    QStringList names;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        names << attributes.item(i).nodeName();
    names.sort();
    return names;
}

QStringList repeated(const QString &text, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Each test function, and each row of a data table, gets a simulator process of its own from init
// and loses it in cleanup. Tests that write settings, set the clock or add to the archive
// therefore can't change what a later test sees, and expected counts such as three archived tests
// hold in whatever order they run. The line is reopened for each simulator, as the port path
// belongs to the process.
class TestVirmaSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishesItsPseudoTerminal();
    void answersEveryCommand_data();
    void answersEveryCommand();
    void literalRequest_getsTheLiteralAnswer_data();
    void literalRequest_getsTheLiteralAnswer();
    void liveStateCarriesEveryValue();
    void blockCountFollowsTheOption();
    void archiveHoldsSeededTests();
    void settingsDocumentIsComplete();
    void settingsSignalLimits_data();
    void settingsSignalLimits();
    void writtenSettingsAreReadBack();
    void malformedSettingsAreRefused();
    void clockCommandSetsTheLiveClock();
    void testStartDischargesAndStopArchives();
    void splitRequestIsPutTogether_data();
    void splitRequestIsPutTogether();
    void wrongCrcGetsNoAnswer();
    void absurdLengthGetsErrorAndResynchronises();
    void survivesTheProgramClosingThePort();
    void servesQSerialPortAsTheProgramUsesIt();
    void endsOnSigtermAndWithdrawsItsPort();

private:
    QByteArray ask(quint8 command, const QByteArray &data = QByteArray())
    {
        return m_line.exchange(request(command, data));
    }
    // A document is always answered: the wait is long enough for a machine busy with
    // other tests, and ends as soon as the whole answer is in.
    QDomElement document(quint8 command)
    {
        const QByteArray answer = m_line.exchange(request(command, QByteArray()), 15000);
        // A late or cut answer becomes a null element, whose lookups give empty strings and null
        // children, so the test fails in a comparison and not with a crash. The result code isn't
        // looked at here.
        if (!ControllerLine::answerComplete(answer))
            return QDomElement();
        return parse(ControllerLine::answerPayload(answer));
    }

    PrivateRuntime m_runtime;
    SimulatorProcess *m_sim = nullptr;
    ControllerLine m_line;
};

void TestVirmaSim::initTestCase()
{
    QVERIFY(m_runtime.isValid());
}

void TestVirmaSim::init()
{
    m_sim = new SimulatorProcess(this);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    QVERIFY(m_line.open(m_sim->portPath()));
}

// Clearing the pointer leaves no dangling value, so cleanup can also be called in the middle of a
// test, as blockCountFollowsTheOption does before it starts its own simulator; QtTest's later call
// then deletes that one.
void TestVirmaSim::cleanup()
{
    m_line.close();
    delete m_sim;
    m_sim = nullptr;
}

void TestVirmaSim::publishesItsPseudoTerminal()
{
    QVERIFY(m_sim->portPath().startsWith(QLatin1String("/dev/pts/")));
    const QFileInfo link(m_sim->publishedLink());
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), m_sim->portPath());
    QVERIFY(PublishFolder::servesPort(link.filePath()));

    // The process id in the name tells this simulator from others that may be running on the
    // machine, so another one's port can't satisfy the check.
    const QString name = QStringLiteral("virma-sim-%1").arg(m_sim->pid());
    bool listed = false;
    for (const PortInfo &port : PortInfo::availablePorts()) {
        if (port.portName() == name) {
            listed = port.isValid() && port.description() == PortInfo::simulatorDescription();
        }
    }
    QVERIFY(listed);
}

void TestVirmaSim::answersEveryCommand_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("firstChild");  // of the document's root; empty: no document

    QTest::newRow("1 link check") << 1 << QByteArray() << 0 << QString();
    QTest::newRow("2 settings") << 2 << QByteArray() << 0 << QStringLiteral("symbols");
    // The 12 counts the 11 characters of the element plus the zero byte sent after a settings
    // document; without a given length the constructor would stop at that zero.
    QTest::newRow("3 settings written") << 3 << QByteArray("<settings/>\0", 12) << 0 << QString();
    QTest::newRow("4 live state") << 4 << QByteArray() << 0 << QStringLiteral("values");
    QTest::newRow("5 archive") << 5 << QByteArray() << 0 << QStringLiteral("tests");
    QTest::newRow("7 firmware") << 7 << QByteArray(4096, '\x5A') << 0 << QString();
    QTest::newRow("8 test start") << 8 << QByteArray() << 0 << QString();
    QTest::newRow("9 test stop") << 9 << QByteArray() << 0 << QString();
    QTest::newRow("10 test after charge") << 10 << QByteArray() << 0 << QString();
    QTest::newRow("11 equalizing start") << 11 << QByteArray() << 0 << QString();
    QTest::newRow("12 equalizing stop") << 12 << QByteArray() << 0 << QString();
    QTest::newRow("13 clock") << 13 << clockData(QDateTime::currentDateTimeUtc(), 12) << 0 << QString();
    // Three bytes fall short of the 9 that clockData builds, and the answer is result 3, apart
    // from result 2 for a command the simulator doesn't know. 6 is the one unknown number between
    // 1 and 13.
    QTest::newRow("13 without time") << 13 << QByteArray("\x01\x02\x03", 3) << 3 << QString();
    QTest::newRow("6 unknown") << 6 << QByteArray() << 2 << QString();
    QTest::newRow("0 unknown") << 0 << QByteArray() << 2 << QString();
    QTest::newRow("14 unknown") << 14 << QByteArray() << 2 << QString();
    QTest::newRow("255 unknown") << 255 << QByteArray() << 2 << QString();
}

void TestVirmaSim::answersEveryCommand()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(int, result);
    QFETCH(QString, firstChild);

    // Frame::request sends data only with 3, 7 and 13; build the others by hand too.
    QByteArray frame = request(static_cast<quint8>(command), data);
    const QByteArray answer = m_line.exchange(frame);

    QVERIFY2(ControllerLine::answerComplete(answer), answer.left(40).toHex().constData());
    QCOMPARE(answer.left(2), QByteArray("<-"));
    QCOMPARE(int(ControllerLine::answerCommand(answer)), command);
    QCOMPARE(answer.at(3), '\0');
    QCOMPARE(int(ControllerLine::answerResult(answer)), result);
    if (firstChild.isEmpty())
        return;
    const quint32 length = ControllerLine::answerLength(answer);
    // The length counts the closing zero byte, so a document needs more than 1; the byte at header
    // size + length - 1 is the last one before the CRC.
    QVERIFY(length > 1);
    QCOMPARE(answer.at(Frame::kHeaderSize + int(length) - 1), '\0');  // the extra byte
    const QDomElement root = parse(ControllerLine::answerPayload(answer));
    QVERIFY(!root.isNull());
    QCOMPARE(root.firstChildElement().tagName(), firstChild);
}

// Request and answer written out byte by byte from the frame layout (CRC-16/ARC, low
// byte first), so that the frame code the simulator shares with the program and the
// tests is held to the layout rather than to itself.
void TestVirmaSim::literalRequest_getsTheLiteralAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    // Read from the left, the request is 2D 3E for "->", command 01, a zero byte, four length
    // bytes and the CRC 0x931D with its low byte first. The answer is 3C 2D for "<-", the same
    // command and zero, then four result bytes, four length bytes and the CRC 0xF991: 14 bytes
    // against the request's 10.
    QTest::newRow("link check: header alone, no data block")
        << QByteArray::fromHex("2D3E0100" "00000000" "1D93")
        << QByteArray::fromHex("3C2D0100" "00000000" "00000000" "91F9");
    QTest::newRow("command 6: error answer, result byte 2")
        << QByteArray::fromHex("2D3E0600" "00000000" "1C24")
        << QByteArray::fromHex("3C2D0600" "02000000" "00000000" "A1FA");
}

void TestVirmaSim::literalRequest_getsTheLiteralAnswer()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QCOMPARE(m_line.exchange(request).toHex(), answer.toHex());
}

void TestVirmaSim::liveStateCarriesEveryValue()
{
    const QDomElement root = document(4);
    QCOMPARE(childNames(root), QStringList({"values", "UPKBs", "EventsMasks"}));

    const QDomElement values = root.firstChildElement(QStringLiteral("values"));
    QCOMPARE(attributeNames(values),
             sorted({"currentDateTime", "currentStatus", "currentMode", "currentMains", "currentVol",
                     "currentCur", "currentCap", "currentDur", "closeKey", "contactorState",
                     "vbvCurrent", "vbvState", "batteryTemperature"}));
    // At rest: float charge, no test, mains and contactor normal.
    QCOMPARE(values.attribute(QStringLiteral("currentStatus")), QStringLiteral("1"));
    QCOMPARE(values.attribute(QStringLiteral("currentMode")), QStringLiteral("2"));
    QCOMPARE(values.attribute(QStringLiteral("currentMains")), QStringLiteral("0"));
    QCOMPARE(values.attribute(QStringLiteral("contactorState")), QStringLiteral("1"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d$")).match(values.attribute(QStringLiteral("currentVol"))).hasMatch());
    QVERIFY(QTime::fromString(values.attribute(QStringLiteral("currentDur")), Qt::TextDate).isValid());
    // The live clock is in whole seconds, while command 13 sends milliseconds. Five seconds of
    // difference leave room for the exchange and a busy machine.
    const qint64 clock = values.attribute(QStringLiteral("currentDateTime")).toLongLong();
    QVERIFY(qAbs(clock - QDateTime::currentSecsSinceEpoch()) <= 5);

    const QDomElement blocks = root.firstChildElement(QStringLiteral("UPKBs"));
    QCOMPARE(childNames(blocks), repeated(QStringLiteral("upkb"), 4));
    for (QDomElement upkb = blocks.firstChildElement(); !upkb.isNull(); upkb = upkb.nextSiblingElement())
        QCOMPARE(attributeNames(upkb), sorted({"upkbVoltage", "upkbTemperature", "upkbState"}));

    const QDomElement events = root.firstChildElement(QStringLiteral("EventsMasks"));
    QCOMPARE(attributeNames(events),
             sorted({"controller", "virma", "discharge", "charge", "fast_charge", "bat_overheat",
                     "noBattery", "vbv", "mains", "temperature", "upkbs", "block"}));
}

void TestVirmaSim::blockCountFollowsTheOption()
{
    cleanup();
    m_sim = new SimulatorProcess(this);
    QVERIFY2(m_sim->start({QStringLiteral("--blocks"), QStringLiteral("7"), QStringLiteral("--tests"),
                           QStringLiteral("1")}), qPrintable(m_sim->errorString()));
    QVERIFY(m_line.open(m_sim->portPath()));

    const QDomElement live = document(4);
    QCOMPARE(live.firstChildElement(QStringLiteral("UPKBs")).elementsByTagName(QStringLiteral("upkb")).size(), 7);
    const QDomElement archive = document(5);
    const QDomElement common = archive.firstChildElement(QStringLiteral("tests"))
                                   .firstChildElement(QStringLiteral("test"))
                                   .firstChildElement(QStringLiteral("common"));
    QCOMPARE(common.attribute(QStringLiteral("blocks_nb")), QStringLiteral("7"));
}

void TestVirmaSim::archiveHoldsSeededTests()
{
    const QDomElement tests = document(5).firstChildElement(QStringLiteral("tests"));
    QCOMPARE(childNames(tests), repeated(QStringLiteral("test"), 3));
    // Starting from 0 demands a positive first begin time, and the strict comparison forces the
    // tests into order, oldest first, with no two in the same second.
    qint64 previousBegin = 0;
    for (QDomElement test = tests.firstChildElement(); !test.isNull(); test = test.nextSiblingElement()) {
        const QDomElement common = test.firstChildElement(QStringLiteral("common"));
        QCOMPARE(attributeNames(common), sorted({"begin_datetime", "duration", "end_code",
                                                 "summ_capacity", "points_count", "blocks_nb"}));
        const qint64 begin = common.attribute(QStringLiteral("begin_datetime")).toLongLong();
        QVERIFY(begin > previousBegin && begin < QDateTime::currentSecsSinceEpoch());
        previousBegin = begin;
        QVERIFY(common.attribute(QStringLiteral("end_code")).toUShort() <= 8);
        const int blocks = common.attribute(QStringLiteral("blocks_nb")).toInt();

        const QDomNodeList points = test.firstChildElement(QStringLiteral("points")).elementsByTagName(QStringLiteral("point"));
        QVERIFY(points.size() >= 2 && points.size() <= 255);
        QCOMPARE(common.attribute(QStringLiteral("points_count")).toInt(), points.size());
        const QDomElement last = points.at(points.size() - 1).toElement();
        QCOMPARE(attributeNames(last), sorted({"n", "datetime", "test_timer", "summ_capacity",
                                               "voltage", "amperage", "temperature"}));
        QCOMPARE(last.attribute(QStringLiteral("test_timer")), common.attribute(QStringLiteral("duration")));
        QVERIFY(last.attribute(QStringLiteral("amperage")).toDouble() < 0);  // a discharge
        const QDomNodeList readings = last.elementsByTagName(QStringLiteral("upkb"));
        QCOMPARE(readings.size(), blocks);
        QCOMPARE(attributeNames(readings.at(0).toElement()), sorted({"n", "block_voltage", "block_temperature"}));
    }
}

void TestVirmaSim::settingsDocumentIsComplete()
{
    const QDomElement root = document(2);
    const QDomElement symbols = root.firstChildElement(QStringLiteral("symbols"));
    QStringList sets;
    for (const QString &name : attributeNames(symbols)) {
        QVERIFY(name.startsWith(QLatin1String("symbols_")));
        sets << name.mid(8);
    }
    QVERIFY(sets.size() >= 5);

    const QDomElement signalsElement = root.firstChildElement(QStringLiteral("signals"));
    // Walks direct children, so containers nested in another one, such as epu.upkbStartAddresses
    // inside epu.battery, aren't listed.
    QStringList containers;
    for (QDomElement c = signalsElement.firstChildElement(QStringLiteral("container")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("container")))
        containers << c.attribute(QStringLiteral("key"));
    // The form's four containers stand in this order; the controller's others stand around them.
    const QStringList formContainers{"events", "epu.battery", "configuration", "identification"};
    // Filtering the controller's list by the form's keys keeps the controller's order, so the
    // comparison fails on a swapped, missing or repeated container and ignores others in between.
    QStringList found;
    for (const QString &key : containers) {
        if (formContainers.contains(key))
            found << key;
    }
    QCOMPARE(found, formContainers);
    QVERIFY(containers.size() > formContainers.size());

    // The text signals name a declared character set.
    for (QDomElement s = root.elementsByTagName(QStringLiteral("signal")).at(0).toElement(); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("signal"))) {
        if (s.attribute(QStringLiteral("type")).contains(QLatin1String("string")))
            QVERIFY(sets.contains(s.attribute(QStringLiteral("letters"))));
    }
}

void TestVirmaSim::settingsSignalLimits_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("e");

    // Limits are text and are compared as such, so 0.10 and 0.1 differ. e is a power of ten giving
    // the value's resolution: -2 means hundredths, 0 whole numbers and 1 tens. An empty min marks
    // a text signal without limits, an empty e a number whose e attribute must be absent. The key
    // doubles as the row's name, so it should stay unique.
    const struct { const char *container, *key, *min, *max, *e; } rows[] = {
        {"events", "events.params.soundAlarm", "0", "1", "0"},
        {"epu.battery", "batteryGroupNumber", "0", "4", "0"},
        {"epu.battery", "batteryParams", "", "", ""},
        {"epu.battery", "batteryGroup2VCount", "11", "30", "0"},
        {"epu.battery", "batteryGrpCapacity", "5", "600", "0"},
        {"epu.battery", "batteryChargeLimCurrent", "0.10", "1.00", "-2"},
        {"epu.battery", "floatVoltage", "43.2", "70.2", "-1"},
        {"epu.battery", "boostVoltage", "57.6", "72.0", "-1"},
        {"epu.battery", "equalVoltage", "57.6", "72.0", "-1"},
        {"epu.battery", "maxTemperature", "30", "60", "0"},
        {"epu.battery", "testEndVoltage", "39.6", "60.0", "-1"},
        {"epu.battery", "upkbMode", "0", "1", "0"},
        {"epu.battery", "batblockConfig", "0", "2", "0"},
        {"epu.battery", "batblockVup", "50", "1800", "1"},
        {"epu.battery", "batblockVdown", "50", "1800", "1"},
        {"epu.upkbStartAddresses", "batblockUPKB.0.msd", "0", "15", "0"},
        {"epu.upkbStartAddresses", "batblockUPKB.0.mkp", "0", "7", "0"},
        {"configuration", "mode", "100", "200", "0"},
        {"configuration", "temperatureSensorExist", "0", "1", "0"},
        {"identification", "virmaSerialNum", "0", "4294967295", ""},  // no resolution given
        {"identification", "virmaName", "", "", ""},
    };
    for (const auto &row : rows)
        QTest::newRow(row.key) << row.container << row.key << row.min << row.max << row.e;
}

void TestVirmaSim::settingsSignalLimits()
{
    QFETCH(QString, container);
    QFETCH(QString, key);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QString, e);

    const QDomElement root = document(2);
    QDomElement holder;
    const QDomNodeList containers = root.elementsByTagName(QStringLiteral("container"));
    for (int i = 0; i < containers.size(); ++i) {
        if (containers.at(i).toElement().attribute(QStringLiteral("key")) == container)
            holder = containers.at(i).toElement();
    }
    QVERIFY(!holder.isNull());
    if (container == QLatin1String("epu.upkbStartAddresses"))
        QCOMPARE(holder.parentNode().toElement().attribute(QStringLiteral("key")), QStringLiteral("epu.battery"));

    QDomElement signal;
    for (QDomElement s = holder.firstChildElement(QStringLiteral("signal")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("signal"))) {
        if (s.attribute(QStringLiteral("key")) == key)
            signal = s;
    }
    QVERIFY2(!signal.isNull(), qPrintable(key));
    QVERIFY(signal.hasAttribute(QStringLiteral("value")));
    if (min.isEmpty()) {
        QVERIFY(signal.attribute(QStringLiteral("type")).contains(QLatin1String("string")));
        if (key == QLatin1String("virmaName"))
            QVERIFY(signal.attribute(QStringLiteral("lenMax")).toInt() > 0);
        return;
    }
    QVERIFY(signal.attribute(QStringLiteral("type")).contains(QLatin1String("number")));
    QCOMPARE(signal.attribute(QStringLiteral("min")), min);
    QCOMPARE(signal.attribute(QStringLiteral("max")), max);
    QCOMPARE(signal.hasAttribute(QStringLiteral("e")), !e.isEmpty());
    QCOMPARE(signal.attribute(QStringLiteral("e")), e);
    // The value the controller holds passes the form's own check.
    const QString value = signal.attribute(QStringLiteral("value"));
    QVERIFY(value.toFloat() >= min.toFloat() && value.toFloat() <= max.toFloat());
    // Counts the digits behind the point: 0.10 has 4 characters with the point at 1, so 4 - 1 - 1
    // = 2, which matches e = -2. For e of 0 or more, and for an empty e, which converts to 0, no
    // decimals are allowed.
    const int decimals = value.contains(QLatin1Char('.')) ? value.size() - value.indexOf(QLatin1Char('.')) - 1 : 0;
    QCOMPARE(decimals, qMax(0, -e.toInt()));
    // With e = 1 the divisor is 10, so 1750 passes and 1755 fails. A value that isn't a whole
    // number converts to 0 and would pass the remainder check, which is why whole is verified as
    // well.
    if (e.toInt() > 0) {
        bool whole = false;
        QCOMPARE(value.toLongLong(&whole) % qRound64(std::pow(10.0, e.toInt())), 0LL);
        QVERIFY(whole);
    }
    if (key == QLatin1String("batteryChargeLimCurrent"))
        QVERIFY(!signal.attribute(QStringLiteral("measure")).isEmpty());
}

void TestVirmaSim::writtenSettingsAreReadBack()
{
    QByteArray original = ControllerLine::answerPayload(ask(2));
    QByteArray written = original;
    // The new name is 22 bytes in UTF-8 against 30, so a stored length or a leftover of the old
    // document would show. The inequality after it proves that the name was there to replace.
    written.replace("ВИРМА-В имитатор", "Подстанция 7");
    QVERIFY(written != original);
    const QByteArray answer = ask(3, written + '\0');
    QVERIFY(ControllerLine::answerComplete(answer));
    QCOMPARE(int(ControllerLine::answerResult(answer)), 0);
    QCOMPARE(ControllerLine::answerPayload(ask(2)), written);
}

// The quote after key= is never closed, so the XML can't be parsed. The answer is a bare header
// and CRC with result 101, and reading the settings before and after shows that a refused write
// leaves them unchanged.
void TestVirmaSim::malformedSettingsAreRefused()
{
    const QByteArray before = ControllerLine::answerPayload(ask(2));
    const QByteArray answer = ask(3, QByteArray("<settings><signals key=\"x></settings>\0", 39));
    QCOMPARE(answer.size(), Frame::kHeaderSize + Frame::kCrcSize);
    QCOMPARE(int(ControllerLine::answerResult(answer)), 101);
    QCOMPARE(ControllerLine::answerPayload(ask(2)), before);
}

void TestVirmaSim::clockCommandSetsTheLiveClock()
{
    // A date years in the past, so the host's own clock can't satisfy the check. The clock runs on
    // after being set, hence the window of 3 seconds.
    const QDateTime set(QDate(2021, 6, 1), QTime(12, 0, 0), Qt::UTC);
    const QByteArray answer = ask(13, clockData(set, 12));
    QCOMPARE(int(ControllerLine::answerResult(answer)), 0);
    const qint64 clock = document(4).firstChildElement(QStringLiteral("values"))
                             .attribute(QStringLiteral("currentDateTime")).toLongLong();
    QVERIFY2(clock >= set.toSecsSinceEpoch() && clock <= set.toSecsSinceEpoch() + 3,
             qPrintable(QString::number(clock)));
    QVERIFY(m_sim->commandOk(QStringLiteral("status")));
    // Zone 12 in quarter hours is +03:00. The line may already be in the log, so the log is
    // searched first and the wait starts only if it isn't there.
    QVERIFY(m_sim->log().contains(QLatin1String("zone +03:00")) || m_sim->waitForLog(QStringLiteral("zone +03:00")));
}

void TestVirmaSim::testStartDischargesAndStopArchives()
{
    QCOMPARE(int(ControllerLine::answerResult(ask(8))), 0);
    // currentDur shows whole seconds, so more than one must pass for it to leave 00:00:00. The two
    // checks on it below accept 1 to 9 seconds, which leaves room for a slow machine.
    QTest::qWait(1200);
    const QDomElement live = document(4);
    const QDomElement values = live.firstChildElement(QStringLiteral("values"));
    QCOMPARE(values.attribute(QStringLiteral("currentStatus")), QStringLiteral("2"));
    QCOMPARE(values.attribute(QStringLiteral("currentMode")), QStringLiteral("0"));
    QVERIFY(values.attribute(QStringLiteral("currentCur")).toDouble() < -5.0);
    QCOMPARE(values.attribute(QStringLiteral("currentDur")).left(7), QStringLiteral("00:00:0"));
    QVERIFY(values.attribute(QStringLiteral("currentDur")) != QLatin1String("00:00:00"));
    QCOMPARE(live.firstChildElement(QStringLiteral("EventsMasks")).attribute(QStringLiteral("discharge")),
             QStringLiteral("1"));

    QCOMPARE(int(ControllerLine::answerResult(ask(9))), 0);
    QCOMPARE(document(4).firstChildElement(QStringLiteral("values")).attribute(QStringLiteral("currentStatus")),
             QStringLiteral("4"));
    const QDomNodeList tests = document(5).elementsByTagName(QStringLiteral("test"));
    // Three seeded tests and the one just stopped make four, with the new one last at index 3. Its
    // end code is 2 after a stop by command 9, and it has at least two points although it ran for
    // little over a second.
    QCOMPARE(tests.size(), 4);
    const QDomElement common = tests.at(3).firstChildElement(QStringLiteral("common"));
    QCOMPARE(common.attribute(QStringLiteral("end_code")), QStringLiteral("2"));
    QVERIFY(tests.at(3).toElement().elementsByTagName(QStringLiteral("point")).size() >= 2);
}

void TestVirmaSim::splitRequestIsPutTogether_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("pieces");
    QTest::newRow("three pieces") << QByteArray() << 3;
    QTest::newRow("byte by byte") << QByteArray() << 10;
    // The garbage ends in a false start, 2D 3E 01. Read as a header it would take the next five
    // bytes, 2D 3E 01 00 00, from the real request and make a length of 0x13E, or 318 bytes that
    // never come. The simulator has to drop it and find the real start.
    QTest::newRow("garbage first") << QByteArray("\x00\xFFxx-\x3E\x01", 7) << 1;
    // 16 bytes in two pieces of 8 put the cut after "noise-->": the stray dash is followed
    // directly by the real one, and the rest of the request comes in the second piece.
    QTest::newRow("dash at a piece end") << QByteArray("noise-", 6) << 2;
}

void TestVirmaSim::splitRequestIsPutTogether()
{
    QFETCH(QByteArray, prefix);
    QFETCH(int, pieces);
    const QByteArray bytes = prefix + request(1);
    // Rounds up so that the bytes never need more than the given number of pieces: 10 bytes in 3
    // pieces give (10 + 2) / 3 = 4, sent as 4, 4 and 2.
    const int size = (bytes.size() + pieces - 1) / pieces;
    for (int offset = 0; offset < bytes.size(); offset += size) {
        QVERIFY(m_line.write(bytes.mid(offset, size)));
        // The pause lets each piece arrive as a read of its own; sent back to back they could be
        // merged.
        QTest::qWait(30);
    }
    const QByteArray answer = m_line.readAnswer();
    QVERIFY(ControllerLine::answerComplete(answer));
    QCOMPARE(int(ControllerLine::answerCommand(answer)), 1);
}

void TestVirmaSim::wrongCrcGetsNoAnswer()
{
    QByteArray bad = request(4);
    bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 0x01);
    QVERIFY(m_line.write(bad));
    QVERIFY(m_line.readFor(600).isEmpty());
    // Silence alone could also mean that the request was lost; the log line shows that it arrived
    // and was rejected for its CRC.
    QVERIFY(m_sim->waitForLog(QStringLiteral("wrong CRC")));
    QVERIFY(ControllerLine::answerComplete(ask(4)));  // the next request is served
}

void TestVirmaSim::absurdLengthGetsErrorAndResynchronises()
{
    // The four length bytes, low byte first, give 0x7FFFFFFF, or 2147483647 bytes. The simulator
    // must refuse at the header, with result 1, and not wait for the data; the link check
    // afterwards shows that it is looking for a new frame start.
    QByteArray header("->\x04\x00\xFF\xFF\xFF\x7F", 8);
    const QByteArray answer = m_line.exchange(header);
    QCOMPARE(answer.size(), Frame::kHeaderSize + Frame::kCrcSize);
    QCOMPARE(int(ControllerLine::answerCommand(answer)), 4);
    QCOMPARE(int(ControllerLine::answerResult(answer)), 1);
    QVERIFY(ControllerLine::answerComplete(ask(1)));
}

void TestVirmaSim::survivesTheProgramClosingThePort()
{
    // On Linux the master side of a pseudo-terminal sees a hang-up when the last user of the other
    // side closes it. The simulator must carry on and serve the next opening, five times in a row.
    for (int i = 0; i < 5; ++i) {
        m_line.close();
        QVERIFY(m_line.open(m_sim->portPath()));
        QVERIFY(ControllerLine::answerComplete(ask(4)));
    }
    QVERIFY(m_sim->isRunning());
}

// The program opens the port, discards what is buffered, writes, reads, and closes,
// for every exchange.
void TestVirmaSim::servesQSerialPortAsTheProgramUsesIt()
{
    // Two open readers on one terminal would share out the answer's bytes between them, so the
    // test's own line has to let go first.
    m_line.close();
    QSerialPort port;
    port.setPortName(m_sim->portPath());
    for (const quint8 command : {quint8(1), quint8(4), quint8(5), quint8(2)}) {
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        port.clear();
        port.write(request(command));
        QVERIFY(port.waitForBytesWritten(1000));
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        // A document can come in several reads, so pieces are collected until the frame is
        // complete or 15 seconds are over; a wait that times out just goes round again.
        while (!ControllerLine::answerComplete(answer) && timer.elapsed() < 15000) {
            if (port.waitForReadyRead(100))
                answer += port.readAll();
        }
        port.close();
        QVERIFY2(ControllerLine::answerComplete(answer), qPrintable(QString::number(command)));
        QCOMPARE(ControllerLine::answerCommand(answer), command);
    }
}

void TestVirmaSim::endsOnSigtermAndWithdrawsItsPort()
{
    const QString link = m_sim->publishedLink();
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(m_sim->stop());
    QCOMPARE(m_sim->exitCode(), 0);
    // isSymLink also sees a link whose target is gone, where exists would follow it and report
    // nothing, so a leftover link to the closed terminal is caught.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFile::exists(PublishFolder::lockPath(link)));
    QVERIFY(m_sim->log().contains(QLatin1String("signal 15")));
}

QTEST_GUILESS_MAIN(TestVirmaSim)
#include "tst_virmasim.moc"
