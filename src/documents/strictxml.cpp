#include "documents/strictxml.h"

#include <pugixml.hpp>

#include <QString>
#include <QXmlStreamReader>
#include <QtGlobal>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

// The bytes of one UTF-8 sequence as a code point; 0 bytes when the sequence is not
// UTF-8 (cut short, overlong, a surrogate, beyond U+10FFFF).
int decodeUtf8(const unsigned char *bytes, std::size_t available, char32_t *codePoint)
{
    const unsigned char lead = bytes[0];
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (available < std::size_t(length))
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// The characters XML 1.0 allows in a document.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isNameStartChar(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
           || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D)
           || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
           || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c)
{
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
           || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isDigits(const char *text, bool hex)
{
    if (*text == '\0')
        return false;
    for (; *text; ++text) {
        const char c = *text;
        const bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit)
            return false;
    }
    return true;
}

// The version of XML the controller writes, and the only one Qt's reader takes (the
// later edition of XML 1.0 would also take 1.1 to 1.9 as 1.0).
bool isVersion(const char *text)
{
    return std::strcmp(text, "1.0") == 0;
}

bool isEncodingName(const char *text)
{
    if (!((*text >= 'A' && *text <= 'Z') || (*text >= 'a' && *text <= 'z')))
        return false;
    for (++text; *text; ++text) {
        const char c = *text;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
              || c == '-'))
            return false;
    }
    return true;
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool hasElement(const pugi::xml_node &parent)
{
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element)
            return true;
    }
    return false;
}

bool isAscii(const unsigned char *bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](unsigned char c) { return c < 0x80; });
}

// Beyond its letters and digits, XML 1.0 has had two tables of the characters a name
// may hold; a name outside ASCII must pass both, so it is also put to Qt's reader.
// Such names are rare: the controller's own are all ASCII.
bool qtTakesName(const char *name)
{
    // Decoded as a whole: a byte order mark that begins the name is kept as part of it.
    QXmlStreamReader reader(QString::fromUtf8(QByteArray("<") + name + "/>"));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// Beyond this many attributes an element's names are compared through a hash set, so
// that a hostile element cannot make the check take quadratic time.
constexpr int kAttributesComparedInPairs = 16;

} // namespace

StrictXml::StrictXml(const QByteArray &bytes)
    : document(bytes)
{
}

unsigned int StrictXml::parseOptions()
{
    // References and blanks in attribute values stay as written, to be checked and
    // replaced here, only in the few values that hold them; the fragment mode
    // keeps the text outside the document element, and the rest keeps the markup whose
    // form pugixml does not check.
    return (pugi::parse_default & ~(pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol))
           | pugi::parse_fragment | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi
           | pugi::parse_comments;
}

// Copies from `from` on up to the first byte that is not printable ASCII, a tab or a
// line end, and returns its offset: the few such bytes of a controller's document get
// a closer look. The copy may run a little past that byte.
std::size_t StrictXml::copyPlainAscii(std::size_t from, char *destination) const
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(document.constData());
    const std::size_t size = std::size_t(document.size());
    std::size_t i = from;
#ifdef __SSE2__
    // Sixteen bytes at a time: compared as signed bytes, those below 0x20 and those
    // at or above 0x80 are both less than 0x20.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i), chunk);
        int unusual = _mm_movemask_epi8(_mm_cmplt_epi8(chunk, space));
        if (unusual == 0)
            continue;
        const __m128i blanks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, tab), _mm_cmpeq_epi8(chunk, lineFeed)),
                                            _mm_cmpeq_epi8(chunk, carriageReturn));
        unusual &= ~_mm_movemask_epi8(blanks);
        if (unusual != 0)
            return i + std::size_t(__builtin_ctz(unsigned(unusual)));
    }
#endif
    for (; i < size; ++i) {
        const unsigned char c = bytes[i];
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x80)
            return i;
        destination[i] = char(c);
    }
    return size;
}

bool StrictXml::copyCheckingCharacters(char *destination)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(document.constData());
    const std::size_t size = std::size_t(document.size());
    for (std::size_t i = copyPlainAscii(0, destination); i < size; i = copyPlainAscii(i, destination)) {
        const unsigned char c = bytes[i];
        if (c < 0x80)
            return fail(c == 0 ? "Null character in document" : "Character not allowed in XML", std::ptrdiff_t(i));
        char32_t codePoint = 0;
        const int length = decodeUtf8(bytes + i, size - i, &codePoint);
        if (length == 0)
            return fail("Invalid UTF-8 sequence", std::ptrdiff_t(i));
        if (!isXmlChar(codePoint))
            return fail("Character not allowed in XML", std::ptrdiff_t(i));
        std::memcpy(destination + i, bytes + i, std::size_t(length));
        i += std::size_t(length);
    }
    return true;
}

bool StrictXml::checkTopLevel(const pugi::xml_document &dom)
{
    if (!hasElement(dom))
        return fail("No document element found", document.size());
    const std::ptrdiff_t bom = document.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int elements = 0;
    bool first = true;
    for (pugi::xml_node node = dom.first_child(); node; node = node.next_sibling()) {
        const std::ptrdiff_t offset = node.offset_debug();
        switch (node.type()) {
        case pugi::node_declaration:
            // Its name starts after "<?": nothing may come before it, not even a space.
            if (!first || offset != bom + 2)
                return fail("XML declaration not at start of document", offset);
            if (!checkDeclaration(node))
                return false;
            break;
        case pugi::node_element:
            if (++elements > 1)
                return fail("More than one document element", offset);
            break;
        case pugi::node_comment:
            if (!checkComment(node))
                return false;
            break;
        case pugi::node_pi:
            if (!checkInstruction(node))
                return false;
            break;
        case pugi::node_doctype:
            return fail("Document type declaration not accepted", offset);
        default:
            return fail("Text or markup outside the document element", offset);
        }
        first = false;
    }
    return true;
}

// Depth first without recursion: a document nested a million levels deep must not
// exhaust the stack.
bool StrictXml::checkTree(const pugi::xml_node &top)
{
    pugi::xml_node node = top;
    for (;;) {
        if (!checkNode(node))
            return false;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != top && !node.next_sibling())
            node = node.parent();
        if (node == top)
            return true;
        node = node.next_sibling();
    }
}

bool StrictXml::checkNode(const pugi::xml_node &node)
{
    switch (node.type()) {
    case pugi::node_element: return checkStartTag(node);
    case pugi::node_pcdata: return checkText(node);
    case pugi::node_cdata: return true;
    case pugi::node_comment: return checkComment(node);
    case pugi::node_pi: return checkInstruction(node);
    case pugi::node_doctype: return fail("Document type declaration not accepted", node.offset_debug());
    default: return fail("Markup not allowed inside an element", node.offset_debug());
    }
}

bool StrictXml::checkStartTag(const pugi::xml_node &element)
{
    const std::ptrdiff_t offset = element.offset_debug();
    if (!checkName(element.name(), offset))
        return false;
    int count = 0;
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        std::size_t length = 0;
        if (!checkName(attribute.name(), offset) || !attributeValue(element, attribute.value(), &length))
            return false;
        ++count;
    }
    return checkDistinctNames(element, count);
}

bool StrictXml::checkDistinctNames(const pugi::xml_node &element, int count)
{
    if (count <= kAttributesComparedInPairs) {
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
                if (std::strcmp(a.name(), b.name()) == 0)
                    return failRepeatedAttribute(element);
            }
        }
        return true;
    }
    std::unordered_set<std::string_view> names;
    names.reserve(std::size_t(count));
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (!names.insert(std::string_view(a.name())).second)
            return failRepeatedAttribute(element);
    }
    return true;
}

bool StrictXml::failRepeatedAttribute(const pugi::xml_node &element)
{
    return fail("Attribute repeated in the same element", element.offset_debug());
}

const char *StrictXml::decodedValue(const pugi::xml_node &element, const char *raw, std::size_t *length)
{
    if (!decodeReferences(raw, element.offset_debug(), true))
        return nullptr;
    *length = decoded.size();
    return decoded.c_str();
}

bool StrictXml::checkText(const pugi::xml_node &node)
{
    const char *text = node.value();
    if (std::strpbrk(text, "&]") == nullptr)
        return true;
    return decodeReferences(text, node.offset_debug(), false);
}

bool StrictXml::checkComment(const pugi::xml_node &node)
{
    const char *text = node.value();
    const std::size_t length = std::strlen(text);
    if (std::strstr(text, "--") != nullptr || (length > 0 && text[length - 1] == '-'))
        return fail("Comment holds '--'", node.offset_debug());
    return true;
}

bool StrictXml::checkInstruction(const pugi::xml_node &node)
{
    const char *name = node.name();
    if (!checkName(name, node.offset_debug()))
        return false;
    const bool reserved = std::strlen(name) == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm'
                          && (name[2] | 0x20) == 'l';
    if (reserved)
        return fail("Processing instruction named 'xml'", node.offset_debug());
    // Namespaces in XML leave no room for a colon in an instruction's target.
    if (std::strchr(name, ':') != nullptr)
        return fail("Invalid name", node.offset_debug());
    return true;
}

// version, then encoding, then standalone, the first required, no others.
bool StrictXml::checkDeclaration(const pugi::xml_node &node)
{
    static const char *const order[] = {"version", "encoding", "standalone"};
    const std::ptrdiff_t offset = node.offset_debug();
    if (std::strcmp(node.name(), "xml") != 0 || node.value()[0] != '\0')
        return fail("Malformed XML declaration", offset);
    int next = 0;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        while (next < 3 && std::strcmp(attribute.name(), order[next]) != 0)
            ++next;
        const char *value = attribute.value();
        const bool good = (next == 0 && isVersion(value)) || (next == 1 && isEncodingName(value))
                          || (next == 2 && (std::strcmp(value, "yes") == 0 || std::strcmp(value, "no") == 0));
        if (!good || (next > 0 && node.first_attribute() == attribute))
            return fail("Malformed XML declaration", offset);
        ++next;
    }
    if (!node.first_attribute() || !declarationEndsAsItShould(offset))
        return fail("Malformed XML declaration", offset);
    return true;
}

// The declaration's own text, from just after its name: pseudo-attributes, each a name,
// "=" and a quoted value, then "?>" at once. The parser underneath ends a declaration at
// the next "?>" and lets "/>" or other text before it through; Qt's reader does not.
bool StrictXml::declarationEndsAsItShould(std::ptrdiff_t nameOffset) const
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char *p = document.constData() + nameOffset + 3;
    const char *const end = document.constData() + document.size();
    for (;;) {
        while (p < end && isSpace(*p))
            ++p;
        if (p + 1 < end && p[0] == '?' && p[1] == '>')
            return true;
        const char *name = p;
        while (p < end && !isSpace(*p) && *p != '=' && *p != '?' && *p != '/' && *p != '>')
            ++p;
        if (p == name)
            return false;
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end || *p++ != '=')
            return false;
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        while (p < end && *p != quote)
            ++p;
        if (p++ >= end)
            return false;
    }
}

// A name as namespaces in XML allow it: one name without a colon, or two joined by
// one, each starting as a name does. XML 1.0 alone would let more colons through, but
// no reader that knows namespaces takes those, Qt's included.
bool StrictXml::checkName(const char *name, std::ptrdiff_t offset)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(name);
    const std::size_t size = std::strlen(name);
    bool partStart = true;
    bool colonSeen = false;
    std::size_t i = 0;
    while (i < size) {
        char32_t c = 0;
        const int length = decodeUtf8(bytes + i, size - i, &c);
        if (length == 0)
            return fail("Invalid name", offset);
        if (c == ':') {
            if (partStart || colonSeen)
                return fail("Invalid name", offset);
            colonSeen = partStart = true;
        } else if (partStart ? !isNameStartChar(c) : !isNameChar(c)) {
            return fail("Invalid name", offset);
        } else {
            partStart = false;
        }
        i += std::size_t(length);
    }
    if (partStart)
        return fail("Invalid name", offset);
    // An element name comes again and again: Qt is asked once for each new one.
    if (!isAscii(bytes, size) && lastNameOutsideAscii != name) {
        if (!qtTakesName(name))
            return fail("Invalid name", offset);
        lastNameOutsideAscii = name;
    }
    return true;
}

// Replaces the five entities XML defines and character references; anything else
// after '&' is a reference to an entity this document cannot define. In an attribute
// value, blanks other than the space become spaces, as XML normalizes them; in content,
// the end of a CDATA section may not appear.
bool StrictXml::decodeReferences(const char *raw, std::ptrdiff_t offset, bool inAttribute)
{
    decoded.clear();
    for (const char *p = raw; *p != '\0';) {
        if (*p == '<' && inAttribute)
            return fail("Character '<' in attribute value", offset);
        if (*p == ']' && !inAttribute && p[1] == ']' && p[2] == '>')
            return fail("Sequence ']]>' in content", offset);
        if (inAttribute && (*p == '\t' || *p == '\n' || *p == '\r')) {
            // A line end (CR LF counts as one) or a tab in a value reads as a space.
            p += (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
            decoded += ' ';
            continue;
        }
        if (*p != '&') {
            decoded += *p++;
            continue;
        }
        const char *semicolon = std::strchr(p, ';');
        if (semicolon == nullptr)
            return fail("Reference without ';'", offset);
        const std::string_view reference(p + 1, std::size_t(semicolon - p - 1));
        if (!reference.empty() && reference[0] == '#') {
            const bool hex = reference.size() > 1 && reference[1] == 'x';
            std::string digits(reference.substr(hex ? 2 : 1));
            if (!isDigits(digits.c_str(), hex))
                return fail("Invalid character reference", offset);
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            if (digits.size() > 8)
                return fail("Invalid character reference", offset);
            const char32_t c = char32_t(std::stoul(digits, nullptr, hex ? 16 : 10));
            if (!isXmlChar(c))
                return fail("Invalid character reference", offset);
            appendUtf8(decoded, c);
        } else if (reference == "lt") {
            decoded += '<';
        } else if (reference == "gt") {
            decoded += '>';
        } else if (reference == "amp") {
            decoded += '&';
        } else if (reference == "apos") {
            decoded += '\'';
        } else if (reference == "quot") {
            decoded += '"';
        } else {
            return fail("Reference to an undefined entity", offset);
        }
        p = semicolon + 1;
    }
    return true;
}

bool StrictXml::fail(const char *why, std::ptrdiff_t offset)
{
    if (message.isEmpty()) {
        message = QString::fromLatin1(why);
        failedAt = offset;
    }
    return false;
}

DocumentError StrictXml::error() const
{
    return documentErrorAt(document, failedAt, message);
}
