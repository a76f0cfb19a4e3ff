#include "documents/archivereader.h"

#include "documents/controllerinteger.h"
#include "documents/documentparses.h"
#include "documents/strictxml.h"
#include "documents/textpool.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

namespace {

// Names are compared here rather than through the C library: they are short,
// and the archive has hundreds of thousands of them.
bool sameName(const char *a, const char *b)
{
    for (; *a == *b; ++a, ++b) {
        if (*a == '\0')
            return true;
    }
    return false;
}

bool isElement(const pugi::xml_node &node, const char *name)
{
    return sameName(node.name(), name) && node.type() == pugi::node_element;
}

pugi::xml_node nextSiblingElement(pugi::xml_node node, const char *name)
{
    for (node = node.next_sibling(); node; node = node.next_sibling()) {
        if (isElement(node, name))
            return node;
    }
    return pugi::xml_node();
}

pugi::xml_node firstChildElement(const pugi::xml_node &parent, const char *name)
{
    const pugi::xml_node first = parent.first_child();
    return isElement(first, name) ? first : nextSiblingElement(first, name);
}

// The controller counts seconds since 1970 UTC in 32 bits; the operator sees local time.
QDateTime controllerTime(const char *text)
{
    return QDateTime::fromSecsSinceEpoch(qint64(quint32(controllerLongLong(text))), Qt::LocalTime);
}

// Counters the controller keeps in one byte travel as 16-bit decimals.
quint8 byteCounter(const char *text)
{
    return quint8(controllerUShort(text) & 0xFF);
}

// The attributes of one element, each taken in a single pass over them and
// checked on the way; a missing attribute keeps its default, which is what the
// empty text reads as. Names the caller does not read are checked as a whole
// element once, which also finds them repeated.
class AttributeSet
{
public:
    AttributeSet(const pugi::xml_node &owner, StrictXml &checks)
        : element(owner), strict(checks)
    {
    }

    // Calls take(index, value, length) for each attribute whose name is names[index];
    // false when the element is not well-formed.
    template<std::size_t N, typename Take>
    bool read(const char *const (&names)[N], Take take)
    {
        quint32 seen = 0;
        bool others = false;
        for (pugi::xml_attribute next = element.first_attribute(); next; next = next.next_attribute()) {
            const char *name = next.name();
            std::size_t i = 0;
            while (i < N && !sameName(name, names[i]))
                ++i;
            if (i == N) {
                others = true;
                continue;
            }
            if (seen & (1u << i))
                return strict.failRepeatedAttribute(element);
            seen |= 1u << i;
            std::size_t length = 0;
            const char *value = strict.attributeValue(element, next.value(), &length);
            if (value == nullptr)
                return false;
            take(i, value, length);
        }
        return !others || strict.checkStartTag(element);
    }

private:
    const pugi::xml_node &element;
    StrictXml &strict;
};

// What an element holds that the archive has no use for must still be well-formed.
bool checkChildren(const pugi::xml_node &parent, StrictXml &strict)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (!strict.checkTree(child))
            return false;
    }
    return true;
}

// Everything in an element besides what the reader takes from it must still be
// well-formed.
template<typename Read>
bool readChildren(const pugi::xml_node &parent, const char *name, StrictXml &strict, Read read)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        const bool ok = isElement(child, name) ? read(child) : strict.checkTree(child);
        if (!ok)
            return false;
    }
    return true;
}

bool readCommon(const pugi::xml_node &common, const QDateTime &epoch, StrictXml &strict, TestData &test)
{
    test.begin_datetime = epoch;
    static const char *const names[] = {"begin_datetime", "duration", "end_code", "summ_capacity",
                                        "points_count", "blocks_nb"};
    const bool attributes = AttributeSet(common, strict).read(names, [&test](std::size_t index, const char *text,
                                                                             std::size_t length) {
        switch (index) {
        case 0: test.begin_datetime = controllerTime(text); break;
        case 1: test.duration = controllerUInt(text); break;
        case 2: test.end_code = controllerUShort(text); break;
        case 3: test.summ_capacity = QString::fromUtf8(text, int(length)); break;
        case 4: test.points_count = byteCounter(text); break;
        default: test.blocks_nb = byteCounter(text); break;
        }
    });
    return attributes && checkChildren(common, strict);
}

bool readUpkb(const pugi::xml_node &upkb, StrictXml &strict, TextPool &pool, UpkbData &reading)
{
    static const char *const names[] = {"n", "block_voltage", "block_temperature"};
    const bool attributes = AttributeSet(upkb, strict).read(names, [&reading, &pool](std::size_t index,
                                                                                     const char *text,
                                                                                     std::size_t length) {
        switch (index) {
        case 0: reading.n = byteCounter(text); break;
        case 1: reading.block_voltage = pool.text(text, length); break;
        default: reading.block_temperature = pool.text(text, length); break;
        }
    });
    return attributes && checkChildren(upkb, strict);
}

// Room for the readings the test announces is made before they are read; a
// point that carries fewer gives the room back, so a false count costs nothing.
template<typename T>
void fitToSize(QVector<T> &list)
{
    if (list.size() < list.capacity())
        list.squeeze();
}

bool readPoint(const pugi::xml_node &point, quint8 blocks, const QDateTime &epoch, StrictXml &strict,
               TextPool &pool, PointData &data)
{
    static const char *const names[] = {"n", "datetime", "test_timer", "summ_capacity",
                                        "voltage", "amperage", "temperature"};
    data.datetime = epoch;
    const bool attributes = AttributeSet(point, strict).read(names, [&data, &pool](std::size_t index,
                                                                                   const char *text,
                                                                                   std::size_t length) {
        switch (index) {
        case 0: data.n = byteCounter(text); break;
        case 1: data.datetime = controllerTime(text); break;
        case 2: data.test_timer = controllerUInt(text); break;
        case 3: data.summ_capacity = QString::fromUtf8(text, int(length)); break;
        case 4: data.voltage = pool.text(text, length); break;
        case 5: data.amperage = pool.text(text, length); break;
        default: data.temperature = pool.text(text, length); break;
        }
    });
    if (!attributes)
        return false;
    data.upkb.reserve(blocks);
    const bool ok = readChildren(point, "upkb", strict, [&](const pugi::xml_node &upkb) {
        UpkbData reading;
        if (!readUpkb(upkb, strict, pool, reading))
            return false;
        data.upkb.append(std::move(reading));
        return true;
    });
    fitToSize(data.upkb);
    return ok;
}

bool readPoints(const pugi::xml_node &points, const QDateTime &epoch, StrictXml &strict, TextPool &pool,
                TestData &test)
{
    test.points.reserve(test.points_count);
    const bool ok = strict.checkStartTag(points) && readChildren(points, "point", strict, [&](const pugi::xml_node &point) {
        PointData data;
        if (!readPoint(point, test.blocks_nb, epoch, strict, pool, data))
            return false;
        test.points.append(std::move(data));
        return true;
    });
    fitToSize(test.points);
    return ok;
}

// The parser gives a byte offset; the operator's report names a line and a
// column of characters, both counted from 1.
DocumentError errorAt(const QByteArray &document, const pugi::xml_parse_result &result)
{
    return documentErrorAt(document, result.offset, QString::fromLatin1(result.description()));
}

} // namespace

struct ArchiveReader::Parsed
{
    explicit Parsed(const QByteArray &document) : strict(document) {}

    bool refuse(const DocumentError &why)
    {
        xml = false;
        error = why;
        nextTest = pugi::xml_node();
        return false;
    }
    bool refuseAsStrict() { return refuse(strict.error()); }
    bool checkAroundTests(const pugi::xml_node &root, const pugi::xml_node &archive);
    bool readTest(const pugi::xml_node &node, TestData &test);

    // The parser works in place in this checked copy of the document.
    std::unique_ptr<char[]> text;
    pugi::xml_document dom;
    StrictXml strict;
    bool xml = false;
    DocumentError error;
    pugi::xml_node nextTest;
    TextPool pool;
    // What a missing time reads as: second 0 of the controller's count.
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime);
};

// All but the tests themselves, which are checked as they are read.
bool ArchiveReader::Parsed::checkAroundTests(const pugi::xml_node &root, const pugi::xml_node &archive)
{
    if (!strict.checkStartTag(root))
        return refuseAsStrict();
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        const bool ok = child == archive
                            ? strict.checkStartTag(archive)
                                  && readChildren(archive, "test", strict, [](const pugi::xml_node &) { return true; })
                            : strict.checkTree(child);
        if (!ok)
            return refuseAsStrict();
    }
    return true;
}

bool ArchiveReader::Parsed::readTest(const pugi::xml_node &node, TestData &test)
{
    const pugi::xml_node common = firstChildElement(node, "common");
    const pugi::xml_node points = firstChildElement(node, "points");
    test.begin_datetime = epoch;
    if (!strict.checkStartTag(node))
        return refuseAsStrict();
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        const bool ok = child == common   ? readCommon(common, epoch, strict, test)
                        : child == points ? readPoints(points, epoch, strict, pool, test)
                                          : strict.checkTree(child);
        if (!ok)
            return refuseAsStrict();
    }
    return true;
}

ArchiveReader::ArchiveReader(const QByteArray &document)
    : parsed(std::make_unique<Parsed>(document))
{
    DocumentParses::note();
    const std::size_t size = std::size_t(document.size());
    // Not zeroed first: every byte is written by the copy. The closing zero is the
    // parser's end mark: without it pugixml takes the last byte for one and loses it.
    parsed->text.reset(new char[size + 1]);
    parsed->text[size] = '\0';
    if (!parsed->strict.copyCheckingCharacters(parsed->text.get())) {
        parsed->refuseAsStrict();
        return;
    }
    // The controller sends UTF-8 whatever its XML declaration says.
    const pugi::xml_parse_result result = parsed->dom.load_buffer_inplace(parsed->text.get(), size + 1,
                                                                          StrictXml::parseOptions(), pugi::encoding_utf8);
    if (!result) {
        parsed->refuse(errorAt(document, result));
        return;
    }
    if (!parsed->strict.checkTopLevel(parsed->dom)) {
        parsed->refuseAsStrict();
        return;
    }
    const pugi::xml_node root = parsed->dom.document_element();
    // Only a `tests` below the document element is the archive.
    const pugi::xml_node archive = firstChildElement(root, "tests");
    if (!parsed->checkAroundTests(root, archive))
        return;
    parsed->xml = true;
    parsed->nextTest = firstChildElement(archive, "test");
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::isXml() const
{
    return parsed->xml;
}

DocumentError ArchiveReader::error() const
{
    return parsed->error;
}

bool ArchiveReader::atEnd() const
{
    return !parsed->nextTest;
}

TestData ArchiveReader::readNextTest()
{
    TestData test;
    const pugi::xml_node node = parsed->nextTest;
    if (!node)
        return test;
    parsed->nextTest = nextSiblingElement(node, "test");
    if (!parsed->readTest(node, test))
        return TestData();
    return test;
}

TestArchive readTestArchive(const QByteArray &document)
{
    TestArchive archive;
    ArchiveReader reader(document);
    while (!reader.atEnd())
        archive.tests.append(reader.readNextTest());
    archive.ok = reader.isXml();
    archive.error = reader.error();
    if (!archive.ok)
        archive.tests.clear();
    return archive;
}
