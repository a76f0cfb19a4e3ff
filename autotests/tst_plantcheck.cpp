// The performance data of check's line: the backup time and the charge as integers, and
// left out when no integer holds them (a capacity or current beyond reason).

#include "ctl/plantcheck.h"
#include "health/backupestimate.h"

#include <QtTest>

// Goes straight to the runtime judgement with a made-up estimate, so neither a controller nor a
// battery calculation is needed.
class TestPlantCheck : public QObject
{
    Q_OBJECT

private slots:
    void backupFiguresReadAsIntegersOrNotAtAll_data();
    void backupFiguresReadAsIntegersOrNotAtAll();
};

// The 600 in the text is the warning limit of 10 minutes in seconds. A charge that does not fit
// leaves out only itself, while a backup time that does not fit takes the charge with it, though
// 78.4 would fit.
void TestPlantCheck::backupFiguresReadAsIntegersOrNotAtAll_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("charge");
    QTest::addColumn<QString>("data");
    QTest::newRow("plain") << 9600.4 << 78.4 << QStringLiteral(" runtime=9600s;600:;;0; charge=78%;;;0;100");
    QTest::newRow("charge beyond any integer") << 9600.0 << 1e300 << QStringLiteral(" runtime=9600s;600:;;0;");
    QTest::newRow("backup beyond any integer") << 1e300 << 78.4 << QString();
}

void TestPlantCheck::backupFiguresReadAsIntegersOrNotAtAll()
{
    QFETCH(double, seconds);
    QFETCH(double, charge);
    QFETCH(QString, data);
    LiveState state;
    state.ok = true;
    PlantCheck::Limits limits;
    limits.runtimeWarningMinutes = 10;
    PlantCheck check(state, limits, std::nullopt);
    BackupResult result;
    result.available = true;
    result.seconds = seconds;
    result.chargePercent = charge;
    check.judgeRuntime(result);
    const QString line = check.line();
    const int bar = line.indexOf(QLatin1String(" runtime="));
    // Without performance data the search gives -1, which counts as the empty text of the last
    // row.
    QCOMPARE(bar < 0 ? QString() : line.mid(bar), data);
}

QTEST_GUILESS_MAIN(TestPlantCheck)
#include "tst_plantcheck.moc"
