// The settings document and the clock between the program's communication thread and
// virma-sim on a real pseudo-terminal: the simulator's document binds whole with the
// fields it configures, goes back as it came, a changed value written is read back,
// and the clock with its zone byte is what the live state shows afterwards.

#include "helpers/domtree.h"
#include "helpers/localtimetestmain.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include "documents/livestatereader.h"
#include "documents/settingsdocument.h"
#include "link/controllersthread.h"
#include "link/portinfo.h"

#include <QDomDocument>
#include <QSignalSpy>

namespace {

// Each test drives the slots of a ControllersThread and waits for its signals, while a
// SimulatorProcess answers at the other end. readSettings(), writeSettings() and polledClock()
// turn one request and its answer into a blocking call bounded by kAnswerWaitMs, and report
// failure as an empty array, false or an invalid time. The tests load the bytes into a
// SettingsDocument to check single values, and compare whole documents as DOM trees to catch a
// change anywhere else. sim and thread exist only between init() and cleanup(), so the helpers
// must not be called outside a running test.
constexpr int kAnswerWaitMs = 10000;

// The false turns namespace processing off, so names are compared as they are written, prefix
// included.
QDomDocument parsed(const QByteArray &bytes)
{
    QDomDocument document;
    document.setContent(bytes, false);
    return document;
}

// The sound alarm key is added by hand and the rest come from settingsParamEntries(), so a
// parameter added to that table is covered without a change here.
QSet<QString> boundKeys()
{
    QSet<QString> keys{QStringLiteral("events.params.soundAlarm")};
    for (const SettingsParamEntry &entry : settingsParamEntries())
        keys.insert(QString::fromLatin1(entry.key));
    return keys;
}

// Takes off one trailing zero at most and leaves other input, empty included, as it is. The
// document's outgoing bytes need this before parsing, because a zero byte is not legal in XML. The
// argument is taken by value, so the caller can still send the full bytes.
QByteArray withoutZeroByte(QByteArray bytes)
{
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

} // namespace

class TestSettingsExchange : public QObject
{
    Q_OBJECT

private:
    PrivateRuntime runtime;
    TemporaryWorkDir workDir;
    // Both are owned here as raw pointers: init() creates them and cleanup() deletes them and sets
    // them back to null.
    SimulatorProcess *sim = nullptr;
    ControllersThread *thread = nullptr;

    // The simulator's settings document as command 2 hands it out, read as the
    // program reads it: through the communication thread and the serial worker.
    QByteArray readSettings()
    {
        // A spy records only what is emitted after its construction, so both are in place before
        // the request goes out.
        QSignalSpy loaded(thread, &ControllersThread::sigSettingsLoad);
        QSignalSpy failed(thread, &ControllersThread::sigFailGetSettings);
        if (!loaded.isValid() || !failed.isValid())
            return QByteArray();
        thread->slotSettingsLoad();
        // Only the success signal is waited for, so a reported failure does not cut the wait
        // short.
        if (!loaded.wait(kAnswerWaitMs))
            return QByteArray();
        // A failure signal seen along the way makes the read count as failed even though a
        // document arrived.
        return failed.isEmpty() ? loaded.at(0).at(0).toByteArray() : QByteArray();
    }

    // True means the thread emitted sigSendSettings in time. What the controller really holds is
    // checked by the callers, who read the document back.
    bool writeSettings(const QByteArray &bytes)
    {
        QSignalSpy written(thread, &ControllersThread::sigSendSettings);
        thread->slotSettingsSave(bytes);
        return written.isValid() && written.wait(kAnswerWaitMs);
    }

    // The controller's clock as the next live state poll shows it.
    QDateTime polledClock()
    {
        // Polling is switched on just long enough for one live state and then off again, so the
        // tests can send their next request on a quiet line.
        QSignalSpy display(thread, &ControllersThread::sigDisplay);
        QSignalSpy started(thread, &ControllersThread::sigStartCircleTalk);
        thread->slotStartCircleTalk();
        // The waits run one after the other, so this may take twice kAnswerWaitMs. A timeout
        // returns before the stop request; the invalid time fails the caller's check and cleanup()
        // then shuts the thread down.
        if (!started.wait(kAnswerWaitMs) || !display.wait(kAnswerWaitMs))
            return QDateTime();
        const QByteArray document = display.at(0).at(0).toByteArray();
        QSignalSpy stopped(thread, &ControllersThread::sigStopCircleTalk);
        thread->slotStopCircleTalk();
        // The result is not checked because the state is already in hand; the wait is there to let
        // polling end before the caller goes on.
        stopped.wait(kAnswerWaitMs);
        const LiveState state = readLiveState(document);
        return state.ok ? state.dateTime : QDateTime();
    }

    // Finds a "name=value" word in the first line of the status reply and returns its value:
    // "zone" with the word "zone=-14" gives "-14". An empty reply or an absent field gives a null
    // string.
    QString simulatorStatus(const QString &field)
    {
        const QStringList lines = sim->command(QStringLiteral("status"));
        for (const QString &word : lines.value(0).split(QLatin1Char(' '))) {
            // The equals sign belongs to the prefix, so a longer name that merely begins with the
            // field's name does not match.
            if (word.startsWith(field + QLatin1Char('=')))
                return word.mid(field.size() + 1);
        }
        return QString();
    }

private slots:
    // QTestLib runs no test at all when this fails, so nothing is started without its private
    // directories.
    void initTestCase()
    {
        QVERIFY(runtime.isValid() && workDir.isValid());
    }

    // QTestLib calls this before each test function and again for each data row, so settings
    // written by one test cannot reach the next.
    void init()
    {
        sim = new SimulatorProcess;
        QVERIFY2(sim->start(), qPrintable(sim->errorString()));
        thread = new ControllersThread;
        thread->start();
        // The port comes from the running simulator, so start() has to come first; the requests in
        // the tests rely on the port being set here.
        thread->slotSetSerialPort(simulatorPortInfo(*sim));
    }

    // The thread is shut down before the simulator stops, so it is not left talking to a terminal
    // whose other end has gone.
    void cleanup()
    {
        thread->shutdown();
        delete thread;
        thread = nullptr;
        sim->stop();
        delete sim;
        sim = nullptr;
    }

    void simulatorDocument_configuresEveryField_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("type");
        QTest::addColumn<float>("bottom");
        QTest::addColumn<float>("top");
        QTest::addColumn<int>("exponent");
        QTest::addColumn<int>("letterCode");  // text fields
        QTest::addColumn<int>("lenMax");
        // The columns hold plain int, so the enum values are converted once here and compared as
        // int in the test.
        const int number = int(SettingsFieldType::Number);
        const int text = int(SettingsFieldType::Text);
        using namespace SettingsParamId;
        // Numeric rows expect -1 for both letterCode and lenMax, the two columns that matter to
        // text fields.
        QTest::newRow("batteryGroupNumber") << int(BatteryGroupNumber) << number << 0.0f << 4.0f << 0 << -1 << -1;
        QTest::newRow("batteryGroup2VCount") << int(BatteryGroup2VCount) << number << 11.0f << 30.0f << 0 << -1 << -1;
        QTest::newRow("batteryGrpCapacity") << int(BatteryGrpCapacity) << number << 5.0f << 600.0f << 0 << -1 << -1;
        QTest::newRow("batteryChargeLimCurrent") << int(BatteryChargeLimCurrent) << number << 0.10f << 1.00f << -2 << -1 << -1;
        QTest::newRow("floatVoltage") << int(FloatVoltage) << number << 43.2f << 70.2f << -1 << -1 << -1;
        QTest::newRow("boostVoltage") << int(BoostVoltage) << number << 57.6f << 72.0f << -1 << -1 << -1;
        QTest::newRow("equalVoltage") << int(EqualVoltage) << number << 57.6f << 72.0f << -1 << -1 << -1;
        QTest::newRow("maxTemperature") << int(MaxTemperature) << number << 30.0f << 60.0f << 0 << -1 << -1;
        QTest::newRow("testEndVoltage") << int(TestEndVoltage) << number << 39.6f << 60.0f << -1 << -1 << -1;
        QTest::newRow("batblockVup") << int(BatblockVup) << number << 50.0f << 1800.0f << 1 << -1 << -1;
        QTest::newRow("batblockVdown") << int(BatblockVdown) << number << 50.0f << 1800.0f << 1 << -1 << -1;
        QTest::newRow("batblockUPKB.0.msd") << int(UpkbMsd) << number << 0.0f << 15.0f << 0 << -1 << -1;
        QTest::newRow("temperatureSensorExist") << int(TemperatureSensorExist) << number << 0.0f << 1.0f << 0 << -1 << -1;
        // 4294967295 has no exact float and becomes 4294967296. The limit read from the document
        // is a float too, so both sides round alike.
        QTest::newRow("virmaSerialNum") << int(VirmaSerialNum) << number << 0.0f << 4294967295.0f << -999 << -1 << -1;
        // The text row is the reverse of the others: its limits are expected as 0 and the letter
        // code and length carry the information.
        QTest::newRow("virmaName") << int(VirmaName) << text << 0.0f << 0.0f << -999 << 2 << 32;
    }

    void simulatorDocument_configuresEveryField()
    {
        QFETCH(int, id);
        QFETCH(int, type);
        QFETCH(float, bottom);
        QFETCH(float, top);
        QFETCH(int, exponent);
        QFETCH(int, letterCode);
        QFETCH(int, lenMax);
        SettingsDocument document;
        QCOMPARE(document.load(readSettings()), SettingsDocument::LoadResult::Loaded);
        const QDomElement signal = document.element(quint8(id));
        // The table is indexed directly by id, so its order has to follow the SettingsParamId
        // values.
        QVERIFY(settingsParamEntries().at(id).lineEdit);
        QCOMPARE(int(settingsFieldType(signal)), type);
        const SettingsNumberLimits limits = settingsNumberLimits(signal);
        // QCOMPARE on floats allows a small relative error, which suits limits such as 43.2; an
        // expected 0 must be met exactly.
        QCOMPARE(limits.bottom, bottom);
        QCOMPARE(limits.top, top);
        QCOMPARE(limits.exponent, exponent);
        QCOMPARE(document.letterCode(signal), letterCode);
        QCOMPARE(settingsLenMax(signal), lenMax);
        // What the controller holds is within its own limits.
        if (type == int(SettingsFieldType::Number)) {
            // Text rows are left out because their limits are 0 to 0 and a name has no numeric
            // value.
            const float value = document.value(quint8(id)).toFloat();
            QVERIFY2(value >= bottom && value <= top, qPrintable(document.value(quint8(id))));
        }
    }

    void simulatorDocument_bindsWholeWithItsSetsAndComposites()
    {
        const QByteArray received = readSettings();
        SettingsDocument document;
        QCOMPARE(document.load(received), SettingsDocument::LoadResult::Loaded);
        QVERIFY(document.isComplete());
        QStringList codes;
        for (const SettingsSymbol &symbol : document.symbolTable())
            codes << QString::number(symbol.code);
        // Sorting makes the check independent of the table's order; a missing, extra or repeated
        // code still fails it.
        codes.sort();
        QCOMPARE(codes, QStringList({"1", "2", "3", "4", "5"}));
        QCOMPARE(settingsMeasure(document.element(SettingsParamId::BatteryChargeLimCurrent)), QStringLiteral("C10"));
        // Compared as text, so the trailing decimal has to survive as well as the value.
        QCOMPARE(document.value(SettingsParamId::FloatVoltage), QStringLiteral("54.0"));
        const BatteryParams params = readBatteryParams(document.value(SettingsParamId::BatteryParams));
        QVERIFY(params.fastCharge && params.upkb);
        QCOMPARE(upkbModeIndex(document.value(SettingsParamId::UpkbMode)), 0);
        QCOMPARE(batblockConfigIndex(document.value(SettingsParamId::BatblockConfig)), 2);  // 6 cells of 24 in 4 blocks
        QCOMPARE(mkpIndex(document.value(SettingsParamId::UpkbMkp)), 0);
        QCOMPARE(modeIndex(document.value(SettingsParamId::Mode)), 0);
        QVERIFY(document.soundAlarm());
        // The controller's own containers and signals are there for the document to carry.
        const QDomNodeList containers = document.document().elementsByTagName(QStringLiteral("container"));
        QVERIFY(containers.size() > 5);
    }

    void unchangedDocument_isWrittenAndReadBackAsItCame()
    {
        const QByteArray received = readSettings();
        SettingsDocument document;
        QCOMPARE(document.load(received), SettingsDocument::LoadResult::Loaded);
        const QByteArray sent = document.toBytes();
        // This first comparison involves no sending, so a difference here comes from loading and
        // serializing; one found after the write comes from the exchange.
        QString difference = domDifference(parsed(received), parsed(withoutZeroByte(sent)));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(writeSettings(sent));
        difference = domDifference(parsed(received), parsed(readSettings()));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void changedValues_areWrittenAndReadBack()
    {
        SettingsDocument document;
        const QByteArray received = readSettings();
        QCOMPARE(document.load(received), SettingsDocument::LoadResult::Loaded);
        document.setValue(SettingsParamId::VirmaSerialNum, QStringLiteral("31337"));
        // Both flags start as true in the simulator's document. Only fast charge is cleared, so
        // the later check also shows that the other flag is not disturbed.
        document.setValue(SettingsParamId::BatteryParams, batteryParamsValue(false, true));
        // Cyrillic letters and the number sign test the text encoding both ways; the 13 characters
        // fit the limit of 32.
        document.setValue(SettingsParamId::VirmaName, QStringLiteral("Подстанция №7"));
        document.setValue(SettingsParamId::Mode, modeValue(1));
        document.setSoundAlarm(false);
        QVERIFY(writeSettings(document.toBytes()));
        QVERIFY(sim->waitForLog(QStringLiteral("settings written")));

        // Other requests in between: the controller keeps what was written.
        QVERIFY(polledClock().isValid());
        // A second document is loaded from the reread bytes, so the checks cannot be met by values
        // still held in the first one.
        SettingsDocument again;
        const QByteArray reread = readSettings();
        QCOMPARE(again.load(reread), SettingsDocument::LoadResult::Loaded);
        QCOMPARE(again.value(SettingsParamId::VirmaSerialNum), QStringLiteral("31337"));
        QCOMPARE(again.value(SettingsParamId::VirmaName), QStringLiteral("Подстанция №7"));
        const BatteryParams params = readBatteryParams(again.value(SettingsParamId::BatteryParams));
        QVERIFY(!params.fastCharge);
        QVERIFY(params.upkb);
        QCOMPARE(modeIndex(again.value(SettingsParamId::Mode)), 1);
        QVERIFY(!again.soundAlarm());
        // The bound keys are passed along because some of their values differ on purpose;
        // everything else must match the document first received.
        const QString difference = domDifference(parsed(received), parsed(reread), boundKeys());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        // The console shows the same document.
        const QStringList console = sim->command(QStringLiteral("settings"));
        // With no output at all, value(-1) gives an empty string and the comparison fails instead
        // of reading out of bounds.
        QCOMPARE(console.value(console.size() - 1), QStringLiteral("ok"));
        QVERIFY(console.join(QLatin1Char('\n')).contains(QLatin1String("value=\"31337\"")));
    }

    void clock_followsTheClockCommandAndItsZone_data()
    {
        QTest::addColumn<QDateTime>("set");
        QTest::addColumn<int>("zone");  // quarter hours
        // 12 quarter hours are 180 minutes, hence UTC+3; in the next rows -14 gives -210 minutes
        // and 22 gives 330.
        QTest::newRow("new year, UTC+3") << QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC) << 12;
        QTest::newRow("summer, UTC-3:30") << QDateTime(QDate(2021, 6, 1), QTime(12, 30, 15), Qt::UTC) << -14;
        QTest::newRow("UTC+5:30") << QDateTime(QDate(2030, 2, 28), QTime(23, 59, 50), Qt::UTC) << 22;
    }

    void clock_followsTheClockCommandAndItsZone()
    {
        QFETCH(QDateTime, set);
        QFETCH(int, zone);
        QSignalSpy good(thread, &ControllersThread::sigSetDateTimeGood);
        QSignalSpy failed(thread, &ControllersThread::sigFailSetDateTime);
        QVERIFY(good.isValid() && failed.isValid());
        // The zone travels as a single signed byte: -14 is sent as 0xF2.
        thread->slotSetTime(set.toLocalTime(), QByteArray(1, char(qint8(zone))));
        QVERIFY(good.wait(kAnswerWaitMs));
        QCOMPARE(failed.count(), 0);

        const QDateTime shown = polledClock();
        QVERIFY(shown.isValid());
        QCOMPARE(shown.timeSpec(), Qt::LocalTime);
        // The controller's clock runs on from the time set; the poll is a moment later.
        const qint64 since = set.secsTo(shown);
        QVERIFY2(since >= 0 && since <= 10, qPrintable(shown.toString(Qt::ISODate)));
        // The expected text is signed, so a zone byte read as unsigned would show here as 242
        // instead of -14.
        QCOMPARE(simulatorStatus(QStringLiteral("zone")), QString::number(zone));
    }
};

ZARION_LOCALTIME_TEST_MAIN(TestSettingsExchange)
#include "tst_settingsexchange.moc"
