#include "simoptions.h"

#include "consolecommands.h"
#include "controllerpeer.h"
#include "linethrottle.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kMaxArchiveReadings = 2000000;

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "virma-sim: %s (see --help)\n", message.toLocal8Bit().constData());
    std::exit(2);
}

double number(const QCommandLineParser &parser, const QString &name, double low, double high)
{
    bool ok = false;
    const double value = parser.value(name).toDouble(&ok);
    if (!ok || value < low || value > high)
        fail(QStringLiteral("--%1 wants a number from %2 to %3").arg(name).arg(low).arg(high));
    return value;
}

// A stress archive replaces the seeded tests; the document must stay within what
// one answer can carry, about 70 bytes a block reading.
void readArchiveOptions(const QCommandLineParser &parser, const QCommandLineOption &tests,
                        const QCommandLineOption &points, const QCommandLineOption &blocks, SimOptions &options)
{
    if (parser.isSet(tests) && parser.isSet(QStringLiteral("tests")))
        fail(QStringLiteral("--tests and --archive-tests exclude each other"));
    options.archivePoints = static_cast<int>(number(parser, points.names().first(), 1, 1000));
    options.archiveBlocks = parser.isSet(blocks) ? static_cast<int>(number(parser, blocks.names().first(), 0, 255))
                                                 : options.plant.blocks;
    if (!parser.isSet(tests))
        return;
    options.archiveTests = static_cast<int>(number(parser, tests.names().first(), 0, 100));
    const double readings = double(options.archiveTests) * options.archivePoints * std::max(1, options.archiveBlocks);
    if (readings > kMaxArchiveReadings)
        fail(QStringLiteral("--archive-tests x --archive-points x --archive-blocks must stay within %1 readings")
                 .arg(kMaxArchiveReadings));
}

QString description()
{
    QStringList lines{
        QStringLiteral("Simulated ВИРМА-В battery controller on a pseudo-terminal."),
        QString(),
        QStringLiteral("Without --port it opens a pseudo-terminal, prints the device path for the"),
        QStringLiteral("program (/dev/pts/N) as the first line of standard output, publishes it"),
        QStringLiteral("as \"virma-sim-<pid>\" for the program's port list and serves until"),
        QStringLiteral("SIGINT/SIGTERM. One line per request goes to standard error."),
        QString(),
        QStringLiteral("A settings document written (command 3) is kept for the rest of the run"),
        QStringLiteral("and handed out by command 2; command 13 sets the clock and its zone byte."),
        QString(),
        QStringLiteral("Control input: one command per line on standard input; each answers on"),
        QStringLiteral("standard output with information lines and then \"ok\" or \"error: ...\"."),
    };
    for (const QString &line : ConsoleCommands::helpLines())
        lines << QStringLiteral("  ") + line;
    lines << QString()
          << QStringLiteral("--fault takes the words of a fault command joined by '-', e.g.")
          << QStringLiteral("  --fault silence  --fault crc-once  --fault crc-always  --fault error-101")
          << QStringLiteral("  --fault trickle-50  --fault badxml-cmd-4  --fault vanish  --fault drop-once")
          << QString()
          << QStringLiteral("A stress archive for trying the program under load, e.g. the largest the")
          << QStringLiteral("controller holds: --archive-tests 20 --archive-points 255 --archive-blocks 36")
          << QStringLiteral("(about 15 MB of XML). Each stress test lasts 4 plant hours, one a day.")
          << QString()
          << QStringLiteral("A battery to assess: --tests 8 --test-interval 90 --fade 3 --weak-block 2")
          << QStringLiteral("--load 10 --end-voltage 40.8 seeds tests a quarter apart at the ten-hour current")
          << QStringLiteral("whose capacity falls by 3 % each, with block 2 weak; live tests go on fading.");
    lines << QString()
          << QStringLiteral("A firmware image (command 7) is logged with its size and SHA-256; --firmware-delay")
          << QStringLiteral("holds its answer back, --line-speed makes a large image take visible time.");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

SimOptions SimOptions::parse(const QCoreApplication &application)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Serve on an existing serial device or pty instead of an own pty."), QStringLiteral("path"));
    const QCommandLineOption noPublish(QStringLiteral("no-publish"),
        QStringLiteral("Do not list the own pty for the program."));
    const QCommandLineOption speed(QStringLiteral("speed"),
        QStringLiteral("Plant and clock run N times faster than real time (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption blocks(QStringLiteral("blocks"),
        QStringLiteral("Battery blocks, one УПКБ reading each (default 4)."), QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption tests(QStringLiteral("tests"),
        QStringLiteral("Tests in the archive at start (default 3)."), QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption testDuration(QStringLiteral("test-duration"),
        QStringLiteral("A discharge test still running after S plant seconds ends with \"Таймаут\" (default 18000)."),
        QStringLiteral("S"), QStringLiteral("18000"));
    const QCommandLineOption chargeDuration(QStringLiteral("charge-duration"),
        QStringLiteral("Charge stage of a test after charge, plant seconds (default 60)."), QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption pointInterval(QStringLiteral("point-interval"),
        QStringLiteral("Archive point spacing in plant seconds (default 60)."), QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption endVoltage(QStringLiteral("end-voltage"),
        QStringLiteral("Battery voltage at which a test ends (default 45.6)."), QStringLiteral("V"), QStringLiteral("45.6"));
    const QCommandLineOption seed(QStringLiteral("seed"),
        QStringLiteral("Seed of the plant's block spread and noise (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption archiveTests(QStringLiteral("archive-tests"),
        QStringLiteral("Start with a stress archive of N tests (at most 100) instead of --tests."), QStringLiteral("N"));
    const QCommandLineOption archivePoints(QStringLiteral("archive-points"),
        QStringLiteral("Points per stress test, 1 to 1000 (default 255, the controller's limit)."),
        QStringLiteral("P"), QStringLiteral("255"));
    const QCommandLineOption archiveBlocks(QStringLiteral("archive-blocks"),
        QStringLiteral("Block readings per point of a stress test, 0 to 255 (default: --blocks)."), QStringLiteral("B"));
    const QCommandLineOption fault(QStringLiteral("fault"),
        QStringLiteral("Switch a fault on at start (repeatable), see above."), QStringLiteral("fault"));
    parser.addOptions({port, noPublish, speed, blocks, tests, testDuration, chargeDuration,
                       pointInterval, endVoltage, seed, archiveTests, archivePoints, archiveBlocks, fault});
    const QCommandLineOption firmwareDelay(QStringLiteral("firmware-delay"),
        QStringLiteral("Answer a firmware image MS after it arrived (default 0)."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption lineSpeed(QStringLiteral("line-speed"),
        QStringLiteral("The line carries at most BPS bytes a second each way, %1 or more (default 0: no limit).")
            .arg(LineThrottle::kSlowest), QStringLiteral("BPS"), QStringLiteral("0"));
    const QCommandLineOption listen(QStringLiteral("listen"),
        QStringLiteral("Serve over TCP as a serial device server does, one client at a time, on [HOST:]PORT "
                       "(HOST: a numeric address, default 127.0.0.1; PORT 0: a free port). The first line of "
                       "output is then tcp://HOST:PORT."), QStringLiteral("[HOST:]PORT"));
    parser.addOptions({firmwareDelay, lineSpeed, listen});
    const QCommandLineOption fade(QStringLiteral("fade"),
        QStringLiteral("The battery loses P % of its rated capacity with every test, seeded or run (default 0)."),
        QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption weakBlock(QStringLiteral("weak-block"),
        QStringLiteral("Block N (1 to --blocks) holds less and its voltage falls faster (default 0: none)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption testInterval(QStringLiteral("test-interval"),
        QStringLiteral("Days between the tests of the archive at start, 1 to 366 (default 1)."),
        QStringLiteral("DAYS"), QStringLiteral("1"));
    const QCommandLineOption load(QStringLiteral("load"),
        QStringLiteral("The load in amperes the battery carries in a test or on mains failure (default 20)."),
        QStringLiteral("A"), QStringLiteral("20"));
    parser.addOptions({fade, weakBlock, testInterval, load});
    parser.process(application);
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    SimOptions options;
    options.port = parser.value(port);
    options.listen = parser.value(listen);
    if (parser.isSet(port) && parser.isSet(listen))
        fail(QStringLiteral("--port and --listen exclude each other"));
    options.publish = !parser.isSet(noPublish);
    options.speed = number(parser, speed.names().first(), 0.01, 100000);
    options.seedTests = static_cast<int>(number(parser, tests.names().first(), 0, 20));
    options.plant.blocks = static_cast<int>(number(parser, blocks.names().first(), 1, 64));
    options.plant.maxTestSeconds = static_cast<int>(number(parser, testDuration.names().first(), 1, 1e7));
    options.plant.chargeSeconds = static_cast<int>(number(parser, chargeDuration.names().first(), 0, 1e6));
    options.plant.pointIntervalSeconds = static_cast<int>(number(parser, pointInterval.names().first(), 1, 86400));
    options.plant.testEndVoltage = number(parser, endVoltage.names().first(), 30, 60);
    options.plant.seed = static_cast<quint32>(number(parser, seed.names().first(), 0, 4294967295.0));
    options.plant.fadePerTest = number(parser, fade.names().first(), 0, 20) / 100.0;
    options.plant.weakBlock = static_cast<int>(number(parser, weakBlock.names().first(), 0, options.plant.blocks));
    options.seedIntervalDays = static_cast<int>(number(parser, testInterval.names().first(), 1, 366));
    options.plant.loadCurrent = number(parser, load.names().first(), 1, 1000);
    readArchiveOptions(parser, archiveTests, archivePoints, archiveBlocks, options);
    for (QString words : parser.values(fault))
        options.faults << words.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('='), QLatin1Char(' '));
    options.firmwareDelayMs = static_cast<int>(number(parser, firmwareDelay.names().first(), 0,
                                                      ControllerPeer::kLongestFirmwareDelayMs));
    options.lineBytesPerSecond = static_cast<int>(number(parser, lineSpeed.names().first(), 0, LineThrottle::kFastest));
    if (options.lineBytesPerSecond > 0 && options.lineBytesPerSecond < LineThrottle::kSlowest)
        fail(QStringLiteral("--line-speed wants 0 or at least %1").arg(LineThrottle::kSlowest));
    return options;
}
