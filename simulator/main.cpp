// virma-sim: the project's stand-in for the ВИРМА-В controller on a real serial line.

#include "consolecommands.h"
#include "controllerpeer.h"
#include "faultset.h"
#include "linethrottle.h"
#include "networkendpoint.h"
#include "plantmodel.h"
#include "plantstation.h"
#include "portpublisher.h"
#include "serialendpoint.h"
#include "serveloop.h"
#include "simclock.h"
#include "simlog.h"
#include "simoptions.h"
#include "zarionversion.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Without a port name the simulator makes a pseudo-terminal of its own, otherwise it opens the
// named device. The reason for a failure is logged here, so the caller needs only the bool.
bool openLine(const SimOptions &options, SerialEndpoint &line)
{
    QString error;
    const bool opened = options.port.isEmpty() ? line.openPseudoTerminal(&error)
                                               : line.openDevice(options.port, &error);
    if (!opened)
        SimLog::line(QStringLiteral("cannot open the line: %1").arg(error));
    return opened;
}

// The index goes along so that each plant listens on a port of its own.
bool openNetwork(const SimOptions &options, int index, NetworkEndpoint &network)
{
    QString error;
    const bool listening = network.listen(options.listen, index, &error);
    if (!listening)
        SimLog::line(QStringLiteral("cannot listen: %1").arg(error));
    return listening;
}

// The index-th plant's line: a TCP port of its own, or the one serial line; null when it cannot be opened.
std::unique_ptr<LineEndpoint> openEndpoint(const SimOptions &options, int index)
{
    // A listen address takes precedence: the port option is not looked at when both are given.
    if (!options.listen.isEmpty()) {
        auto network = std::make_unique<NetworkEndpoint>();
        // Ownership passes on only after success; a network endpoint that failed is destroyed on
        // return.
        return openNetwork(options, index, *network) ? std::move(network) : nullptr;
    }
    auto serial = std::make_unique<SerialEndpoint>();
    return openLine(options, *serial) ? std::move(serial) : nullptr;
}

// The first lines of standard output say what the program opens; once they are out the
// simulator serves. One plant: its path alone. Many: "path serial" for each, in order.
void printPorts(const SimOptions &options, const std::vector<std::unique_ptr<PlantStation>> &stations)
{
    for (const auto &station : stations) {
        const QByteArray path = station->line().programSidePath().toLocal8Bit();
        // The format follows plantsAsked, not the number of stations, so a single station can also
        // be printed with its serial number.
        if (options.plantsAsked)
            std::printf("%s %u\n", path.constData(), static_cast<unsigned>(station->serialNumber()));
        else
            std::printf("%s\n", path.constData());
    }
    // Standard output is buffered in full when it is a pipe, and a program waiting there for the
    // path would not see it without the flush.
    std::fflush(stdout);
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
        // A fault command that cannot be read ends the program with code 2 before any line is
        // opened.
        if (!faults.apply(fault, &error)) {
            SimLog::line(QStringLiteral("--fault: %1").arg(error));
            return 2;
        }
    }

    SimClock clock(options.speed);
    if (!ServeLoop::installSignalHandlers())
        return ServeLoop::Failed;
    // The stations are held by pointer so that they stay in place while the vector grows; the
    // references and server pointers taken below depend on that.
    std::vector<std::unique_ptr<PlantStation>> stations;
    for (int index = 0; index < options.plants; ++index) {
        std::unique_ptr<LineEndpoint> line = openEndpoint(options, index);
        // One line that cannot be opened ends the whole start, even if earlier plants already have
        // theirs.
        if (!line)
            return ServeLoop::Failed;
        stations.push_back(std::make_unique<PlantStation>(options, index, clock, faults, std::move(line)));
    }
    // front() needs at least one station, so options.plants must be 1 or more here.
    PlantStation &first = *stations.front();
    // The control input speaks to the first plant.
    ConsoleCommands console(first.plant(), clock, faults, first.peer(), first.throttle());

    PortPublisher publisher;
    // The cast gives null for a network endpoint, so only a pseudo-terminal made by the simulator
    // itself is published.
    auto *serial = dynamic_cast<SerialEndpoint *>(&first.line());
    if (serial && serial->ownsPseudoTerminal() && options.publish) {
        QString error;
        // A failure here is only logged, since the line can still be opened by its own path.
        if (!publisher.publish(first.line().programSidePath(), &error))
            SimLog::line(QStringLiteral("not published: %1").arg(error));
    }
    // Printed after publishing, so that whoever reads the first line finds the link already dealt
    // with.
    printPorts(options, stations);
    SimLog::line(QStringLiteral("serving on %1%2, %3 blocks, %4 tests archived, speed %5, faults: %6")
                     .arg(options.plants > 1 ? QStringLiteral("%1 lines from %2").arg(options.plants).arg(first.line().programSidePath())
                                             : first.line().programSidePath(),
                          publisher.linkPath().isEmpty() ? QString() : QStringLiteral(" (") + publisher.linkPath() + QLatin1Char(')'))
                     .arg(options.plant.blocks).arg(first.plant().archive().size()).arg(options.speed)
                     .arg(faults.describe()));

    // These pointers own nothing; the stations are declared earlier and so outlive the loop.
    std::vector<LineServer *> lines;
    for (const auto &station : stations)
        lines.push_back(&station->server());
    ServeLoop loop(lines, console);
    const int code = loop.run();
    // Done once the loop has ended, whatever code it returned.
    publisher.withdraw();
    return code;
}
