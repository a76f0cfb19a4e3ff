// How the poll cycle shares a slow line between the live state and the test archive:
// the communication thread polls a virma-sim throttled to a line speed for a while,
// and the figures an operator feels are printed: live updates and archive reads a
// minute, and the longest time the mimic diagram went without a live update.
//
//   bench_cadence BYTES_PER_SECOND TESTS [SECONDS]
//
// SECONDS defaults to 120; TESTS is the simulator's --tests.
#include "helpers/simulatorprocess.h"
#include "link/controllersthread.h"
#include "link/portinfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

struct Figures
{
    int liveStates = 0;
    int archives = 0;
    qint64 lastLiveMs = 0;
    qint64 longestWithoutLiveMs = 0;
    qint64 archiveBytes = 0;
};

int usage()
{
    std::fprintf(stderr, "usage: bench_cadence BYTES_PER_SECOND TESTS [SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    bool speedOk = false;
    bool testsOk = false;
    bool secondsOk = true;
    const int speed = args.at(0).toInt(&speedOk);
    const int tests = args.at(1).toInt(&testsOk);
    const int seconds = args.size() > 2 ? args.at(2).toInt(&secondsOk) : 120;
    if (!speedOk || !testsOk || !secondsOk || speed <= 0 || tests < 0 || seconds <= 0)
        return usage();

    SimulatorProcess sim;
    if (!sim.start({QStringLiteral("--line-speed"), QString::number(speed), QStringLiteral("--tests"),
                    QString::number(tests)})) {
        std::fprintf(stderr, "virma-sim did not start: %s\n", qPrintable(sim.errorString()));
        return 1;
    }

    Figures figures;
    QElapsedTimer clock;
    ControllersThread link;
    QObject::connect(&link, &ControllersThread::sigDisplay, [&](const QByteArray &) {
        const qint64 now = clock.elapsed();
        figures.longestWithoutLiveMs = qMax(figures.longestWithoutLiveMs, now - figures.lastLiveMs);
        figures.lastLiveMs = now;
        ++figures.liveStates;
    });
    QObject::connect(&link, &ControllersThread::sigTests, [&](const QByteArray &document) {
        ++figures.archives;
        figures.archiveBytes = document.size();
    });
    link.start();
    link.slotSetSerialPort(simulatorPortInfo(sim));
    clock.start();
    link.slotStartCircleTalk();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const qint64 elapsed = clock.elapsed();
    link.shutdown();
    figures.longestWithoutLiveMs = qMax(figures.longestWithoutLiveMs, elapsed - figures.lastLiveMs);

    const double minutes = double(elapsed) / 60000.0;
    QTextStream(stdout) << QStringLiteral("line %1 B/s, %2 tests (archive %3 bytes), %4 s: "
                                          "live polls/min %5, archive reads/min %6, longest without live update %7 s\n")
                               .arg(speed)
                               .arg(tests)
                               .arg(figures.archiveBytes)
                               .arg(elapsed / 1000)
                               .arg(figures.liveStates / minutes, 0, 'f', 1)
                               .arg(figures.archives / minutes, 0, 'f', 2)
                               .arg(double(figures.longestWithoutLiveMs) / 1000.0, 0, 'f', 1);
    sim.stop();
    return 0;
}
