// How the poll cycle shares a slow line between the live state and the test archive:
// the communication thread polls a virma-sim throttled to a line speed for a while,
// and the figures an operator feels are printed: live updates and archive reads a
// minute, and the longest time the mimic diagram went without a live update, over the
// whole run and over the time after the first archive read.
//
//   bench_cadence BYTES_PER_SECOND TESTS [SECONDS] [--after-first-read] [--end-test-at S]
//
// SECONDS defaults to 120; TESTS is the simulator's --tests. With --after-first-read
// the run lasts SECONDS after the first archive has arrived (the first read of a large
// archive on a slow line takes minutes). With --end-test-at S a test is started on the
// simulator's console S seconds after the first archive arrived and stopped five
// seconds later; the time from its stop until an archive that lists it is printed.
#include "documents/archivereader.h"
#include "helpers/simulatorprocess.h"
#include "link/controllersthread.h"
#include "link/portinfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kTestLengthMs = 5000;

struct Figures
{
    int liveStates = 0;
    int archives = 0;
    qint64 lastLiveMs = 0;
    qint64 longestWithoutLiveMs = 0;

    void noteLive(qint64 now)
    {
        longestWithoutLiveMs = qMax(longestWithoutLiveMs, now - lastLiveMs);
        lastLiveMs = now;
        ++liveStates;
    }
    void close(qint64 now) { longestWithoutLiveMs = qMax(longestWithoutLiveMs, now - lastLiveMs); }
};

struct Options
{
    int speed = 0;
    int tests = 0;
    int seconds = 120;
    bool afterFirstRead = false;
    int endTestAtSeconds = -1;
};

int usage()
{
    std::fprintf(stderr, "usage: bench_cadence BYTES_PER_SECOND TESTS [SECONDS] [--after-first-read] [--end-test-at S]\n");
    return 2;
}

bool parse(QStringList args, Options *options)
{
    options->afterFirstRead = args.removeAll(QStringLiteral("--after-first-read")) > 0;
    const int endAt = args.indexOf(QStringLiteral("--end-test-at"));
    bool ok = true;
    if (endAt >= 0) {
        if (endAt + 1 >= args.size())
            return false;
        options->endTestAtSeconds = args.at(endAt + 1).toInt(&ok);
        args.erase(args.begin() + endAt, args.begin() + endAt + 2);
        if (!ok || options->endTestAtSeconds < 0)
            return false;
    }
    if (args.size() < 2 || args.size() > 3)
        return false;
    bool speedOk = false;
    bool testsOk = false;
    options->speed = args.at(0).toInt(&speedOk);
    options->tests = args.at(1).toInt(&testsOk);
    if (args.size() > 2)
        options->seconds = args.at(2).toInt(&ok);
    return speedOk && testsOk && ok && options->speed > 0 && options->tests >= 0 && options->seconds > 0;
}

QString figuresText(const Figures &figures, qint64 spanMs)
{
    const double minutes = double(spanMs) / 60000.0;
    return QStringLiteral("%1 s: live polls/min %2, archive reads/min %3, longest without live update %4 s")
        .arg(spanMs / 1000)
        .arg(figures.liveStates / minutes, 0, 'f', 1)
        .arg(figures.archives / minutes, 0, 'f', 2)
        .arg(double(figures.longestWithoutLiveMs) / 1000.0, 0, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(app.arguments().mid(1), &options))
        return usage();

    SimulatorProcess sim;
    if (!sim.start({QStringLiteral("--line-speed"), QString::number(options.speed), QStringLiteral("--tests"),
                    QString::number(options.tests)})) {
        std::fprintf(stderr, "virma-sim did not start: %s\n", qPrintable(sim.errorString()));
        return 1;
    }

    Figures whole;
    Figures afterFirst;
    qint64 firstArchiveMs = -1;
    qint64 archiveBytes = 0;
    int testsListed = -1;
    qint64 testStoppedMs = -1;
    qint64 testListedAfterMs = -1;
    QElapsedTimer clock;
    ControllersThread link;
    QObject::connect(&link, &ControllersThread::sigDisplay, [&](const QByteArray &) {
        const qint64 now = clock.elapsed();
        whole.noteLive(now);
        if (firstArchiveMs >= 0)
            afterFirst.noteLive(now);
    });
    QObject::connect(&link, &ControllersThread::sigTests, [&](const QByteArray &document) {
        const qint64 now = clock.elapsed();
        ++whole.archives;
        archiveBytes = document.size();
        const int tests = readTestArchive(document).tests.size();
        if (testStoppedMs >= 0 && testListedAfterMs < 0 && tests > testsListed)
            testListedAfterMs = now - testStoppedMs;
        testsListed = tests;
        if (firstArchiveMs >= 0) {
            ++afterFirst.archives;
            return;
        }
        firstArchiveMs = now;
        afterFirst.lastLiveMs = now;
        if (options.afterFirstRead)
            QTimer::singleShot(options.seconds * 1000, &app, &QCoreApplication::quit);
        if (options.endTestAtSeconds >= 0) {
            QTimer::singleShot(options.endTestAtSeconds * 1000, &app, [&] { sim.commandOk(QStringLiteral("test start")); });
            QTimer::singleShot(options.endTestAtSeconds * 1000 + kTestLengthMs, &app, [&] {
                sim.commandOk(QStringLiteral("test stop"));
                testStoppedMs = clock.elapsed();
            });
        }
    });
    link.start();
    link.slotSetSerialPort(simulatorPortInfo(sim));
    clock.start();
    link.slotStartCircleTalk();
    if (!options.afterFirstRead)
        QTimer::singleShot(options.seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const qint64 elapsed = clock.elapsed();
    link.shutdown();
    whole.close(elapsed);

    QTextStream out(stdout);
    out << QStringLiteral("line %1 B/s, %2 tests (archive %3 bytes), whole run ")
               .arg(options.speed)
               .arg(options.tests)
               .arg(archiveBytes)
        << figuresText(whole, elapsed) << '\n';
    if (firstArchiveMs >= 0) {
        afterFirst.close(elapsed);
        out << QStringLiteral("  first archive after %1 s; after it ").arg(double(firstArchiveMs) / 1000.0, 0, 'f', 1)
            << figuresText(afterFirst, elapsed - firstArchiveMs) << '\n';
    }
    if (testStoppedMs >= 0) {
        out << (testListedAfterMs >= 0
                    ? QStringLiteral("  test stopped on the console listed after %1 s\n")
                          .arg(double(testListedAfterMs) / 1000.0, 0, 'f', 1)
                    : QStringLiteral("  test stopped on the console not listed by the end of the run\n"));
    }
    sim.stop();
    return 0;
}
