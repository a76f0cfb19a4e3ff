// What one poll costs the GUI thread: live state documents of a discharge test,
// three per controller second as the poll cycle brings them, through the
// monitor panel (parse, clock, alarms, diagram, plot) with the painting they
// cause, on a shown 1600 x 870 panel under the offscreen platform.

#include "livestatewriter.h"
#include "monitor/display.h"
#include "plantmodel.h"

#include <QApplication>
#include <QTest>

#include <ctime>

namespace {

constexpr int kDocuments = 300;
constexpr int kPollsPerSecond = 3;

void deliverPaints()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class BenchMonitorPanel : public QObject
{
    Q_OBJECT

    QList<QByteArray> documents;

private slots:
    void initTestCase()
    {
        PlantParameters parameters;
        PlantModel plant(parameters);
        qint64 ms = qint64(1614942429) * 1000;
        QVERIFY(plant.startTest(ms));
        for (int i = 0; i < kDocuments; ++i) {
            plant.advance(1.0 / kPollsPerSecond, ms);
            ms += 1000 / kPollsPerSecond;
            documents.append(LiveStateWriter::write(plant, ms));
        }
    }

    void poll_threePerControllerSecond()
    {
        Display display;
        display.resize(1600, 870);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        for (int i = 0; i < 30; ++i) { // the plot and the diagram's frame settle first
            display.slotControlDisplay(documents.at(i));
            deliverPaints();
        }
        const std::clock_t cpuStart = std::clock();
        QBENCHMARK_ONCE {
            for (int i = 30; i < documents.size(); ++i) {
                display.slotControlDisplay(documents.at(i));
                deliverPaints();
            }
        }
        const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        qInfo("processor time per document: %.3f ms", cpuMs / (documents.size() - 30));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    BenchMonitorPanel bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_monitorpanel.moc"
