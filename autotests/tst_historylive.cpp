// The history kept against virma-sim through the real communication thread, as the
// program and the agent keep it: the plant's changes and this PC's requests become
// entries, the polled states become minute records whose means are those polled, and
// zarionctl reads them, exports them and imports them elsewhere.

#include "helpers/ctlrun.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"
#include "helpers/temporaryworkdir.h"

#include "documents/livestatereader.h"
#include "documents/settingsdocument.h"
#include "history/historydatabase.h"
#include "history/historyfeed.h"
#include "history/historypaths.h"
#include "history/historyrecorder.h"
#include "history/planthistory.h"
#include "link/controllersthread.h"
#include "link/plantsession.h"
#include "link/portinfo.h"

#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs a simulated plant, the communication thread and the history recorder together, then
// compares what was stored with what the test itself saw. Signal handlers collect the polled
// voltages and the last settings document, while a spy collects the recorder's events. The test
// causes one change at a time and waits for its entry before the next. Once the recorder's clock
// is moved on, it closes the history and reads the file back, first directly and then through the
// command-line tool. A last step exports the records and imports them into another folder.
const QString kSerial = QStringLiteral("20231107");

// Lists the kinds in the order the events were emitted, repeats included. It is built anew at each
// call, so a QTRY wait that calls it sees events that arrived meanwhile.
QStringList kindsOf(const QSignalSpy &spy)
{
    QStringList kinds;
    for (const QList<QVariant> &args : spy)
        kinds << args.at(0).value<HistoryEvent>().kind;
    return kinds;
}

QStringList textsOf(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.at(0).value<HistoryEvent>().text;
    return texts;
}

// The loop does not stop at the first match, so a later event replaces an earlier one. With no
// match the result is a default-built event, whose empty text then fails the comparison with the
// expected words.
HistoryEvent lastOfKind(const QSignalSpy &spy, const QString &kind)
{
    HistoryEvent found;
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).value<HistoryEvent>().kind == kind)
            found = args.at(0).value<HistoryEvent>();
    }
    return found;
}

// Rewrites the value attribute of the signal elements whose key matches and returns the whole
// document as bytes. A document that does not parse gives an empty array; a key that is not found
// gives the document back with its values unchanged.
QByteArray withValue(const QByteArray &settings, const QString &key, const QString &value)
{
    QDomDocument document;
    if (!document.setContent(settings))
        return QByteArray();
    const QDomNodeList list = document.elementsByTagName(QStringLiteral("signal"));
    for (int i = 0; i < list.size(); ++i) {
        QDomElement signal = list.at(i).toElement();
        if (signal.attribute(QStringLiteral("key")) == key)
            signal.setAttribute(QStringLiteral("value"), value);
    }
    return document.toByteArray(4);
}

}  // namespace

class TestHistoryLive : public QObject
{
    Q_OBJECT

private slots:
    void plantChangesAndRequestsLeaveTheirEntriesAndMinutesTheirMeans();

private:
    // Not a slot, so Qt Test does not run it by itself. It needs a folder already filled with
    // records and is called at the end of the live test.
    void exportThenImportGivesTheSameRecords(const QString &folder);
};

// The steps build on each other: the settings change needs the document received earlier, and the
// mean can be compared only after the minute has ended and the file is closed.
void TestHistoryLive::plantChangesAndRequestsLeaveTheirEntriesAndMinutesTheirMeans()
{
    PrivateRuntime runtime;
    TemporaryWorkDir work;
    QTemporaryDir folder;
    SimulatorProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));

    ControllersThread thread;
    thread.start();
    HistoryRecorderOptions options;
    options.folder = folder.path();
    // The PC's clock of the recorder stands a second into the present minute until the
    // test moves it on a minute: every poll before that falls in that one minute, however
    // long a loaded machine takes over them, and the minute ends without waiting for it.
    const qint64 minuteStart = QDateTime::currentMSecsSinceEpoch() / 60000 * 60000;
    // The clock below holds this variable by reference, so adding to it later moves the recorder's
    // time without setting a new clock.
    qint64 shift = 0;
    PlantSession session(&thread);
    PlantHistory history(&session, options, {}, QStringLiteral("program"));
    // With shift at 0 the clock stands at second 1 of the starting minute; with shift at 60000 it
    // stands at second 1 of the next one.
    history.recorder()->setClock([&shift, minuteStart] { return minuteStart + 1000 + shift; });
    history.feed()->setReadsSerial(true);
    // The spy is attached before polling starts, so that the early events are caught too.
    QSignalSpy events(history.recorder(), &HistoryRecorder::sigEvent);
    QVector<double> polled;
    qint64 firstMinute = -1;
    // With this as the context object, a signal emitted in another thread is queued to the test's
    // own thread and handled while the waits below run the event loop. So polled and firstMinute
    // are touched by one thread and need no lock.
    connect(&thread, &ControllersThread::sigDisplay, this, [&](const QByteArray &doc) {
        const qint64 minute = history.recorder()->now() / 60000;
        if (firstMinute < 0)
            firstMinute = minute;
        // Polls that arrive after the clock is moved on belong to the next minute; counting them
        // would spoil both the mean and the sample count compared below.
        if (minute == firstMinute)
            polled.append(readLiveState(doc).values.voltage.toDouble());
    });
    QByteArray lastSettings;
    // Each new document replaces the last one, so the settings edited below are the latest
    // received.
    connect(&thread, &ControllersThread::sigSettingsLoad, this, [&](const QByteArray &doc) { lastSettings = doc; });

    // The port is given before polling is started, so the first exchange already goes to the
    // simulator.
    thread.slotSetSerialPort(simulatorPortInfo(sim));
    thread.slotStartCircleTalk();
    QTRY_COMPARE_WITH_TIMEOUT(history.recorder()->serial(), kSerial, 60000);
    // At least three polls make the mean more than a copy of one reading, and they keep the later
    // division by polled.size() away from zero.
    QTRY_VERIFY_WITH_TIMEOUT(polled.size() >= 3, 60000);

    QVERIFY(sim.commandOk(QStringLiteral("mains fail")));
    QTRY_VERIFY_WITH_TIMEOUT(kindsOf(events).contains("mains_failed"), 60000);
    QCOMPARE(lastOfKind(events, "mains_failed").text, QStringLiteral("Авария сети"));
    QVERIFY(sim.commandOk(QStringLiteral("mains ok")));
    QTRY_VERIFY_WITH_TIMEOUT(kindsOf(events).contains("mains_restored"), 60000);
    QCOMPARE(lastOfKind(events, "mains_restored").text, QStringLiteral("Сеть восстановлена"));
    QVERIFY(sim.commandOk(QStringLiteral("alarm virma on")));
    // The simulator raises its mains alarm with the mains failure: the ВИРМА alarm is one more.
    QTRY_VERIFY_WITH_TIMEOUT(textsOf(events).contains(QStringLiteral("Авария ВИРМА")), 60000);
    // Several alarms may have been raised by now; the newest of them has to be this one.
    QCOMPARE(lastOfKind(events, "alarm_raised").text, QStringLiteral("Авария ВИРМА"));

    thread.slotTestStart();
    QTRY_VERIFY_WITH_TIMEOUT(kindsOf(events).contains("test_started"), 60000);
    // No wait here: by the time the start of the test has been recorded, the entry for the request
    // itself must already be there.
    QVERIFY(kindsOf(events).contains("command_sent"));

    QVERIFY(!lastSettings.isEmpty());
    SettingsDocument before;
    QCOMPARE(before.load(lastSettings), SettingsDocument::LoadResult::Loaded);
    const QString oldCapacity = before.value(SettingsParamId::BatteryGrpCapacity);
    // The new value is derived from the old one so that it is sure to differ. If the capacity was
    // 100, it becomes 120 and the entry below must read 100 → 120.
    const QString newCapacity = QString::number(oldCapacity.toInt() + 20);
    SettingsDocument changed;
    QCOMPARE(changed.load(withValue(lastSettings, "batteryGrpCapacity", newCapacity)),
             SettingsDocument::LoadResult::Loaded);
    thread.slotSettingsSave(changed.toBytes());
    QTRY_VERIFY_WITH_TIMEOUT(kindsOf(events).contains("settings_written"), 60000);
    QCOMPARE(lastOfKind(events, "settings_written").text,
             QStringLiteral("Записаны настройки: Ёмкость группы %1 → %2 Ач").arg(oldCapacity, newCapacity));

    thread.slotSetTime(QDateTime::currentDateTime(), QByteArray(1, '\x0c'));
    QTRY_VERIFY_WITH_TIMEOUT(kindsOf(events).contains("clock_set"), 60000);
    QVERIFY(lastOfKind(events, "clock_set").text.startsWith(QStringLiteral("Установлены часы контроллера")));

    // The minute ends: its record holds the mean of the voltages polled in it.
    shift += 60000;
    // The lambda is called anew at each try and opens the file afresh for reading only, while the
    // recorder still holds it. A file that cannot be opened yet counts as not ready, not as a
    // failure.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            HistoryDatabase db;
            return db.open(history.recorder()->databasePath(), false) == HistoryDatabase::OpenResult::Opened
                   && db.minuteCount() >= 1;
        }(),
        60000);
    // The source of new states is stopped first, then the history. Both come before the file is
    // read, and the list of entries below is expected to hold program_stopped.
    thread.shutdown();
    history.stop();

    HistoryDatabase db;
    QCOMPARE(db.open(HistoryPaths::databasePath(folder.path(), kSerial), false), HistoryDatabase::OpenResult::Opened);
    // For an empty result value(0) gives a default record, where at(0) would stop the program on
    // an assertion.
    const MinuteRecord first = db.minutes(firstMinute, firstMinute).value(0);
    QCOMPARE(first.minute, firstMinute);
    double sum = 0;
    for (double v : polled)
        sum += v;
    // The record keeps hundredths of a volt, so rounding alone can shift the mean by up to 0.005
    // V. A mean of 54.333 V kept as 5433 is off by about 0.003, within the 0.006 allowed.
    QVERIFY2(qAbs(first.voltageMean / 100.0 - sum / polled.size()) <= 0.006,
             qPrintable(QStringLiteral("%1 against %2").arg(first.voltageMean).arg(sum / polled.size())));
    // Equal counts show that no poll was lost, counted twice or put into the wrong minute.
    QCOMPARE(first.samples, polled.size());
    QCOMPARE(first.blockVdown, 300);
    QVERIFY(!first.blockVoltages.isEmpty());

    const CtlRun listed = CtlRun::run({"events", "--history-dir", folder.path(), "--json"});
    QCOMPARE(listed.exitCode, 0);
    QStringList listedKinds;
    for (const QJsonValue &e : listed.json().value("events").toArray())
        listedKinds << e.toObject().value("kind").toString();
    // Only the presence of these kinds is checked, not their order or number.
    for (const char *kind : {"program_started", "mains_failed", "mains_restored", "alarm_raised", "test_started",
                             "settings_written", "clock_set", "program_stopped"})
        QVERIFY2(listedKinds.contains(kind), kind);
    const CtlRun onlyMains = CtlRun::run({"events", "--history-dir", folder.path(), "--serial", kSerial, "--kind", "mains_failed"});
    QCOMPARE(onlyMains.exitCode, 0);
    // Splitting an empty output also gives one piece, so this count proves little alone; the check
    // for the text below rules that case out.
    QCOMPARE(onlyMains.outText().trimmed().split('\n').size(), 1);
    QVERIFY(onlyMains.outText().contains(QStringLiteral("Авария сети")));

    // The step of one minute matches the length of a record and the series begins at the first
    // minute, so its first step has to repeat that record's mean and minimum.
    const CtlRun series = CtlRun::run({"history", "--history-dir", folder.path(), "--what", "battery_voltage", "--step", "1m",
                                       "--since", QDateTime::fromSecsSinceEpoch(firstMinute * 60, Qt::UTC).toString(Qt::ISODate),
                                       "--json"});
    QCOMPARE(series.exitCode, 0);
    const QJsonObject step = series.json().value("quantities").toObject().value("battery_voltage").toArray().at(0).toObject();
    QCOMPARE(step.value("mean").toDouble(), first.voltageMean / 100.0);
    QCOMPARE(step.value("min").toDouble(), first.voltageMin / 100.0);

    exportThenImportGivesTheSameRecords(folder.path());
}

// Exports the whole history, imports it under the same serial elsewhere and compares the two files
// record by record. It then spoils the exported table and checks that importing it leaves the copy
// as it was.
void TestHistoryLive::exportThenImportGivesTheSameRecords(const QString &folder)
{
    QTemporaryDir elsewhere;
    const QString csv = elsewhere.filePath("records.csv");
    const CtlRun exported = CtlRun::run({"history", "export", csv, "--history-dir", folder});
    QCOMPARE(exported.exitCode, 0);
    // Only a path is made here, not a folder; the import has to create what it needs.
    const QString empty = elsewhere.filePath("empty");
    const CtlRun imported = CtlRun::run({"history", "import", csv, "--history-dir", empty, "--serial", kSerial});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
    HistoryDatabase original, copy;
    QCOMPARE(original.open(HistoryPaths::databasePath(folder, kSerial), false), HistoryDatabase::OpenResult::Opened);
    QCOMPARE(copy.open(HistoryPaths::databasePath(empty, kSerial), false), HistoryDatabase::OpenResult::Opened);
    // The upper bound is about 2.3e18, far past any real minute number, so the range takes in the
    // whole file.
    const QVector<MinuteRecord> a = original.minutes(0, std::numeric_limits<qint64>::max() / 4);
    const QVector<MinuteRecord> b = copy.minutes(0, std::numeric_limits<qint64>::max() / 4);
    // The sizes are compared first, since a shorter copy would take b.at(i) out of range below.
    QCOMPARE(b.size(), a.size());
    for (int i = 0; i < a.size(); ++i)
        QVERIFY(a.at(i) == b.at(i));

    // A bad line: the import names it and changes nothing.
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    QVERIFY(lines.size() >= 2);
    // This copy of the first record with its year turned into 2001 is a minute the history does
    // not yet hold. It goes in before the bad line, so an import that stored lines as it read them
    // would leave one record too many.
    QByteArray shifted = lines.at(1);
    shifted.replace(0, 4, "2001");
    lines.insert(2, shifted);
    // Index 3 is the fourth line of the file counted from one, the number the error has to name.
    lines.insert(3, "2099-01-01T00:00:00Z;not-a-number");
    const QString bad = elsewhere.filePath("bad.csv");
    QFile badFile(bad);
    QVERIFY(badFile.open(QIODevice::WriteOnly));
    badFile.write(lines.join('\n'));
    badFile.close();
    const CtlRun refused = CtlRun::run({"history", "import", bad, "--history-dir", empty, "--serial", kSerial});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(QStringLiteral("строка 4")), qPrintable(refused.err));
    HistoryDatabase after;
    QCOMPARE(after.open(HistoryPaths::databasePath(empty, kSerial), false), HistoryDatabase::OpenResult::Opened);
    // The count is still that of the first import, so the good line ahead of the bad one was not
    // kept either.
    QCOMPARE(after.minuteCount(), qint64(a.size()));
}

QTEST_GUILESS_MAIN(TestHistoryLive)
#include "tst_historylive.moc"
