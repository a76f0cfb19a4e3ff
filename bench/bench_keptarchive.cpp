// Reading the archive once over a slow line, and keeping it: the communication thread
// with the program's archive keeper polls a virma-sim throttled to a line speed; the
// first archive read is timed against the line's floor (its bytes at the line's rate),
// then the program is "restarted" (a new thread and keeper over the same history folder)
// and the time to the kept test list, the live polls a minute and the archive reads
// while no test runs are printed.
//
//   bench_keptarchive BYTES_PER_SECOND TESTS [WATCH_SECONDS]
//
// TESTS full tests of 255 points and 24 blocks; WATCH_SECONDS (default 600) is how long
// the restarted program is watched.
#include "documents/archivereader.h"
#include "helpers/simulatorprocess.h"
#include "history/archivekeeper.h"
#include "history/archivestore.h"
#include "link/controllersthread.h"
#include "link/plantsession.h"
#include "link/frame.h"
#include "link/portinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: bench_keptarchive BYTES_PER_SECOND TESTS [WATCH_SECONDS]\n");
    return 2;
}

// Runs the event loop until done() or the limit, looking ten times a second, so that
// the bench itself keeps the processor free for the simulator's throttle.
void waitFor(const std::function<bool()> &done, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= limitMs)
            loop.quit();
    });
    look.start(100);
    loop.exec();
}

// The program's link and keeper, as the window makes them.
struct Program
{
    ControllersThread link;
    PlantSession session{&link};
    ArchiveKeeper keeper;
    int liveStates = 0;
    int archives = 0;
    bool askedSerial = false;

    Program(const SimulatorProcess &sim, const QString &folder) : keeper(&session, folder)
    {
        QObject::connect(&link, &ControllersThread::sigDisplay, [this](const QByteArray &) {
            ++liveStates;
            // The history's feed asks for the settings once, to learn the serial number.
            if (!askedSerial) {
                askedSerial = true;
                link.slotSettingsLoad();
            }
        });
        QObject::connect(&link, &ControllersThread::sigTests, [this](const QByteArray &) { ++archives; });
        link.start();
        link.slotSetSerialPort(simulatorPortInfo(sim));
    }
    ~Program() { link.shutdown(); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each figure reaches a log as soon as it is known: a run takes the better part of an hour.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || args.size() > 3)
        return usage();
    const int speed = args.at(0).toInt();
    const int tests = args.at(1).toInt();
    const int watchSeconds = args.size() > 2 ? args.at(2).toInt() : 600;
    if (speed <= 0 || tests <= 0 || watchSeconds <= 0)
        return usage();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QDir::tempPath() + QStringLiteral("/bench-kept-%1").arg(QCoreApplication::applicationPid())));
    QDir().mkpath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    QTemporaryDir history;

    SimulatorProcess sim;
    if (!sim.start({QStringLiteral("--line-speed"), QString::number(speed), QStringLiteral("--archive-tests"),
                    QString::number(tests), QStringLiteral("--archive-points"), QStringLiteral("255"),
                    QStringLiteral("--archive-blocks"), QStringLiteral("24")})) {
        std::fprintf(stderr, "virma-sim did not start: %s\n", qPrintable(sim.errorString()));
        return 1;
    }

    // The first run: polling until the archive has been read and kept.
    qint64 readMs = -1;
    qint64 documentBytes = 0;
    QString serial;
    {
        Program first(sim, history.path());
        QElapsedTimer readClock;
        QObject::connect(&first.link, &ControllersThread::sigArchiveProgress, [&](qint64 received, qint64) {
            // The first report comes a second into the read, with what had come by then.
            if (!readClock.isValid()) {
                readClock.start();
                readMs = 1000 - received * 1000 / speed;
            }
        });
        QObject::connect(&first.link, &ControllersThread::sigTests, [&](const QByteArray &document) {
            if (documentBytes == 0) {
                readMs = 1000 + readClock.elapsed();
                documentBytes = document.size();
            }
        });
        QObject::connect(&first.keeper, &ArchiveKeeper::sigSerial, [&](const QString &s) { serial = s; });
        first.link.slotStartCircleTalk();
        waitFor([&] { return documentBytes > 0 && !serial.isEmpty(); }, qint64(24) * 3600 * 1000);
        waitFor([] { return false; }, 2000);
    }
    const qint64 frameBytes = Frame::kHeaderSize + documentBytes + 1 + Frame::kCrcSize;
    const double floorMs = double(frameBytes) * 1000.0 / speed;
    std::printf("%d B/s, %d tests of 255 points and 24 blocks: archive %lld bytes\n", speed, tests,
                static_cast<long long>(documentBytes));
    std::printf("first read: %.1f s, floor %.1f s, read / floor %.3f\n", readMs / 1000.0, floorMs / 1000.0,
                double(readMs) / floorMs);

    // The restart: the kept list, then polling with no test running.
    const int readsBefore = requestsInLog(sim, 5);
    QElapsedTimer restart;
    restart.start();
    Program second(sim, history.path());
    qint64 shownMs = -1;
    QObject::connect(&second.keeper, &ArchiveKeeper::sigArchive, [&](const QByteArray &document, const QDateTime &) {
        if (shownMs < 0 && readTestArchive(document).ok)
            shownMs = restart.elapsed();
    });
    second.keeper.showKept(serial);
    if (shownMs < 0)
        std::fprintf(stderr, "no kept archive of %s: %s\n", qPrintable(serial),
                     qPrintable(ArchiveStore(history.path()).load(serial).error));
    second.link.slotStartCircleTalk();
    waitFor([] { return false; }, qint64(watchSeconds) * 1000);
    std::printf("restart: kept test list in %.3f s; over %d s: live polls/min %.1f, archive reads %d\n",
                shownMs / 1000.0, watchSeconds, second.liveStates * 60.0 / watchSeconds,
                requestsInLog(sim, 5) - readsBefore);
    return 0;
}
