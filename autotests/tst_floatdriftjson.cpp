// The float-charge drift as zarionctl drift --json and the agent give it: millivolts to
// a tenth, finer than the controller reads a block, and no figure where none is known.

#include "health/floatdriftjson.h"

#include <QtTest>

// Fills BlockDrift values by hand and reads back the object blockDriftJson makes of them, so no
// daily series or assessment is involved. A table of raw and expected figures drives one test; the
// other leaves both optional figures unset.
class TestFloatDriftJson : public QObject
{
    Q_OBJECT

private slots:
    void figuresKeepTheirTenthOfAMillivolt_data()
    {
        QTest::addColumn<double>("deviation");
        QTest::addColumn<double>("trend");
        QTest::addColumn<double>("deviationShown");
        QTest::addColumn<double>("trendShown");
        QTest::newRow("sinking block") << -23.44 << -4.26 << -23.4 << -4.3;
        // 7.75 is exact in binary, a true tie that must go up to 7.8; 0.349 must round once, to
        // 0.3, not through 0.35 to 0.4.
        QTest::newRow("rising block") << 7.75 << 0.349 << 7.8 << 0.3;
        // Rounded to whole millivolts, both figures would come out as 0.
        QTest::newRow("below one millivolt") << 0.46 << -0.06 << 0.5 << -0.1;
        QTest::newRow("whole millivolts") << 50.0 << 0.0 << 50.0 << 0.0;
    }

    void figuresKeepTheirTenthOfAMillivolt()
    {
        QFETCH(double, deviation);
        QFETCH(double, trend);
        QFETCH(double, deviationShown);
        QFETCH(double, trendShown);
        BlockDrift drift;
        drift.block = 3;
        drift.state = BlockDrift::State::Steady;
        drift.deviationMv = deviation;
        drift.trendMvPerWeek = trend;
        const QJsonObject json = blockDriftJson(drift);
        QCOMPARE(json.value(QStringLiteral("block")).toInt(), 3);
        // QCOMPARE allows doubles a tiny relative difference, so the rounded figure need not match
        // bit for bit.
        QCOMPARE(json.value(QStringLiteral("deviation_mv")).toDouble(), deviationShown);
        QCOMPARE(json.value(QStringLiteral("trend_mv_per_week")).toDouble(), trendShown);
        QCOMPARE(json.value(QStringLiteral("state")).toString(), QStringLiteral("steady"));
        QVERIFY(!json.value(QStringLiteral("flagged")).toBool());
    }

    void unknownFiguresAreNull()
    {
        BlockDrift drift;
        drift.block = 1;
        const QJsonObject json = blockDriftJson(drift);
        // A missing key reads as undefined, not null, so this also requires the key to be present.
        QVERIFY(json.value(QStringLiteral("deviation_mv")).isNull());
        QVERIFY(json.value(QStringLiteral("trend_mv_per_week")).isNull());
        // The state was not set above: this is a new BlockDrift's default.
        QCOMPARE(json.value(QStringLiteral("state")).toString(), QStringLiteral("too_few_days"));
    }
};

QTEST_GUILESS_MAIN(TestFloatDriftJson)
#include "tst_floatdriftjson.moc"
