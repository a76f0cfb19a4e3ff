/*
 * Assembles one simulated plant from the options. Parameters are derived for its index first, then
 * the live plant, settings, peer and line server, each built from members before it, so the member
 * order in the header matters. The constructor body adds the archive and the firmware delay.
 */
#include "plantstation.h"

#include "archiveseeder.h"
#include "simclock.h"
#include "simoptions.h"
#include "stressarchive.h"

PlantStation::PlantStation(const SimOptions &options, int index, SimClock &clock, FaultSet &faults,
                           std::unique_ptr<LineEndpoint> line)
    : m_parameters(parametersOf(options, index)),
      m_plant(liveOf(options, m_parameters)),
      m_settings(m_parameters),
      m_peer(m_plant, clock, m_settings, faults),
      m_throttle(options.lineBytesPerSecond),
      m_line(std::move(line)),
      m_server(*m_line, m_peer, m_throttle)
{
    // Zero already selects the stress archive; only a negative count keeps the seeded tests, the
    // same condition that liveOf checks.
    m_plant.setArchive(options.archiveTests >= 0
                           ? StressArchive::make(m_parameters, options.archiveTests, options.archivePoints,
                                                 options.archiveBlocks, clock.controllerMs())
                           : ArchiveSeeder::seed(m_parameters, options.seedTests, clock.controllerMs(),
                                                 options.seedIntervalDays));
    m_peer.setFirmwareDelayMs(options.firmwareDelayMs);
}

PlantParameters PlantStation::parametersOf(const SimOptions &options, int index)
{
    PlantParameters parameters = options.plant;
    parameters.serialNumber += static_cast<quint32>(index);
    parameters.seed += static_cast<quint32>(index);
    return parameters;
}

// A plant seeded with an archive of tests has aged by them already.
PlantParameters PlantStation::liveOf(const SimOptions &options, const PlantParameters &parameters)
{
    // Only this copy ages. m_parameters keeps the starting health, which the seeding of the
    // archive reads.
    PlantParameters live = parameters;
    if (options.archiveTests < 0)
        live.stateOfHealth = ArchiveSeeder::healthAfter(parameters, options.seedTests);
    return live;
}
