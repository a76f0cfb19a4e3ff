// Arbitrary bytes as a kept archive file read back from the history folder (damaged by a
// disk, a crash of another program, a hand). One that is taken must carry a document
// that reads as an archive and must come back the same from its own encoding; a refused
// one carries its reason and no document.

#include "documents/archivereader.h"
#include "history/archivestore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const KeptArchive kept = ArchiveStore::decode(bytes);
    if (!kept.ok) {
        require(!kept.error.isEmpty());
        return 0;
    }
    require(readTestArchive(kept.document).ok);
    const KeptArchive again = ArchiveStore::decode(ArchiveStore::encode(kept));
    require(again.ok && again.document == kept.document && again.serial == kept.serial
            && again.port == kept.port && again.readAt == kept.readAt && again.readMs == kept.readMs);
    return 0;
}
