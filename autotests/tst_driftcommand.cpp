// zarionctl drift on the records of forty plant days imported from a CSV table with
// zarionctl history import: block 2 sinks 6 mV a day below the others, block 4 floats
// 50 mV above them, and each day also holds a minute of mains failure and one of a
// running test with block 2 far above, which the judgement leaves out.

#include "helpers/ctlrun.h"
#include "helpers/historydamage.h"
#include "helpers/privateruntime.h"
#include "helpers/simulatorprocess.h"

#include "history/historypaths.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a synthetic CSV table, imports it through the command line in initTestCase(), and checks
// the judgement of it twice: as the JSON and plain text of the drift command, and as the exit code
// and message of the check command. fortyDays() assembles the table from row() and volts(), so the
// figures expected in the tests follow from the numbers put in here. m_dir holds the CSV file and
// the history folders for the whole run, and both tests rely on initTestCase() having written that
// file.
const QString kSerial = QStringLiteral("31415");
const QDate kFirstDay(2026, 11, 1);
// Day k runs from 0 to 39, so the last day is 10.12.2026 and block 2 ends 6 × 39 = 234 mV low.
// Changing this or kFirstDay moves the dates and deviations expected below.
const int kDays = 40;

// Division by a double and three decimals keep the whole millivolts: 13266 becomes "13.266".
QString volts(int mv)
{
    return QString::number(mv / 1000.0, 'f', 3);
}

// One row: block 2 deviates by d2 mV from the mean of the four, block 4 by 50.
QString row(const QDateTime &local, int d2, bool mainsFailed, int testStatus)
{
    // Blocks 1 and 3 take up the other two deviations, so the four sum to zero and the mean stays
    // 13500 mV. With d2 = -234, rest is 92 and the blocks read 13.592, 13.266, 13.592 and 13.550
    // V. An odd d2 would be truncated here and shift the mean.
    const int d4 = 50, rest = -(d2 + d4) / 2;
    // The fields follow the header line of fortyDays(). The 300 goes to block_vdown_mv and comes
    // back as the threshold when no --threshold is given.
    return QStringList{local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")), QStringLiteral("54.00"),
                       QStringLiteral("0.50"), QStringLiteral("22.0"), QStringLiteral("2"),
                       mainsFailed ? QStringLiteral("1") : QStringLiteral("0"), QString::number(testStatus),
                       QStringLiteral("300"), volts(13500 + rest), volts(13500 + d2), volts(13500 + rest),
                       volts(13500 + d4)}
               .join(QLatin1Char(';'));
}

// A header and 26 rows a day. The two special rows follow 23:00 of their day, so the table is not
// in time order.
QByteArray fortyDays()
{
    QStringList lines{QStringLiteral("time_utc;battery_voltage_v;battery_current_a;battery_temperature_c;battery_mode;"
                                     "mains_failed;test_status;block_vdown_mv;block_1_v;block_2_v;block_3_v;block_4_v")};
    for (int k = 0; k < kDays; ++k) {
        const QDateTime midnight(kFirstDay.addDays(k), QTime(0, 0));
        for (int hour = 0; hour < 24; ++hour)
            lines << row(midnight.addSecs(hour * 3600), -6 * k, false, 1);
        // Each special row breaks one condition alone: this one has failed mains, the next a
        // running test. Counting them would spoil the exact figures: a plain mean of the last day
        // would be (24 × -234 + 2 × 500) / 26, about -178 mV instead of -234.
        lines << row(midnight.addSecs(10 * 3600 + 1800), 500, true, 1);
        lines << row(midnight.addSecs(14 * 3600 + 1800), 500, false, 2);
    }
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

// Finds the entry by its number, not its place in the array. A missing block gives an empty
// object, which reads as 0 and false, so the nonzero deviation is what proves that a block was
// there.
QJsonObject block(const QJsonObject &document, int number)
{
    for (const QJsonValue &entry : document.value(QStringLiteral("blocks")).toArray())
        if (entry.toObject().value(QStringLiteral("block")).toInt() == number)
            return entry.toObject();
    return QJsonObject();
}

}  // namespace

class TestDriftCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void driftOfImportedDays_data();
    void driftOfImportedDays();
    void checkWarnsOfTheDriftingBlock();

private:
    QTemporaryDir m_dir;
    QString m_folder;
};

void TestDriftCommand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString csv = m_dir.filePath(QStringLiteral("forty-days.csv"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fortyDays());
    // Closing writes out the buffered data before the import opens the file by its path.
    file.close();
    m_folder = m_dir.filePath(QStringLiteral("history"));
    const CtlRun imported = CtlRun::run({"history", "import", csv, "--history-dir", m_folder, "--serial", kSerial});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
}

void TestDriftCommand::driftOfImportedDays_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QString>("state");
    // Names the JSON field that carries the date: "expected" for a crossing still ahead, "since"
    // for one already passed.
    QTest::addColumn<QString>("dateKey");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("line");

    // Block 2 reaches 300 mV on day 50, eleven days after the last record: 01.11.2026 plus 50 days
    // is 21.12.2026.
    QTest::newRow("threshold kept with the records") << QStringList() << 300.0 << "approaching" << "expected"
        << "2026-12-21" << QStringLiteral("Блок 2: отклонение растёт на 42 мВ в неделю, порог будет достигнут около 21.12.2026");
    // Day 33 is at 198 mV and day 34 at 204 mV, so the 200 mV threshold is first passed on
    // 05.12.2026.
    QTest::newRow("operator's threshold") << QStringList{"--threshold", "200"} << 200.0 << "beyond" << "since"
        << "2026-12-05" << QStringLiteral("Блок 2: на подзаряде ниже среднего на 234 мВ (порог 200 мВ) с 05.12.2026");
}

void TestDriftCommand::driftOfImportedDays()
{
    QFETCH(QStringList, options);
    QFETCH(double, threshold);
    QFETCH(QString, state);
    QFETCH(QString, dateKey);
    QFETCH(QString, date);
    QFETCH(QString, line);

    const QStringList base{"drift", "--history-dir", m_folder};
    const CtlRun json = CtlRun::run(base + options + QStringList{"--json"});
    QVERIFY2(json.exitCode == 0, qPrintable(json.err));
    const QJsonObject document = json.json();
    QCOMPARE(document.value(QStringLiteral("schema")).toString(), QStringLiteral("zarion.drift/1"));
    QCOMPARE(document.value(QStringLiteral("serial")).toString(), kSerial);
    QCOMPARE(document.value(QStringLiteral("threshold_mv")).toDouble(), threshold);
    QCOMPARE(document.value(QStringLiteral("blocks")).toArray().size(), 4);
    QCOMPARE(document.value(QStringLiteral("flagged_blocks")).toArray(), QJsonArray{2});

    const QJsonObject sinking = block(document, 2);
    QCOMPARE(sinking.value(QStringLiteral("deviation_mv")).toDouble(), -234.0);
    QCOMPARE(sinking.value(QStringLiteral("trend_mv_per_week")).toDouble(), -42.0);
    QCOMPARE(sinking.value(QStringLiteral("flagged")).toBool(), true);
    QCOMPARE(sinking.value(QStringLiteral("state")).toString(), state);
    QCOMPARE(sinking.value(dateKey).toString(), date);
    const QJsonObject above = block(document, 4);
    QCOMPARE(above.value(QStringLiteral("deviation_mv")).toDouble(), 50.0);
    // QCOMPARE allows doubles a relative tolerance, which is nothing around zero, so the steady
    // block's trend has to come out as exactly 0.
    QCOMPARE(above.value(QStringLiteral("trend_mv_per_week")).toDouble(), 0.0);
    QCOMPARE(above.value(QStringLiteral("flagged")).toBool(), false);
    QVERIFY(!above.contains(QStringLiteral("since")) && !above.contains(QStringLiteral("expected")));

    const CtlRun people = CtlRun::run(base + options);
    QVERIFY2(people.exitCode == 0, qPrintable(people.err));
    QVERIFY2(people.outText().contains(line), qPrintable(people.outText()));
    QVERIFY2(people.outText().contains(QStringLiteral("дней на подзаряде: 40, последний 10.12.2026")),
             qPrintable(people.outText()));
}

QTEST_GUILESS_MAIN(TestDriftCommand)
// A monitoring system's check of a plant whose history on this PC flags block 2: the
// same plant without that history is OK.
void TestDriftCommand::checkWarnsOfTheDriftingBlock()
{
    // Declared before the simulator, so it is in place when the simulator starts and is destroyed
    // after it.
    PrivateRuntime runtime;
    SimulatorProcess simulator;
    QVERIFY2(simulator.start({"--tests", "0"}), qPrintable(simulator.errorString()));
    // History files are kept by serial, so the import below must use the serial this simulated
    // controller reports, not kSerial.
    const CtlRun serial = CtlRun::run({"get", "controller.serial", "--port", simulator.portPath()}, QString(), 60000);
    QVERIFY2(serial.exitCode == 0 && !serial.outText().trimmed().isEmpty(), qPrintable(serial.err));
    const QString folder = m_dir.filePath(QStringLiteral("plant-history"));
    const CtlRun imported = CtlRun::run({"history", "import", m_dir.filePath(QStringLiteral("forty-days.csv")),
                                         "--history-dir", folder, "--serial", serial.outText().trimmed()});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));

    // The option is left last without its value, so each run below adds just its own folder.
    const QStringList check{"check", "--no-health", "--port", simulator.portPath(), "--history-dir"};
    const CtlRun drifting = CtlRun::run(check + QStringList{folder}, QString(), 60000);
    QVERIFY2(drifting.exitCode == 1, qPrintable(drifting.outText() + drifting.err));
    QVERIFY2(drifting.outText().startsWith(QStringLiteral("ZARION WARNING - ")), qPrintable(drifting.outText()));
    QVERIFY2(drifting.outText().contains(QStringLiteral("блок 2: дрейф на подзаряде")), qPrintable(drifting.outText()));
    QVERIFY(!drifting.outText().contains(QStringLiteral("блок 4")));
    // Nothing creates this folder: a path that does not exist counts as no history and leaves the
    // verdict at OK, unlike the plain file used further down.
    const CtlRun without = CtlRun::run(check + QStringList{m_dir.filePath(QStringLiteral("empty"))}, QString(), 60000);
    QVERIFY2(without.exitCode == 0, qPrintable(without.outText() + without.err));

    // A history kept but unreadable is no verdict of OK: the monitoring system hears why.
    QVERIFY(HistoryDamage::dropTable(HistoryPaths::databasePath(folder, serial.outText().trimmed()), "minutes"));
    // The same folder gave a warning above, so the dropped table alone turns exit code 1 into 3.
    const CtlRun unreadable = CtlRun::run(check + QStringList{folder}, QString(), 60000);
    QVERIFY2(unreadable.exitCode == 3, qPrintable(unreadable.outText() + unreadable.err));
    QVERIFY2(unreadable.outText().startsWith(QStringLiteral("ZARION UNKNOWN - ")), qPrintable(unreadable.outText()));
    QVERIFY2(unreadable.outText().contains(QStringLiteral("не читается")), qPrintable(unreadable.outText()));

    // A history folder that cannot be looked into (here a file in its place) is no «no
    // history kept» either.
    const QString closed = m_dir.filePath(QStringLiteral("not-a-folder"));
    QFile plain(closed);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const CtlRun hidden = CtlRun::run(check + QStringList{closed}, QString(), 60000);
    QVERIFY2(hidden.exitCode == 3, qPrintable(hidden.outText() + hidden.err));
    QVERIFY2(hidden.outText().contains(QStringLiteral("Папка истории %1 не читается").arg(closed)), qPrintable(hidden.outText()));
}

#include "tst_driftcommand.moc"
