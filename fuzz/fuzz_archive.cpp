// Arbitrary bytes as the controller's archive of battery tests: the reader must
// accept or refuse them without crashing, read the same tests one at a time as
// in one call, and give every accepted test usable times. It must also refuse
// every document that Qt's strict XML 1.0 reader refuses: the archive is taken
// only when it is well-formed.

#include "documents/archivereader.h"

#include <QString>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The controller's bytes are UTF-8 whatever the declaration says; so they are
// handed over as text, which Qt's reader takes without looking at the encoding.
// Namespaces are no part of XML 1.0's well-formedness: their check stays off.
bool strictReaderRefuses(const QByteArray &bytes)
{
    QXmlStreamReader reader(QString::fromUtf8(bytes));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    // An encoding Qt does not know is no fault here: the bytes are UTF-8 regardless.
    return reader.hasError() && !reader.errorString().startsWith(QLatin1String("Encoding "));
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
    if (archive.ok && strictReaderRefuses(bytes))
        std::abort(); // not well-formed, yet taken
    for (const TestData &test : archive.tests) {
        if (!test.begin_datetime.isValid())
            std::abort();
        for (const PointData &point : test.points) {
            if (!point.datetime.isValid())
                std::abort();
        }
    }
    ArchiveReader reader(bytes);
    QVector<TestData> oneByOne;
    while (!reader.atEnd())
        oneByOne.append(reader.readNextTest());
    if (reader.isXml() != archive.ok)
        std::abort(); // one test at a time comes to the same verdict
    if (!archive.ok)
        return 0;
    if (oneByOne.size() != archive.tests.size())
        std::abort();
    for (int i = 0; i < oneByOne.size(); ++i) {
        if (oneByOne.at(i).points.size() != archive.tests.at(i).points.size())
            std::abort(); // one test at a time reads what one call reads
    }
    return 0;
}
