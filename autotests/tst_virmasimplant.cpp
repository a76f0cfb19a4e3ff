// The plant behind virma-sim, run faster than real time: discharge tests that end and
// go to the archive, the test after charge, the equalizing charge, and settings that
// take effect on the plant.

#include "helpers/controllerline.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include "link/frame.h"
#include "link/pack.h"

#include <QDomDocument>
#include <QtTest>

// Drives the plant through protocol requests alone: 8 starts a test, 10 a test after charge, and
// 11 and 12 start and stop the equalizing charge. Those answers only acknowledge, so the tests
// then poll the live state (command 4) until a mode or status appears, and read the archive
// (command 5) once a test has ended. Raising --speed is what brings these changes within the time
// limits.
class TestVirmaSimPlant : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void testEndsAndGoesToTheArchive_data();
    void testEndsAndGoesToTheArchive();
    void longTestKeepsAtMost255Points();
    void testAfterChargeChargesFirst();
    void equalizingChargeStartsAndStops();
    void commandThatDoesNotApplyIsAcknowledged();
    void writtenEndVoltageEndsTheTest();

private:
    bool start(const QStringList &arguments);
    QDomElement document(quint8 command, const QByteArray &data = QByteArray());
    QString value(const QString &attribute);
    QDomElement lastTest();

    PrivateRuntime m_runtime;
    SimulatorProcess *m_sim = nullptr;
    ControllerLine m_line;
};

void TestVirmaSimPlant::initTestCase()
{
    QVERIFY(m_runtime.isValid());
}

void TestVirmaSimPlant::cleanup()
{
    m_line.close();
    delete m_sim;
    m_sim = nullptr;
}

// Call this once per test. Unlike a restart helper it does not run cleanup() first, so a second
// call would overwrite the pointer to a simulator still running. "--tests 0" is added to whatever
// the test passes.
bool TestVirmaSimPlant::start(const QStringList &arguments)
{
    m_sim = new SimulatorProcess(this);
    return m_sim->start(arguments + QStringList{QStringLiteral("--tests"), QStringLiteral("0")})
           && m_line.open(m_sim->portPath());
}

// Sends one command and returns the root of the document in its answer. The result byte is not
// looked at; an answer without payload gives a null element, on which later lookups return empty
// strings.
QDomElement TestVirmaSimPlant::document(quint8 command, const QByteArray &data)
{
    const QByteArray answer = m_line.exchange(Frame::request(Pack(command, data)));
    QDomDocument parsed;
    parsed.setContent(ControllerLine::answerPayload(answer), false);
    return parsed.documentElement();
}

// Every call is a whole exchange, which is why the polling macros see fresh values. It also means
// that two calls in a row read two moments of a plant that moves on in between.
QString TestVirmaSimPlant::value(const QString &attribute)
{
    return document(4).firstChildElement(QStringLiteral("values")).attribute(attribute);
}

// Takes the last test in document order. With no test in the archive it returns a null element, so
// the caller's comparisons fail on empty text.
QDomElement TestVirmaSimPlant::lastTest()
{
    const QDomNodeList tests = document(5).elementsByTagName(QStringLiteral("test"));
    return tests.isEmpty() ? QDomElement() : tests.at(tests.size() - 1).toElement();
}

// There is one row for each way a test can end here: the voltage falling to 47.0 gives code 0, and
// the duration running out gives code 6.
void TestVirmaSimPlant::testEndsAndGoesToTheArchive_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("endCode");

    QTest::newRow("end voltage reached")
        << QStringList{"--speed", "4000", "--end-voltage", "47.0"} << QStringLiteral("0");
    QTest::newRow("timeout") << QStringList{"--speed", "4000", "--test-duration", "900"} << QStringLiteral("6");
}

void TestVirmaSimPlant::testEndsAndGoesToTheArchive()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, endCode);
    QVERIFY(start(arguments));

    QVERIFY(ControllerLine::answerComplete(m_line.exchange(Frame::request(Pack(8)))));
    // The archive is read only after status 3 has appeared; asked earlier, it might not hold the
    // finished test yet.
    QTRY_COMPARE_WITH_TIMEOUT(value(QStringLiteral("currentStatus")), QStringLiteral("3"), 10000);

    const QDomElement test = lastTest();
    QCOMPARE(test.firstChildElement(QStringLiteral("common")).attribute(QStringLiteral("end_code")), endCode);
    const QDomNodeList points = test.elementsByTagName(QStringLiteral("point"));
    // Guards the lookups that follow: at(0) and at(size - 1) must be real and different points for
    // the comparisons between them to mean anything.
    QVERIFY(points.size() >= 5);
    const QDomElement first = points.at(0).toElement();
    const QDomElement last = points.at(points.size() - 1).toElement();
    QCOMPARE(first.attribute(QStringLiteral("test_timer")), QStringLiteral("0"));
    QVERIFY(last.attribute(QStringLiteral("voltage")).toDouble() < first.attribute(QStringLiteral("voltage")).toDouble());
    QVERIFY(last.attribute(QStringLiteral("summ_capacity")).toDouble() > 1.0);
    QVERIFY(last.attribute(QStringLiteral("datetime")).toLongLong() > first.attribute(QStringLiteral("datetime")).toLongLong());

    // Every block goes its own way during the discharge.
    QSet<QString> voltages;
    // The search starts from the last point, so it finds that point's 4 blocks and not those of
    // the whole test.
    const QDomNodeList blocks = last.elementsByTagName(QStringLiteral("upkb"));
    QCOMPARE(blocks.size(), 4);
    for (int i = 0; i < blocks.size(); ++i)
        voltages.insert(blocks.at(i).toElement().attribute(QStringLiteral("block_voltage")));
    // The set drops duplicates: four equal voltages would leave one entry, so more than one means
    // that at least two blocks differ.
    QVERIFY(voltages.size() > 1);
}

// A point interval of 1 over a duration of 3000 asks for far more than 255 points. The first point
// must still be at 0 and the last at 2999 or later, so the limit may thin the points out but not
// cut off the start or end of the test.
void TestVirmaSimPlant::longTestKeepsAtMost255Points()
{
    QVERIFY(start({"--speed", "20000", "--point-interval", "1", "--test-duration", "3000"}));
    m_line.exchange(Frame::request(Pack(8)));
    QTRY_COMPARE_WITH_TIMEOUT(value(QStringLiteral("currentStatus")), QStringLiteral("3"), 10000);
    const QDomNodeList points = lastTest().elementsByTagName(QStringLiteral("point"));
    QVERIFY(points.size() > 100 && points.size() <= 255);
    QCOMPARE(points.at(0).toElement().attribute(QStringLiteral("test_timer")), QStringLiteral("0"));
    QVERIFY(points.at(points.size() - 1).toElement().attribute(QStringLiteral("test_timer")).toInt() >= 2999);
}

// The sign of the current tells the stages apart: above 1.0 while charging in mode 1, below zero
// while discharging in mode 0. The charge stage has to outlast the two reads that follow the first
// poll, as each is an exchange of its own.
void TestVirmaSimPlant::testAfterChargeChargesFirst()
{
    QVERIFY(start({"--speed", "20", "--charge-duration", "40", "--end-voltage", "40"}));
    m_line.exchange(Frame::request(Pack(10)));
    QTRY_COMPARE_WITH_TIMEOUT(value(QStringLiteral("currentMode")), QStringLiteral("1"), 2000);
    QCOMPARE(value(QStringLiteral("currentStatus")), QStringLiteral("2"));
    QVERIFY(value(QStringLiteral("currentCur")).toDouble() > 1.0);
    // After the charge stage the discharge begins.
    QTRY_COMPARE_WITH_TIMEOUT(value(QStringLiteral("currentMode")), QStringLiteral("0"), 6000);
    QVERIFY(value(QStringLiteral("currentCur")).toDouble() < 0.0);
}

void TestVirmaSimPlant::equalizingChargeStartsAndStops()
{
    QVERIFY(start({"--speed", "20"}));
    // Taken before command 11 so that the rise is measured from the resting voltage. The element
    // is a copy of that moment and does not follow the plant.
    const QDomElement before = document(4).firstChildElement(QStringLiteral("values"));
    m_line.exchange(Frame::request(Pack(11)));
    QTRY_COMPARE_WITH_TIMEOUT(value(QStringLiteral("currentMode")), QStringLiteral("5"), 2000);
    // The voltage climbs towards the equalizing voltage.
    QTRY_VERIFY_WITH_TIMEOUT(value(QStringLiteral("currentVol")).toDouble()
                                 > before.attribute(QStringLiteral("currentVol")).toDouble() + 1.0, 3000);
    m_line.exchange(Frame::request(Pack(12)));
    QTRY_COMPARE_WITH_TIMEOUT(value(QStringLiteral("currentMode")), QStringLiteral("2"), 2000);
}

// No test is running, so command 9 has nothing to act on. The controller's answer is still result
// 0 and the status stays 1; only the log says that the command did not apply. A client therefore
// cannot take result 0 as proof of an effect.
void TestVirmaSimPlant::commandThatDoesNotApplyIsAcknowledged()
{
    QVERIFY(start({}));
    const QByteArray answer = m_line.exchange(Frame::request(Pack(9)));
    QVERIFY(ControllerLine::answerComplete(answer));
    QCOMPARE(int(ControllerLine::answerResult(answer)), 0);
    QCOMPARE(value(QStringLiteral("currentStatus")), QStringLiteral("1"));
    QVERIFY(m_sim->waitForLog(QStringLiteral("cmd 9 data 0 -> result 0, 14 bytes; not applicable now")));
}

// Reads the settings with command 2, changes one signal and writes the whole document back with
// command 3. No --end-voltage is given at start, so the 50.0 reaches the plant only through this
// write. End code 0 then shows that the voltage ended the test, not the timeout with its code 6.
void TestVirmaSimPlant::writtenEndVoltageEndsTheTest()
{
    QVERIFY(start({"--speed", "50"}));
    QByteArray settings = m_line.exchange(Frame::request(Pack(2)));
    settings = ControllerLine::answerPayload(settings);
    QDomDocument parsed;
    QVERIFY(parsed.setContent(settings, false));
    const QDomNodeList signalList = parsed.elementsByTagName(QStringLiteral("signal"));
    for (int i = 0; i < signalList.size(); ++i) {
        // A QDomElement is a handle on the node, not a copy. Setting the attribute here changes
        // the parsed document itself, and toString() below writes the new value.
        QDomElement signal = signalList.at(i).toElement();
        if (signal.attribute(QStringLiteral("key")) == QLatin1String("testEndVoltage"))
            signal.setAttribute(QStringLiteral("value"), QStringLiteral("50.0"));
    }
    // The document is sent with a zero byte at its end, like the small document that the fault
    // tests send with command 3.
    const QByteArray written = parsed.toString(4).toUtf8() + '\0';
    QCOMPARE(int(ControllerLine::answerResult(m_line.exchange(Frame::request(Pack(3, written))))), 0);

    m_line.exchange(Frame::request(Pack(8)));
    QTRY_COMPARE_WITH_TIMEOUT(value(QStringLiteral("currentStatus")), QStringLiteral("3"), 5000);
    QCOMPARE(lastTest().firstChildElement(QStringLiteral("common")).attribute(QStringLiteral("end_code")),
             QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TestVirmaSimPlant)
#include "tst_virmasimplant.moc"
