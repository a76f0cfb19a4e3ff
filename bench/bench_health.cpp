// The battery-health assessment of the largest archive a controller holds (20 tests x
// 255 points x 36 blocks), against reading that archive: the assessment runs every time
// the archive changes, so it must cost a small share of the reading.

#include "archivewriter.h"
#include "stressarchive.h"

#include "documents/archivereader.h"
#include "health/batteryhealth.h"

#include <QDateTime>
#include <QtTest>

class BenchHealth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readLargestArchive();
    void assessLargestArchive();

private:
    QByteArray document;
    QVector<TestData> tests;
};

void BenchHealth::initTestCase()
{
    PlantParameters plant;
    plant.weakBlock = 2;
    const QVector<TestRecord> records =
        StressArchive::make(plant, 20, 255, 36, QDateTime::currentMSecsSinceEpoch());
    document = ArchiveWriter::write(records, 36);
    tests = readTestArchive(document).tests;
    QCOMPARE(tests.size(), 20);
}

void BenchHealth::readLargestArchive()
{
    QBENCHMARK {
        const TestArchive archive = readTestArchive(document);
        QCOMPARE(archive.tests.size(), 20);
    }
}

void BenchHealth::assessLargestArchive()
{
    HealthInputs inputs;
    inputs.ratedCapacityAh = 100.0;
    QBENCHMARK {
        const ArchiveHealth health = assessArchive(tests, inputs);
        QCOMPARE(health.tests.size(), 20);
    }
}

QTEST_GUILESS_MAIN(BenchHealth)
#include "bench_health.moc"
