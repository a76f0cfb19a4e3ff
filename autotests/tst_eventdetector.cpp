// The plant's journal as the detector writes it from successive live states: a battery
// mode change is one entry, and an equalizing charge has its start and its end.

#include "history/eventdetector.h"

#include <QtTest>

namespace {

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
    void equalizingChargeIsJournalledFromStartToEnd()
    {
        EventDetector detector;
        QVERIFY(detector.compare(plantInMode(2), 1000).isEmpty());

        const QVector<HistoryEvent> started = detector.compare(plantInMode(5), 2000);
        QCOMPARE(started.size(), 2);
        QCOMPARE(started.at(0).kind, QStringLiteral("mode_changed"));
        QCOMPARE(started.at(0).details.value(QStringLiteral("old_mode")).toInt(), 2);
        QCOMPARE(started.at(0).details.value(QStringLiteral("new_mode")).toInt(), 5);
        QCOMPARE(started.at(1).kind, QStringLiteral("equalizing_started"));
        QCOMPARE(started.at(1).text, QStringLiteral("Начат выравнивающий заряд"));
        QCOMPARE(started.at(1).timeUtcMs, qint64(2000));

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
        QVERIFY2(!texts(back).join(QLatin1Char(' ')).contains(QStringLiteral("Выравнивающий")),
                 qPrintable(texts(back).join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(TestEventDetector)
#include "tst_eventdetector.moc"
