#include "documents/archivereader.h"

#include "documents/controllerinteger.h"
#include "documents/textpool.h"

#include <pugixml.hpp>

#include <cstring>

namespace {

bool isElement(const pugi::xml_node &node, const char *name)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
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

int countChildElements(const pugi::xml_node &parent, const char *name)
{
    int count = 0;
    for (pugi::xml_node node = firstChildElement(parent, name); node; node = nextSiblingElement(node, name))
        ++count;
    return count;
}

// A missing attribute reads as the empty text, hence as 0 for the integers.
const char *value(const pugi::xml_node &element, const char *name)
{
    return element.attribute(name).value();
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

QString plainText(const pugi::xml_node &element, const char *name)
{
    return QString::fromUtf8(value(element, name));
}

QString pooledText(const pugi::xml_node &element, const char *name, TextPool &pool)
{
    const char *text = value(element, name);
    return pool.text(text, std::strlen(text));
}

void readCommon(const pugi::xml_node &common, TestData &test)
{
    test.begin_datetime = controllerTime(value(common, "begin_datetime"));
    test.duration = controllerUInt(value(common, "duration"));
    test.end_code = controllerUShort(value(common, "end_code"));
    test.summ_capacity = plainText(common, "summ_capacity");
    test.points_count = byteCounter(value(common, "points_count"));
    test.blocks_nb = byteCounter(value(common, "blocks_nb"));
}

UpkbData readUpkb(const pugi::xml_node &upkb, TextPool &pool)
{
    UpkbData reading;
    reading.n = byteCounter(value(upkb, "n"));
    reading.block_voltage = pooledText(upkb, "block_voltage", pool);
    reading.block_temperature = pooledText(upkb, "block_temperature", pool);
    return reading;
}

PointData readPoint(const pugi::xml_node &point, TextPool &pool)
{
    PointData data;
    data.n = byteCounter(value(point, "n"));
    data.datetime = controllerTime(value(point, "datetime"));
    data.test_timer = controllerUInt(value(point, "test_timer"));
    data.summ_capacity = plainText(point, "summ_capacity");
    data.voltage = plainText(point, "voltage");
    data.amperage = plainText(point, "amperage");
    data.temperature = plainText(point, "temperature");
    // Exactly as many readings as the point carries, whatever blocks_nb says.
    data.upkb.reserve(countChildElements(point, "upkb"));
    for (pugi::xml_node upkb = firstChildElement(point, "upkb"); upkb; upkb = nextSiblingElement(upkb, "upkb"))
        data.upkb.append(readUpkb(upkb, pool));
    return data;
}

void readPoints(const pugi::xml_node &points, TextPool &pool, TestData &test)
{
    test.points.reserve(countChildElements(points, "point"));
    for (pugi::xml_node point = firstChildElement(points, "point"); point; point = nextSiblingElement(point, "point"))
        test.points.append(readPoint(point, pool));
}

// The parser gives a byte offset; the operator's report names a line and a
// column of characters, both counted from 1.
DocumentError errorAt(const QByteArray &document, const pugi::xml_parse_result &result)
{
    DocumentError error;
    error.message = QString::fromLatin1(result.description());
    const int end = int(qBound<std::ptrdiff_t>(0, result.offset, document.size()));
    const char *bytes = document.constData();
    int lineStart = 0;
    error.line = 1;
    for (int i = 0; i < end; ++i) {
        if (bytes[i] == '\n') {
            ++error.line;
            lineStart = i + 1;
        }
    }
    error.column = 1;
    for (int i = lineStart; i < end; ++i) {
        if ((uchar(bytes[i]) & 0xC0) != 0x80)
            ++error.column;
    }
    return error;
}

} // namespace

struct ArchiveReader::Parsed
{
    pugi::xml_document dom;
    bool xml = false;
    DocumentError error;
    pugi::xml_node nextTest;
    TextPool pool;
};

ArchiveReader::ArchiveReader(const QByteArray &document)
    : parsed(std::make_unique<Parsed>())
{
    // The controller sends UTF-8 whatever its XML declaration says.
    const pugi::xml_parse_result result = parsed->dom.load_buffer(
        document.constData(), std::size_t(document.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        parsed->error = errorAt(document, result);
        return;
    }
    parsed->xml = true;
    // Only a `tests` below the document element is the archive.
    const pugi::xml_node archive = firstChildElement(parsed->dom.document_element(), "tests");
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
    readCommon(firstChildElement(node, "common"), test);
    readPoints(firstChildElement(node, "points"), parsed->pool, test);
    return test;
}

TestArchive readTestArchive(const QByteArray &document)
{
    TestArchive archive;
    ArchiveReader reader(document);
    archive.ok = reader.isXml();
    archive.error = reader.error();
    while (!reader.atEnd())
        archive.tests.append(reader.readNextTest());
    return archive;
}
