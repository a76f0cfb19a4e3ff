// Arbitrary bytes as the battery verdict kept beside a kept archive. A file that is
// read is a whole entry that writes back to the same entry; anything else is refused.

#include "history/healthverdictcache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    HealthVerdictCache::Entry entry;
    if (!HealthVerdictCache::decode(bytes, &entry))
        return 0;
    if (entry.archiveSize < 0 || entry.archiveModifiedMs < 0)
        std::abort();
    HealthVerdictCache::Entry again;
    if (!HealthVerdictCache::decode(HealthVerdictCache::encode(entry), &again) || again.archiveSize != entry.archiveSize
        || again.archiveModifiedMs != entry.archiveModifiedMs || again.tested != entry.tested
        || (entry.tested && again.verdict != entry.verdict) || again.ratedCapacityAh != entry.ratedCapacityAh
        || again.blockVdownMv != entry.blockVdownMv)
        std::abort();
    return 0;
}
