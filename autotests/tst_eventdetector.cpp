// The plant's journal as the detector writes it from successive live states: a battery
// mode change is one entry, and an equalizing charge has its start and its end.

#include "history/eventdetector.h"

#include <QtTest>

namespace {

// Feeds an EventDetector with handmade live states and checks the entries it returns for each
// change. plantInMode() gives a good reading in one battery mode, and a test alters just the
// fields it is about. The detector remembers the state before, so the first compare() sets the
// baseline and the order of the calls is the scenario. The times are small invented milliseconds
// that grow from call to call.
LiveState plantInMode(int mode)
{
    LiveState s;
    s.ok = true;
    s.values.voltage = QStringLiteral("54.00");
    s.values.current = QStringLiteral("1.0");
    s.values.mode = quint8(mode);
    return s;
}

QStringList texts(const QVector<HistoryEvent> &events)
{
    QStringList result;
    for (const HistoryEvent &e : events)
        result.append(e.text);
    return result;
}

} // namespace

class TestEventDetector : public QObject
{
    Q_OBJECT

private slots:
    // A test's end with the capacity the controller sent: the percentage of the rated
    // capacity is given only for a number that fits, never a wrapped or 300-digit one.
    void testEndGivesAPercentageOnlyForAPlausibleCapacity_data()
    {
        QTest::addColumn<QString>("capacity");
        // An invalid QVariant means that the details must not hold a percentage at all, which is
        // different from a percentage of 0.
        QTest::addColumn<QVariant>("percent");
        QTest::addColumn<QString>("textEnd");
        // The details keep one decimal, 95.3, while the text shows the whole number 95.
        QTest::newRow("95.25 of 100") << "95.25" << QVariant(95.3) << ": ёмкость 95.25 Ач (95 % номинальной)";
        QTest::newRow("1e300") << "1e300" << QVariant() << ": ёмкость 1e300 Ач";
        QTest::newRow("-1e300") << "-1e300" << QVariant() << ": ёмкость -1e300 Ач";
        // With a rated capacity of 100 this is 2.2e8 %. In tenths of a per cent that is 2.2e9,
        // just above 2147483647, the largest 32-bit int.
        QTest::newRow("2.2e8, just beyond") << "2.2e8" << QVariant() << ": ёмкость 2.2e8 Ач";
        QTest::newRow("not a number") << "inf" << QVariant(0.0) << ": ёмкость inf Ач (0 % номинальной)";
    }

    void testEndGivesAPercentageOnlyForAPlausibleCapacity()
    {
        QFETCH(QString, capacity);
        QFETCH(QVariant, percent);
        EventDetector detector;
        detector.setRatedCapacity(100);
        LiveState running = plantInMode(2);
        running.values.status = 2;
        QVERIFY(detector.compare(plantInMode(2), 1000).isEmpty());
        // The running state has to be seen first: the end of a test is a change from status 2 to
        // 3. The entry it causes is not checked here.
        detector.compare(running, 2000);
        LiveState ended = plantInMode(2);
        ended.values.status = 3;
        ended.values.capacity = capacity;
        const QVector<HistoryEvent> events = detector.compare(ended, 3000);
        // The battery mode is 2 in all three states, so no mode change joins the entry about the
        // test.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).kind, QStringLiteral("test_ended"));
        QFETCH(QString, textEnd);
        QVERIFY2(events.at(0).text.endsWith(textEnd), qPrintable(events.at(0).text));
        QCOMPARE(events.at(0).details.contains(QStringLiteral("capacity_percent")), percent.isValid());
        if (percent.isValid())
            QCOMPARE(events.at(0).details.value(QStringLiteral("capacity_percent")).toDouble(), percent.toDouble());
    }

    void equalizingChargeIsJournalledFromStartToEnd()
    {
        EventDetector detector;
        QVERIFY(detector.compare(plantInMode(2), 1000).isEmpty());

        const QVector<HistoryEvent> started = detector.compare(plantInMode(5), 2000);
        // Entering mode 5 gives the general entry first and the equalizing one second. Leaving it
        // below keeps that order.
        QCOMPARE(started.size(), 2);
        QCOMPARE(started.at(0).kind, QStringLiteral("mode_changed"));
        QCOMPARE(started.at(0).details.value(QStringLiteral("old_mode")).toInt(), 2);
        QCOMPARE(started.at(0).details.value(QStringLiteral("new_mode")).toInt(), 5);
        QCOMPARE(started.at(1).kind, QStringLiteral("equalizing_started"));
        QCOMPARE(started.at(1).text, QStringLiteral("Начат выравнивающий заряд"));
        QCOMPARE(started.at(1).timeUtcMs, qint64(2000));

        // Entries come from changes: a second state in the same mode adds nothing.
        QVERIFY(detector.compare(plantInMode(5), 3000).isEmpty());

        const QVector<HistoryEvent> ended = detector.compare(plantInMode(2), 4000);
        QCOMPARE(ended.size(), 2);
        QCOMPARE(ended.at(0).kind, QStringLiteral("mode_changed"));
        QCOMPARE(ended.at(0).details.value(QStringLiteral("old_mode")).toInt(), 5);
        QCOMPARE(ended.at(0).details.value(QStringLiteral("new_mode")).toInt(), 2);
        QCOMPARE(ended.at(1).kind, QStringLiteral("equalizing_stopped"));
        QCOMPARE(ended.at(1).text, QStringLiteral("Выравнивающий заряд окончен"));
    }

    void otherModeChangesAreOneEntryEach()
    {
        EventDetector detector;
        detector.compare(plantInMode(2), 1000);
        const QVector<HistoryEvent> discharge = detector.compare(plantInMode(0), 2000);
        QCOMPARE(discharge.size(), 1);
        QCOMPARE(discharge.at(0).kind, QStringLiteral("mode_changed"));
        const QVector<HistoryEvent> back = detector.compare(plantInMode(2), 3000);
        QCOMPARE(back.size(), 1);
        // Returning to mode 2 ends an equalizing charge only when the mode before was 5; here it
        // was 0.
        QVERIFY2(!texts(back).join(QLatin1Char(' ')).contains(QStringLiteral("Выравнивающий")),
                 qPrintable(texts(back).join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(TestEventDetector)
#include "tst_eventdetector.moc"
