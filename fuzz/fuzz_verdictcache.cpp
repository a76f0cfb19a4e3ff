// Arbitrary bytes as the battery verdict kept beside a kept archive. A file that is
// read is a whole entry that writes back to the same entry; anything else is refused.

#include "history/healthverdictcache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define ZARION_QT_JSON_LEAKS_IGNORED
#endif
#endif

namespace {

// Qt 5.15's JSON parser loses the object a repeated key replaces ("a":{…},"a":1); its
// leak, not the reader's, would otherwise end every run that met such an input.
bool decodeIgnoringQtsLeak(const QByteArray &bytes, HealthVerdictCache::Entry *entry)
{
#ifdef ZARION_QT_JSON_LEAKS_IGNORED
    __lsan::ScopedDisabler ignored;
#endif
    return HealthVerdictCache::decode(bytes, entry);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    HealthVerdictCache::Entry entry;
    if (!decodeIgnoringQtsLeak(bytes, &entry))
        return 0;
    if (entry.archiveSize < 0 || entry.archiveModifiedMs < 0)
        std::abort();
    HealthVerdictCache::Entry again;
    if (!decodeIgnoringQtsLeak(HealthVerdictCache::encode(entry), &again) || again.archiveSize != entry.archiveSize
        || again.archiveModifiedMs != entry.archiveModifiedMs || again.tested != entry.tested
        || (entry.tested && again.verdict != entry.verdict) || again.ratedCapacityAh != entry.ratedCapacityAh
        || again.blockVdownMv != entry.blockVdownMv)
        std::abort();
    return 0;
}
