// Arbitrary bytes as the controller's archive of battery tests: the reader must
// accept or refuse them without crashing, read the same tests one at a time as
// in one call, give every accepted test usable times, and refuse every document
// that a strict XML 1.0 parser (Qt's stream reader, reading the bytes as the
// UTF-8 they are taken for) refuses.

#include "documents/archivereader.h"

#include <QTextCodec>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace {

// The controller's archive is UTF-8 whatever its declaration says: bytes that
// are not are no XML for the strict parser either.
bool strictParserAccepts(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        return false;
    QXmlStreamReader xml(text);
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const TestArchive archive = readTestArchive(bytes);
    if (!archive.ok && (archive.error.message.isEmpty() || archive.error.line < 1 || archive.error.column < 1))
        std::abort(); // a refusal always names the parser's reason and place
    if (!archive.ok && !archive.tests.isEmpty())
        std::abort(); // a broken archive lists nothing
    if (archive.ok && !strictParserAccepts(bytes)) {
        std::fprintf(stderr, "fuzz_archive: accepted what a strict parser refuses\n");
        std::abort();
    }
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
