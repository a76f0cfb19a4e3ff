// virma-sim: the project's stand-in for the ВИРМА-В controller on a real serial line.

#include "archiveseeder.h"
#include "consolecommands.h"
#include "controllerpeer.h"
#include "faultset.h"
#include "linethrottle.h"
#include "networkendpoint.h"
#include "plantmodel.h"
#include "portpublisher.h"
#include "serialendpoint.h"
#include "serveloop.h"
#include "settingsdocument.h"
#include "simclock.h"
#include "simlog.h"
#include "simoptions.h"
#include "stressarchive.h"
#include "zarionversion.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

bool openLine(const SimOptions &options, SerialEndpoint &line)
{
    // Without a device path the simulator creates a pseudo-terminal of its own.
    QString error;
    const bool opened = options.port.isEmpty() ? line.openPseudoTerminal(&error)
                                               : line.openDevice(options.port, &error);
    if (!opened)
        SimLog::line(QStringLiteral("cannot open the line: %1").arg(error));
    return opened;
}

bool openNetwork(const SimOptions &options, NetworkEndpoint &network)
{
    QString error;
    const bool listening = network.listen(options.listen, &error);
    if (!listening)
        SimLog::line(QStringLiteral("cannot listen: %1").arg(error));
    return listening;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("virma-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZARION_VERSION));
    const SimOptions options = SimOptions::parse(application);

    FaultSet faults;
    for (const QString &fault : options.faults) {
        QString error;
        // The faults are applied in the order given, so a later one replaces an earlier one of the
        // same kind. The first bad one ends the program with code 2, before any line is opened.
        if (!faults.apply(fault, &error)) {
            SimLog::line(QStringLiteral("--fault: %1").arg(error));
            return 2;
        }
    }

    SimClock clock(options.speed);
    PlantParameters live = options.plant;
    // With a seeded archive the live battery starts at the health left after the seeded tests, so
    // that the next test carries on from them. Only the copy is changed: the archive makers and
    // the settings document below still get the plant as it was given.
    if (options.archiveTests < 0)
        live.stateOfHealth = ArchiveSeeder::healthAfter(options.plant, options.seedTests);
    PlantModel plant(live);
    // A negative archiveTests selects the seeded history; 0 or more selects the stress archive
    // with that many tests.
    plant.setArchive(options.archiveTests >= 0
                         ? StressArchive::make(options.plant, options.archiveTests, options.archivePoints,
                                               options.archiveBlocks, clock.controllerMs())
                         : ArchiveSeeder::seed(options.plant, options.seedTests, clock.controllerMs(),
                                               options.seedIntervalDays));
    SettingsDocument settings(options.plant);
    ControllerPeer peer(plant, clock, settings, faults);
    peer.setFirmwareDelayMs(options.firmwareDelayMs);
    LineThrottle throttle(options.lineBytesPerSecond);
    ConsoleCommands console(plant, clock, faults, peer, throttle);

    SerialEndpoint serial;
    NetworkEndpoint network;
    const bool overNetwork = !options.listen.isEmpty();
    // Both endpoints exist, but only the chosen one is opened below. The cast gives the two
    // branches a common type, which the conditional needs to yield a reference to the base.
    LineEndpoint &line = overNetwork ? static_cast<LineEndpoint &>(network) : serial;
    // The handlers are installed first; if that fails, no line is opened.
    if (!ServeLoop::installSignalHandlers()
        || !(overNetwork ? openNetwork(options, network) : openLine(options, serial)))
        return ServeLoop::Failed;
    PortPublisher publisher;
    // A failure to publish is only logged, since the program can still open the path printed
    // below.
    if (serial.ownsPseudoTerminal() && options.publish) {
        QString error;
        if (!publisher.publish(line.programSidePath(), &error))
            SimLog::line(QStringLiteral("not published: %1").arg(error));
    }
    // The first line of standard output is the path the program opens; once it is out,
    // the port is published and the simulator serves.
    std::printf("%s\n", line.programSidePath().toLocal8Bit().constData());
    // Standard output is buffered when it goes to a pipe, so without the flush a parent process
    // waiting for the path could wait for as long as the simulator runs.
    std::fflush(stdout);
    SimLog::line(QStringLiteral("serving on %1%2, %3 blocks, %4 tests archived, speed %5, faults: %6")
                     .arg(line.programSidePath(),
                          publisher.linkPath().isEmpty() ? QString() : QStringLiteral(" (") + publisher.linkPath() + QLatin1Char(')'))
                     .arg(options.plant.blocks).arg(plant.archive().size()).arg(options.speed)
                     .arg(faults.describe()));

    ServeLoop loop(line, peer, console, throttle);
    // run() returns only when serving is over, so the published link is withdrawn after that, and
    // the loop's result becomes the exit code.
    const int code = loop.run();
    publisher.withdraw();
    return code;
}
