/*
 * Finds what pugixml tolerates but XML 1.0 forbids, in three separate passes: over the raw bytes,
 * over the top-level nodes and over the element tree. Each pass stops at the first problem, fills
 * in Fault through failAt and returns false. checkBytes also reports whether "&" or a byte above
 * ASCII occurs, which tells a caller whether the reference and name checks of checkTree have
 * anything to find. The tree checks read strings that pugixml has already cut out, so they depend
 * on how the document was parsed.
 */
#include "documents/strictxmlcheck.h"

#include <cstdint>
#include <cstring>

namespace {

// Returns false so that a check can record its fault and fail in one statement. The message
// pointer is stored, not copied; the callers here pass string literals, which outlive every Fault.
bool failAt(StrictXmlCheck::Fault *fault, const char *message, std::ptrdiff_t offset)
{
    fault->message = message;
    fault->offset = offset;
    return false;
}

std::ptrdiff_t offsetOf(const pugi::xml_node &node)
{
    // pugixml answers -1 when it has no offset for a node; the fault then points at the start of
    // the document.
    const std::ptrdiff_t offset = node.offset_debug();
    return offset < 0 ? 0 : offset;
}

// Eight bytes at once that are all printable ASCII need no closer look.
bool plainAsciiWord(const char *bytes)
{
    // Copying avoids reading a 64-bit value from an address that may not be aligned for it.
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    constexpr std::uint64_t spaces = 0x2020202020202020ULL;
    // The first part catches bytes from 0x80 up. In the second, subtracting 0x20 from a smaller
    // byte borrows and sets its high bit: 0x0A gives 0xEA. A borrow can also mark the byte above,
    // but that just sends the word to the slower check. Tabs and line breaks fail here too, while
    // 0x7F passes, as XML allows it.
    return ((word & high) | ((word - spaces) & ~word & high)) == 0;
}

// The length of a well-formed UTF-8 sequence of an allowed character at bytes, 0 if none.
std::size_t utf8CharacterLength(const unsigned char *bytes, std::size_t left)
{
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    std::uint32_t code = 0;
    // 0xC0 and 0xC1 could start only overlong forms of ASCII, and anything above 0xF4 exceeds
    // U+10FFFF, so no branch takes them. That is why a two-byte sequence needs no range check
    // below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end when the document is cut
    // inside a character.
    if (length > left)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[k] & 0xC0u) != 0x80u)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (bytes[k] & 0x3Fu);
    }
    // The lower bounds refuse overlong forms: E0 80 AF decodes to 0x2F, which is below 0x800.
    const bool allowed = length == 2
        || (length == 3 && code >= 0x800 && (code < 0xD800 || code > 0xDFFF) && code != 0xFFFE && code != 0xFFFF)
        || (length == 4 && code >= 0x10000 && code <= 0x10FFFF);
    return allowed ? length : 0;
}

bool allowedCharacterCode(std::uint32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
        || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// A character reference's digits up to ";": decimal, or hexadecimal after "x".
const char *characterReferenceEnd(const char *p)
{
    // XML allows a lower-case "x" alone; "&#X41;" stops at the "X" with no digits and is refused.
    const bool hex = *p == 'x';
    if (hex)
        ++p;
    std::uint32_t code = 0;
    const char *digits = p;
    for (;; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        if (digit < 0)
            break;
        code = code * (hex ? 16 : 10) + std::uint32_t(digit);
        // Checked after every digit, so code cannot overflow however long the digit run is;
        // leading zeros remain acceptable.
        if (code > 0x10FFFF)
            return nullptr;
    }
    // The first condition refuses empty references such as "&#;" and "&#x;", the last one codes
    // such as "&#0;".
    if (p == digits || *p != ';' || !allowedCharacterCode(code))
        return nullptr;
    return p + 1;
}

// The five references XML defines, or a character reference; the text after it, or null.
const char *referenceEnd(const char *p)
{
    if (*p == '#')
        return characterReferenceEnd(p + 1);
    // The names include the semicolon, so "&lt" without one does not match. strncmp stops at the
    // terminator, which keeps a text ending in the middle of a name from being overrun.
    static const char *const names[] = {"lt;", "gt;", "amp;", "quot;", "apos;"};
    for (const char *name : names) {
        const std::size_t length = std::strlen(name);
        if (std::strncmp(p, name, length) == 0)
            return p + length;
    }
    return nullptr;
}

bool checkReferences(const char *text)
{
    // The search resumes behind each reference, so "&amp;lt;" counts as one reference followed by
    // plain text.
    for (const char *p = std::strchr(text, '&'); p; p = std::strchr(p, '&')) {
        p = referenceEnd(p + 1);
        if (!p)
            return false;
    }
    return true;
}

bool isAsciiName(const char *name)
{
    for (; *name; ++name) {
        if (static_cast<unsigned char>(*name) >= 0x80)
            return false;
    }
    return true;
}

bool sameText(const char *a, const char *b)
{
    for (; *a == *b; ++a, ++b) {
        if (*a == '\0')
            return true;
    }
    return false;
}

// Faults are reported at the element's offset, whichever attribute caused them. Values must still
// hold their references unresolved if they had any: a resolved "&lt;" would look like a bare "<"
// and be refused.
bool checkAttributes(const pugi::xml_node &element, bool rawReferences, bool checkNames, StrictXmlCheck::Fault *fault)
{
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        const char *name = attribute.name();
        if (checkNames && !isAsciiName(name))
            return failAt(fault, "Name outside ASCII", offsetOf(element));
        // Comparing with the earlier attributes alone covers every pair once and needs no memory,
        // at a cost that grows with the square of their number.
        for (pugi::xml_attribute earlier = element.first_attribute(); earlier != attribute;
             earlier = earlier.next_attribute()) {
            if (sameText(earlier.name(), name))
                return failAt(fault, "Duplicate attribute", offsetOf(element));
        }
        const char *value = attribute.value();
        for (const char *p = value; *p; ++p) {
            if (*p == '<')
                return failAt(fault, "Character '<' in attribute value", offsetOf(element));
        }
        if (rawReferences && !checkReferences(value))
            return failAt(fault, "Undefined entity or invalid character reference", offsetOf(element));
    }
    return true;
}

bool isXmlTarget(const char *name)
{
    // The tests run left to right and stop at the first mismatch, so a shorter name is not read
    // past its terminator. "xml-stylesheet" passes because the fourth character has to be the end.
    return (name[0] == 'x' || name[0] == 'X') && (name[1] == 'm' || name[1] == 'M') && (name[2] == 'l' || name[2] == 'L')
        && name[3] == '\0';
}

bool checkComment(const char *text)
{
    const std::size_t length = std::strlen(text);
    // A last "-" would run into the closing "-->" and form "--" there; the length test keeps an
    // empty comment from indexing before its start.
    return std::strstr(text, "--") == nullptr && (length == 0 || text[length - 1] != '-');
}

bool checkNode(const pugi::xml_node &node, bool rawReferences, bool checkNames, StrictXmlCheck::Fault *fault)
{
    switch (node.type()) {
    case pugi::node_element:
        if (checkNames && !isAsciiName(node.name()))
            return failAt(fault, "Name outside ASCII", offsetOf(node));
        return checkAttributes(node, rawReferences, checkNames, fault);
    case pugi::node_pcdata:
        // CDATA sections are nodes of another type and go to the default case, so this applies to
        // ordinary text.
        if (std::strstr(node.value(), "]]>"))
            return failAt(fault, "Sequence ']]>' in text", offsetOf(node));
        if (rawReferences && !checkReferences(node.value()))
            return failAt(fault, "Undefined entity or invalid character reference", offsetOf(node));
        return true;
    case pugi::node_comment:
        return checkComment(node.value()) || failAt(fault, "Sequence '--' in comment", offsetOf(node));
    case pugi::node_pi:
        if (isXmlTarget(node.name()) || (checkNames && !isAsciiName(node.name())))
            return failAt(fault, "Invalid processing instruction target", offsetOf(node));
        return true;
    // An XML declaration met in the walk is refused wherever it stands, so checkTree has to be
    // started at the document element and not at a document that opens with one.
    case pugi::node_declaration:
        return failAt(fault, "Misplaced XML declaration", offsetOf(node));
    case pugi::node_doctype:
        return failAt(fault, "Document type declaration not accepted", offsetOf(node));
    default:
        return true;
    }
}

// version="1.x", then encoding with a well-formed name, then standalone yes or no, in that order.
bool checkDeclaration(const pugi::xml_node &declaration)
{
    // Without attributes this is a null handle whose name is empty, so the version test refuses
    // it.
    pugi::xml_attribute attribute = declaration.first_attribute();
    if (!sameText(attribute.name(), "version"))
        return false;
    const char *version = attribute.value();
    // "1.0" and "1.10" pass; "1." and "2.0" do not.
    if (version[0] != '1' || version[1] != '.' || version[2] == '\0')
        return false;
    for (const char *p = version + 2; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    attribute = attribute.next_attribute();
    // Just the form of the name is judged, not which encoding it names; checkBytes demands UTF-8
    // independently of it. An empty name fails at the first letter.
    if (attribute && sameText(attribute.name(), "encoding")) {
        const char *encoding = attribute.value();
        const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        if (!letter(encoding[0]))
            return false;
        for (const char *p = encoding + 1; *p; ++p) {
            if (!letter(*p) && !(*p >= '0' && *p <= '9') && *p != '.' && *p != '_' && *p != '-')
                return false;
        }
        attribute = attribute.next_attribute();
    }
    if (attribute && sameText(attribute.name(), "standalone")) {
        if (!sameText(attribute.value(), "yes") && !sameText(attribute.value(), "no"))
            return false;
        attribute = attribute.next_attribute();
    }
    // An unknown, repeated or out-of-order attribute was not stepped over above and is still here,
    // which refuses the declaration.
    return !attribute;
}

// The declaration may only open the document, with nothing but a byte-order mark before it.
bool declarationOpensTheDocument(const char *data, std::size_t size)
{
    std::size_t start = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        start = 3;
    // start is 3 only when size is at least 3, so the subtraction cannot wrap. The raw bytes are
    // needed because a first node does not show blanks the parser skipped before it.
    return size - start >= 6 && std::memcmp(data + start, "<?xml", 5) == 0
        && (data[start + 5] == ' ' || data[start + 5] == '\t' || data[start + 5] == '\n' || data[start + 5] == '\r');
}

} // namespace

bool StrictXmlCheck::checkBytes(const char *data, std::size_t size, Fault *fault, bool *hasReference, bool *hasNonAscii)
{
    *hasReference = std::memchr(data, '&', size) != nullptr;
    *hasNonAscii = false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    std::size_t i = 0;
    while (i < size) {
        // The size test keeps the eight-byte read inside the buffer; the last bytes go one by one.
        if (size - i >= 8 && plainAsciiWord(data + i)) {
            i += 8;
            continue;
        }
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            const std::size_t length = utf8CharacterLength(bytes + i, size - i);
            if (length == 0)
                return failAt(fault, "Invalid UTF-8 sequence", std::ptrdiff_t(i));
            *hasNonAscii = true;
            i += length;
            continue;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return failAt(fault, c == 0 ? "Null character in document" : "Control character in document",
                          std::ptrdiff_t(i));
        ++i;
    }
    return true;
}

bool StrictXmlCheck::checkDocumentLevel(const pugi::xml_document &document, const char *data, std::size_t size,
                                        Fault *fault)
{
    // The end of the document is given as the place, since there is no node to point at.
    if (!document.document_element())
        return failAt(fault, "No document element found", std::ptrdiff_t(size));
    bool seenElement = false;
    bool first = true;
    // first is cleared in the loop step, so a comment ahead of the declaration already makes it
    // misplaced.
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling(), first = false) {
        switch (node.type()) {
        case pugi::node_element:
            if (seenElement)
                return failAt(fault, "More than one document element", offsetOf(node));
            seenElement = true;
            break;
        case pugi::node_declaration:
            if (!first || !declarationOpensTheDocument(data, size) || !checkDeclaration(node))
                return failAt(fault, "Misplaced or malformed XML declaration", offsetOf(node));
            break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
            return failAt(fault, "Text outside the document element", offsetOf(node));
        case pugi::node_doctype:
            return failAt(fault, "Document type declaration not accepted", offsetOf(node));
        default:
            break;
        }
    }
    return true;
}

// Walks in document order with a loop instead of recursion, so deep nesting costs no stack. For a
// holding b and d, with c inside b, the order is a, b, c, d. An empty top passes.
bool StrictXmlCheck::checkTree(const pugi::xml_node &top, bool rawReferences, bool checkNames, Fault *fault)
{
    pugi::xml_node node = top;
    while (node) {
        if (!checkNode(node, rawReferences, checkNames, fault))
            return false;
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling. Comparing with top first keeps
        // the walk from leaving the subtree for the siblings of top.
        while (node != top && !node.next_sibling())
            node = node.parent();
        if (node == top)
            break;
        node = node.next_sibling();
    }
    return true;
}
