// Arbitrary bytes as a table of minute records brought from another PC: the reader
// must accept or refuse them without crashing; a refusal names a line of the file and
// gives nothing back, and an accepted table written out again reads back to the same
// records, which write out to the same bytes.

#include "history/historycsv.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(int line)
{
    std::fprintf(stderr, "fuzz_history_csv: check at line %d failed\n", line);
    std::abort();
}

#define check(condition) ((condition) ? void() : fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QVector<MinuteRecord> records;
    QString error;
    if (!HistoryCsv::read(bytes, &records, &error)) {
        check(error.startsWith(QStringLiteral("строка ")));
        check(records.isEmpty());
        return 0;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    check(HistoryCsv::write(&buffer, records));
    QVector<MinuteRecord> again;
    check(HistoryCsv::read(buffer.data(), &again, &error));
    check(again == records);
    QBuffer second;
    second.open(QIODevice::WriteOnly);
    check(HistoryCsv::write(&second, again));
    check(second.data() == buffer.data());
    return 0;
}
