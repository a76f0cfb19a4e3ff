#pragma once

#include "documents/documenterror.h"
#include "documents/testarchive.h"
#include "documents/testdata.h"

#include <QByteArray>

#include <memory>

// Reads the controller's archive of battery tests one test at a time, so that
// the test list can let the window breathe between tests of a large archive.
// The document is parsed whole first; each test is then checked to be
// well-formed XML 1.0 as it is read. A broken archive gives the parser's message,
// line and column and no test at all: whoever lists tests waits for atEnd() and
// asks isXml() again. Elements other than the archive's own are skipped at every
// level; integers that are malformed or out of range read as 0; measured values
// stay the controller's texts.
class ArchiveReader
{
public:
    explicit ArchiveReader(const QByteArray &document);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader &operator=(const ArchiveReader &) = delete;

    // False when the document is not well-formed XML, as far as it has been read;
    // error() then says where and why.
    bool isXml() const;
    DocumentError error() const;

    // True once every test has been read, or as soon as the document is found not XML.
    bool atEnd() const;
    // The next test in the controller's order; an empty test when atEnd().
    TestData readNextTest();

private:
    struct Parsed;
    std::unique_ptr<Parsed> parsed;
};

// The whole archive in one call, for tools that need no pause between tests.
TestArchive readTestArchive(const QByteArray &document);
