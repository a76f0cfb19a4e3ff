// Reading the live state document, which the monitor does on every poll: a
// 16-block battery in the middle of a discharge test, printed by the simulated
// controller's writer.

#include "livestatewriter.h"
#include "documents/livestatereader.h"
#include "plantmodel.h"

#include <QTest>

class BenchLiveState : public QObject
{
    Q_OBJECT

    QByteArray document;

private slots:
    // QBENCHMARK may run a test function several times: the document is printed once.
    void initTestCase()
    {
        PlantParameters parameters;
        parameters.blocks = 16;
        PlantModel plant(parameters);
        const qint64 startMs = qint64(1614942429) * 1000;
        QVERIFY(plant.startTest(startMs));
        plant.advance(1800.0, startMs + 1800 * 1000);
        document = LiveStateWriter::write(plant, startMs + 1800 * 1000);
        qInfo("live state document: %d bytes", int(document.size()));
    }

    void readLiveState_16Blocks()
    {
        LiveState state;
        QBENCHMARK {
            state = readLiveState(document);
        }
        QVERIFY2(state.ok, qPrintable(state.error.message));
        QCOMPARE(state.values.upkbs.size(), 16);
    }
};

QTEST_GUILESS_MAIN(BenchLiveState)
#include "bench_livestate.moc"
