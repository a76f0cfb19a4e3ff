// The warning and critical ranges of `zarionctl check`, in the monitoring plugins'
// syntax: which texts are ranges, and which values each one alerts on, ends included.

#include "ctl/thresholdrange.h"

#include <QtTest>

class TestThresholdRange : public QObject
{
    Q_OBJECT

private slots:
    void textsThatAreNoRangeAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("a word") << QStringLiteral("volts");
        QTest::newRow("start above end") << QStringLiteral("20:10");
        // A bare "10" has an implied start of zero, but once the colon is written the start must
        // be given too, with a tilde when it is open.
        QTest::newRow("open start without tilde") << QStringLiteral(":10");
        QTest::newRow("tilde alone") << QStringLiteral("~");
        QTest::newRow("tilde as end") << QStringLiteral("10:~");
        QTest::newRow("not finite") << QStringLiteral("inf");
        QTest::newRow("inside, no number") << QStringLiteral("@");
    }

    void textsThatAreNoRangeAreRefused()
    {
        QFETCH(QString, text);
        ThresholdRange range;
        // Parses a valid range first, so that a refused text which had already changed part of the
        // range would be noticed.
        QVERIFY(ThresholdRange::parse(QStringLiteral("1:2"), &range));
        QVERIFY(!ThresholdRange::parse(text, &range));
        // A refused text leaves the range as it was.
        QCOMPARE(range.text(), QStringLiteral("1:2"));
    }

    // Each row is one text, one value and the expected verdict. Values sit on an end or 0.01
    // beside it, where a wrong comparison would show.
    void rangeAlertsOutsideItsEndsAndNotOnThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("alerts");
        QTest::newRow("10: the end itself") << QStringLiteral("10") << 10.0 << false;
        QTest::newRow("10: zero") << QStringLiteral("10") << 0.0 << false;
        QTest::newRow("10: above") << QStringLiteral("10") << 10.01 << true;
        // "10" means 0 to 10, so a value just below zero alerts although it is far under the
        // written number.
        QTest::newRow("10: below zero") << QStringLiteral("10") << -0.01 << true;
        QTest::newRow("54: the start itself") << QStringLiteral("54:") << 54.0 << false;
        // With nothing after the colon there is no upper end: 1e9 stays quiet, while 53.99 alerts.
        QTest::newRow("54: far above") << QStringLiteral("54:") << 1e9 << false;
        QTest::newRow("54: just below") << QStringLiteral("54:") << 53.99 << true;
        // The tilde opens the range downwards, so the implied zero of a bare "10" does not apply
        // and -1e9 stays quiet.
        QTest::newRow("~:10 far below") << QStringLiteral("~:10") << -1e9 << false;
        QTest::newRow("~:10 the end itself") << QStringLiteral("~:10") << 10.0 << false;
        QTest::newRow("~:10 just above") << QStringLiteral("~:10") << 10.01 << true;
        QTest::newRow("10:20 the start") << QStringLiteral("10:20") << 10.0 << false;
        QTest::newRow("10:20 the end") << QStringLiteral("10:20") << 20.0 << false;
        QTest::newRow("10:20 below") << QStringLiteral("10:20") << 9.99 << true;
        QTest::newRow("10:20 above") << QStringLiteral("10:20") << 20.01 << true;
        // The @ turns the verdict round and keeps the ends in the range: 10, 15 and 20 alert, 9.99
        // and 20.01 do not.
        QTest::newRow("@10:20 the start") << QStringLiteral("@10:20") << 10.0 << true;
        QTest::newRow("@10:20 the end") << QStringLiteral("@10:20") << 20.0 << true;
        QTest::newRow("@10:20 within") << QStringLiteral("@10:20") << 15.0 << true;
        QTest::newRow("@10:20 below") << QStringLiteral("@10:20") << 9.99 << false;
        QTest::newRow("@10:20 above") << QStringLiteral("@10:20") << 20.01 << false;
        QTest::newRow("negative start") << QStringLiteral("-5:5") << -5.0 << false;
        QTest::newRow("negative start, below") << QStringLiteral("-5:5") << -5.01 << true;
    }

    void rangeAlertsOutsideItsEndsAndNotOnThem()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(bool, alerts);
        ThresholdRange range;
        QVERIFY(ThresholdRange::parse(text, &range));
        // The range gives back its text as written, including the @ and the tilde.
        QCOMPARE(range.text(), text);
        QCOMPARE(range.alerts(value), alerts);
    }
};

// Needs no display: this main creates a QCoreApplication only.
QTEST_GUILESS_MAIN(TestThresholdRange)
#include "tst_thresholdrange.moc"
