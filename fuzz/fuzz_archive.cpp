// Arbitrary bytes as the controller's archive of battery tests: the reader must
// accept or refuse them without crashing, read the same tests one at a time as
// in one call, and give every accepted test usable times.

#include "documents/archivereader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const TestArchive archive = readTestArchive(bytes);
    if (!archive.ok && (archive.error.message.isEmpty() || archive.error.line < 1 || archive.error.column < 1))
        std::abort(); // a refusal always names the parser's reason and place
    if (!archive.ok && !archive.tests.isEmpty())
        std::abort(); // a broken archive lists nothing
    for (const TestData &test : archive.tests) {
        if (!test.begin_datetime.isValid())
            std::abort();
        for (const PointData &point : test.points) {
            if (!point.datetime.isValid())
                std::abort();
        }
    }
    ArchiveReader reader(bytes);
    int count = 0;
    while (!reader.atEnd()) {
        const TestData test = reader.readNextTest();
        if (count >= archive.tests.size() || test.points.size() != archive.tests.at(count).points.size())
            std::abort(); // one test at a time reads what one call reads
        ++count;
    }
    if (count != archive.tests.size())
        std::abort();
    return 0;
}
