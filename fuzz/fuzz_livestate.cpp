// Arbitrary bytes as a live state document: the reader must accept or refuse
// them without crashing, and an accepted document must give a usable state.

#include "documents/livestatereader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const LiveState state = readLiveState(bytes);
    if (state.ok && !state.dateTime.isValid())
        std::abort(); // every accepted document carries a controller time
    if (!state.ok && state.error.message.isEmpty())
        std::abort(); // a refusal always names the parser's reason
    return 0;
}
