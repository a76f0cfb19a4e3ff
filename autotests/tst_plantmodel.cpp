// The plant behind virma-sim as a model, driven by the spans of time a simulator gets
// in practice: short polls, a process kept waiting for seconds, an hour at once. At rest
// and whenever the rectifier carries the load, the plant reports no discharge; and its
// course does not depend on how its time was cut.

#include "plantmodel.h"

#include <QtTest>

namespace {

using Steps = QVector<double>;

// Advances the plant by `total` seconds in spans taken from `steps` in turn, and hands
// each state reached to `look`; stops at the first state `look` refuses and says which.
template<typename Look>
QString advanceLooking(PlantModel &plant, const Steps &steps, double total, qint64 &clockMs, Look look)
{
    double done = 0;
    for (int i = 0; done < total; ++i) {
        const double span = std::min(steps.at(i % steps.size()), total - done);
        done += span;
        clockMs += qint64(span * 1000);
        plant.advance(span, clockMs);
        const QString fault = look(plant);
        if (!fault.isEmpty())
            return QStringLiteral("after %1 s: %2").arg(done).arg(fault);
    }
    return QString();
}

QString describe(const PlantModel &plant)
{
    return QStringLiteral("status %1, mode %2, current %3 A, mains %4")
        .arg(PlantModel::statusName(plant.status()), PlantModel::modeName(plant.mode()))
        .arg(plant.current())
        .arg(plant.mainsFailed() ? QStringLiteral("failed") : QStringLiteral("ok"));
}

// What a plant whose rectifier carries the load must never say.
QString dischargeReported(const PlantModel &plant)
{
    const bool discharging = plant.mode() == PlantModel::Discharge || plant.alarm(PlantModel::AlarmDischarge)
                             || plant.current() < 0;
    return discharging ? describe(plant) : QString();
}

void addStepRows()
{
    QTest::addColumn<Steps>("steps");
    QTest::newRow("polled every quarter second") << Steps{0.25};
    QTest::newRow("whole seconds") << Steps{1.0};
    QTest::newRow("kept waiting seven and twelve seconds") << Steps{0.25, 0.3, 7.0, 0.25, 12.5};
    QTest::newRow("from a millisecond to half a minute") << Steps{0.001, 30.0, 0.4, 3.3, 0.02, 17.0};
    QTest::newRow("ten minutes at once") << Steps{600.0};
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestPlantModel : public QObject
{
    Q_OBJECT

private slots:
    void plantAtRest_neverReportsADischarge_data() { addStepRows(); }

    void plantAtRest_neverReportsADischarge()
    {
        QFETCH(Steps, steps);
        PlantModel plant;
        qint64 clockMs = 0;
        const QString fault = advanceLooking(plant, steps, 2 * 3600, clockMs, [](const PlantModel &at) {
            if (at.status() != PlantModel::NotStarted || at.testRunning() || at.mode() != PlantModel::Float)
                return describe(at);
            return dischargeReported(at);
        });
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The battery carries the load for ten minutes; then the rectifier takes it back and
    // from that moment on the plant reports a charge, never a discharge.
    void batteryRelieved_reportsNoDischargeFromThatMomentOn_data()
    {
        QTest::addColumn<QString>("relief");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("statusAfter");
        const Steps quarter{0.25};
        const Steps irregular{0.001, 30.0, 0.4, 3.3, 0.02, 17.0};
        QTest::newRow("mains back, polled every quarter second") << "mains back" << quarter << int(PlantModel::NotStarted);
        QTest::newRow("mains back, irregular spans") << "mains back" << irregular << int(PlantModel::NotStarted);
        QTest::newRow("test stopped by the operator") << "test stopped" << quarter << int(PlantModel::Stopped);
        QTest::newRow("test ended by its time limit") << "time limit" << irregular << int(PlantModel::Finished);
    }

    void batteryRelieved_reportsNoDischargeFromThatMomentOn()
    {
        QFETCH(QString, relief);
        QFETCH(Steps, steps);
        QFETCH(int, statusAfter);
        PlantParameters parameters;
        parameters.maxTestSeconds = 600;
        PlantModel plant(parameters);
        qint64 clockMs = 0;
        if (relief == QLatin1String("mains back"))
            plant.setMainsFailed(true);
        else
            QVERIFY(plant.startTest(clockMs));
        advanceLooking(plant, steps, relief == QLatin1String("time limit") ? 600 : 599, clockMs,
                       [](const PlantModel &) { return QString(); });
        QVERIFY2(plant.mode() == PlantModel::Discharge && plant.current() < -15, qPrintable(describe(plant)));

        if (relief == QLatin1String("mains back"))
            plant.setMainsFailed(false);
        else if (relief == QLatin1String("test stopped"))
            QVERIFY(plant.stopTest(clockMs));
        const QString fault = advanceLooking(plant, steps, 600, clockMs, [](const PlantModel &at) {
            return dischargeReported(at);
        });
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(int(plant.status()), statusAfter);
        QCOMPARE(int(plant.mode()), int(PlantModel::Charge));
        QVERIFY2(plant.current() > 1, qPrintable(describe(plant)));
    }

    // Two plants alike, one advanced in a single span and the other in quarter seconds,
    // stand at the same point of a change of load; the readings' noise is far smaller.
    void plantCourse_doesNotDependOnHowTimeIsCut_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<double>("seconds");
        QTest::newRow("first seconds of a discharge test") << "test start" << 3.0;
        QTest::newRow("recharge after an hour on the battery") << "mains back" << 3.0;
        QTest::newRow("a minute into a discharge test") << "test start" << 60.0;
    }

    void plantCourse_doesNotDependOnHowTimeIsCut()
    {
        QFETCH(QString, change);
        QFETCH(double, seconds);
        PlantModel onceAtAll;
        PlantModel inQuarters;
        qint64 clockMs = 0;
        for (PlantModel *plant : {&onceAtAll, &inQuarters}) {
            if (change == QLatin1String("mains back")) {
                plant->setMainsFailed(true);
                plant->advance(3600, 3600 * 1000);
                plant->setMainsFailed(false);
            } else {
                QVERIFY(plant->startTest(0));
            }
        }
        clockMs = change == QLatin1String("mains back") ? 3600 * 1000 : 0;
        const qint64 startMs = clockMs;
        onceAtAll.advance(seconds, startMs + qint64(seconds * 1000));
        advanceLooking(inQuarters, Steps{0.25}, seconds, clockMs, [](const PlantModel &) { return QString(); });

        QVERIFY2(qAbs(onceAtAll.current() - inQuarters.current()) < 0.5,
                 qPrintable(describe(onceAtAll) + QStringLiteral(" / ") + describe(inQuarters)));
        QVERIFY2(qAbs(onceAtAll.voltage() - inQuarters.voltage()) < 0.05,
                 qPrintable(QStringLiteral("%1 V / %2 V").arg(onceAtAll.voltage()).arg(inQuarters.voltage())));
        QCOMPARE(int(onceAtAll.mode()), int(inQuarters.mode()));
    }

    void driftingBlock_movesFromTheOthersByItsRateEachPlantDay_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<double>("mvPerDay");
        QTest::addColumn<double>("days");
        QTest::newRow("block 3 sinking 40 mV a day, five days") << 3 << -40.0 << 5.0;
        QTest::newRow("block 1 rising 25 mV a day, two days") << 1 << 25.0 << 2.0;
    }

    // Against the same plant without the drift: the drifting block is off the mean by
    // its rate times the days, the battery's voltage (held by the charger) is not.
    void driftingBlock_movesFromTheOthersByItsRateEachPlantDay()
    {
        QFETCH(int, block);
        QFETCH(double, mvPerDay);
        QFETCH(double, days);
        PlantParameters drifting;
        drifting.driftBlock = block;
        drifting.driftMvPerDay = mvPerDay;
        PlantModel steady{PlantParameters()};
        PlantModel moving{drifting};
        const double seconds = days * 86400;
        steady.advance(seconds, qint64(seconds * 1000));
        moving.advance(seconds, qint64(seconds * 1000));
        QCOMPARE(int(moving.mode()), int(PlantModel::Float));
        auto deviation = [block](const PlantModel &plant) {
            double sum = 0;
            for (const auto &b : plant.blocks())
                sum += b.voltage;
            return (plant.blocks().at(block - 1).voltage - sum / plant.blocks().size()) * 1000.0;
        };
        const double moved = deviation(moving) - deviation(steady);
        QVERIFY2(qAbs(moved - mvPerDay * days) < 10.0, qPrintable(QString::number(moved)));
        QVERIFY(qAbs(moving.voltage() - steady.voltage()) < 0.01);
    }
};

QTEST_APPLESS_MAIN(TestPlantModel)
#include "tst_plantmodel.moc"
