#pragma once

#include "documents/documenterror.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <string>

namespace pugi {
class xml_attribute;
class xml_document;
class xml_node;
} // namespace pugi

// What pugixml lets through but XML 1.0 does not: the controller's documents are
// refused unless they are well-formed, and pugixml is a fast but lenient parser. The
// checks here cover its gaps: characters and UTF-8, names, repeated attributes, '<' and
// undefined entity references in values, text and markup outside the document element,
// the XML declaration, comments and processing instructions. A document type
// declaration is refused outright: its entities would change what a value reads as.
//
// The document must be parsed with pugixml's options from parseOptions(), so that
// references stay as written and top-level text is kept for inspection. Each check
// returns false on the first fault, and error() then says what and where.
class StrictXml
{
public:
    explicit StrictXml(const QByteArray &document);

    static unsigned int parseOptions();

    // Copies the document into `destination` (as large as the document), checking every
    // character on the way: valid UTF-8, no NUL, only the characters XML allows. The
    // parser then works in that copy, so the check costs hardly more than its copy did.
    bool copyCheckingCharacters(char *destination);
    // Outside the document element: one element, an optional declaration first, then
    // only comments and processing instructions.
    bool checkTopLevel(const pugi::xml_document &dom);
    // A whole element, or any other node, and everything below it.
    bool checkTree(const pugi::xml_node &node);
    // An element's own name and attributes (names, values, none twice), not what it holds.
    bool checkStartTag(const pugi::xml_node &element);

    // The attribute value `raw` of this element with its references replaced and its
    // blanks normalized, and its length; nullptr when the value holds '<' or a reference XML does not define. The
    // text lives until the next call. Inline: an archive has hundreds of thousands of
    // short values, nearly all plain.
    const char *attributeValue(const pugi::xml_node &element, const char *raw, std::size_t *length)
    {
        const char *end = raw;
        while (!kEndsPlainValue[static_cast<unsigned char>(*end)])
            ++end;
        if (*end == '\0') {
            *length = std::size_t(end - raw);
            return raw;
        }
        return decodedValue(element, raw, length);
    }

    // Reports a repeated attribute the caller found by itself.
    bool failRepeatedAttribute(const pugi::xml_node &element);

    bool failed() const { return !message.isEmpty(); }
    DocumentError error() const;

private:
    // The bytes that end the plain stretch of an attribute value: its end, and those
    // that need a closer look (markup, references, blanks that read as spaces).
    static constexpr std::array<bool, 256> kEndsPlainValue = [] {
        std::array<bool, 256> ends{};
        ends['\0'] = ends['<'] = ends['&'] = ends['\t'] = ends['\n'] = ends['\r'] = true;
        return ends;
    }();

    const char *decodedValue(const pugi::xml_node &element, const char *raw, std::size_t *length);
    std::size_t copyPlainAscii(std::size_t from, char *destination) const;
    bool checkNode(const pugi::xml_node &node);
    bool checkDistinctNames(const pugi::xml_node &element, int count);
    bool checkText(const pugi::xml_node &node);
    bool checkComment(const pugi::xml_node &node);
    bool checkInstruction(const pugi::xml_node &node);
    bool checkDeclaration(const pugi::xml_node &node);
    bool checkName(const char *name, std::ptrdiff_t offset);
    bool decodeReferences(const char *raw, std::ptrdiff_t offset, bool inAttribute);
    bool fail(const char *why, std::ptrdiff_t offset);
    bool declarationEndsAsItShould(std::ptrdiff_t nameOffset) const;

    const QByteArray document;
    std::string decoded;
    std::string lastNameOutsideAscii;
    QString message;
    std::ptrdiff_t failedAt = 0;
};
