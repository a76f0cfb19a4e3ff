#pragma once

#include <pugixml.hpp>

#include <cstddef>

// What the lenient parser lets through and XML 1.0 does not: the controller's
// document is refused as a whole when any of it is not well-formed, exactly as
// a document that is cut off.
class StrictXmlCheck
{
public:
    struct Fault
    {
        const char *message = nullptr;
        std::ptrdiff_t offset = 0;   // in the document's bytes
    };

    // The bytes themselves: no NUL, no control character but tab and line
    // breaks, UTF-8 without a wrong or overlong sequence, no surrogate, U+FFFE
    // or U+FFFF. Also tells whether a reference ("&") or a byte above ASCII
    // occurs at all, so that the tree check can skip what cannot be there.
    static bool checkBytes(const char *data, std::size_t size, Fault *fault, bool *hasReference,
                           bool *hasNonAscii);

    // The nodes beside the document element: exactly one element, no text, the
    // XML declaration only at the very start, no document type declaration.
    static bool checkDocumentLevel(const pugi::xml_document &document, const char *data, std::size_t size,
                                   Fault *fault);

    // The tree below node: names, repeated attributes, "<" in attribute values,
    // comments, processing instructions and, where the values were parsed
    // without resolving references, every reference. With checkNames, names
    // must be ASCII (the controller's are).
    static bool checkTree(const pugi::xml_node &node, bool rawReferences, bool checkNames, Fault *fault);
};
