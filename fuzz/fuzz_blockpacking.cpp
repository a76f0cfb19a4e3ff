// Arbitrary bytes as the packed blocks of a minute record, as a damaged history file
// may hand them over: every reader of the packing refuses or reads without crashing,
// and the quick voltage reader used for a year of minutes agrees with the full one. The
// same bytes as an hour row's blocks are refused or read, never summed past an integer.

#include "history/blockpacking.h"
#include "history/hoursummary.h"

#include <QVector>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(int line)
{
    std::fprintf(stderr, "fuzz_blockpacking: check at line %d failed\n", line);
    std::abort();
}

#define check(condition) ((condition) ? void() : fail(__LINE__))

const int kMost = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray blob(reinterpret_cast<const char *>(data), int(size));
    QVector<qint32> voltages, temperatures;
    const bool whole = BlockPacking::unpack(blob, &voltages, &temperatures);
    static QVector<qint32> quick(kMost);
    const int count = BlockPacking::voltages(data, int(size), quick.data(), kMost);
    if (whole) {
        check(count == voltages.size());
        for (int b = 0; b < count; ++b) {
            check(quick.at(b) == voltages.at(b));
            qint32 one = 0;
            check(BlockPacking::value(data, int(size), b, 0, &one) && one == voltages.at(b));
        }
    }
    HourSummary hour;
    if (hour.unpackBlocks(blob) && hour.blockCount() > 0) {
        // Written again, the parts read back the same (the bytes may differ: a varint can
        // be spelt longer than the packing spells it).
        const QByteArray again = hour.packBlocks();
        HourSummary reread;
        check(reread.unpackBlocks(again) && reread.packBlocks() == again);
    }
    return 0;
}
