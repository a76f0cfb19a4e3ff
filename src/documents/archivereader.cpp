#include "documents/archivereader.h"

#include "documents/controllerinteger.h"
#include "documents/textpool.h"

#include <pugixml.hpp>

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

QString plainText(const char *text)
{
    return QString::fromUtf8(text);
}

// The attributes of one element, each taken in a single pass over them: a
// name that comes again is a repetition and the first one counts; a missing
// attribute keeps its default, which is what the empty text reads as.
class AttributeSet
{
public:
    explicit AttributeSet(const pugi::xml_node &element)
        : next(element.first_attribute())
    {
    }

    // Calls take(index, value) for each attribute whose name is names[index],
    // first occurrence only.
    template<std::size_t N, typename Take>
    void read(const char *const (&names)[N], Take take)
    {
        quint32 seen = 0;
        for (; next; next = next.next_attribute()) {
            const char *name = next.name();
            for (std::size_t i = 0; i < N; ++i) {
                if (!(seen & (1u << i)) && sameName(name, names[i])) {
                    seen |= 1u << i;
                    take(i, next.value());
                    break;
                }
            }
        }
    }

private:
    pugi::xml_attribute next;
};

void readCommon(const pugi::xml_node &common, const QDateTime &epoch, TestData &test)
{
    static const char *const names[] = {"begin_datetime", "duration", "end_code", "summ_capacity",
                                        "points_count", "blocks_nb"};
    test.begin_datetime = epoch;
    AttributeSet(common).read(names, [&test](std::size_t index, const char *text) {
        switch (index) {
        case 0: test.begin_datetime = controllerTime(text); break;
        case 1: test.duration = controllerUInt(text); break;
        case 2: test.end_code = controllerUShort(text); break;
        case 3: test.summ_capacity = plainText(text); break;
        case 4: test.points_count = byteCounter(text); break;
        default: test.blocks_nb = byteCounter(text); break;
        }
    });
}

UpkbData readUpkb(const pugi::xml_node &upkb, TextPool &pool)
{
    static const char *const names[] = {"n", "block_voltage", "block_temperature"};
    UpkbData reading;
    AttributeSet(upkb).read(names, [&reading, &pool](std::size_t index, const char *text) {
        switch (index) {
        case 0: reading.n = byteCounter(text); break;
        case 1: reading.block_voltage = pool.text(text, std::strlen(text)); break;
        default: reading.block_temperature = pool.text(text, std::strlen(text)); break;
        }
    });
    return reading;
}

// Room for the readings the test announces is made before they are read; a
// point that carries fewer gives the room back, so a false count costs nothing.
template<typename T>
void fitToSize(QVector<T> &list)
{
    if (list.size() < list.capacity())
        list.squeeze();
}

PointData readPoint(const pugi::xml_node &point, quint8 blocks, const QDateTime &epoch, TextPool &pool)
{
    static const char *const names[] = {"n", "datetime", "test_timer", "summ_capacity",
                                        "voltage", "amperage", "temperature"};
    PointData data;
    data.datetime = epoch;
    AttributeSet(point).read(names, [&data, &pool](std::size_t index, const char *text) {
        switch (index) {
        case 0: data.n = byteCounter(text); break;
        case 1: data.datetime = controllerTime(text); break;
        case 2: data.test_timer = controllerUInt(text); break;
        case 3: data.summ_capacity = plainText(text); break;
        case 4: data.voltage = pool.text(text, std::strlen(text)); break;
        case 5: data.amperage = pool.text(text, std::strlen(text)); break;
        default: data.temperature = pool.text(text, std::strlen(text)); break;
        }
    });
    data.upkb.reserve(blocks);
    for (pugi::xml_node upkb = firstChildElement(point, "upkb"); upkb; upkb = nextSiblingElement(upkb, "upkb"))
        data.upkb.append(readUpkb(upkb, pool));
    fitToSize(data.upkb);
    return data;
}

void readPoints(const pugi::xml_node &points, const QDateTime &epoch, TextPool &pool, TestData &test)
{
    test.points.reserve(test.points_count);
    for (pugi::xml_node point = firstChildElement(points, "point"); point; point = nextSiblingElement(point, "point"))
        test.points.append(readPoint(point, test.blocks_nb, epoch, pool));
    fitToSize(test.points);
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
    // What a missing time reads as: second 0 of the controller's count.
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::LocalTime);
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
    readCommon(firstChildElement(node, "common"), parsed->epoch, test);
    readPoints(firstChildElement(node, "points"), parsed->epoch, parsed->pool, test);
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
