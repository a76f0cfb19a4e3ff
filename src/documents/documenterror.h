#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Where and why a document received from the controller stopped being XML:
// the parser's own message and position, as the operator's report gives them.
struct DocumentError
{
    QString message;
    int line = 0;
    int column = 0;
};

// The error at a byte offset of the document, as a line and a column of characters,
// both counted from 1.
DocumentError documentErrorAt(const QByteArray &document, std::ptrdiff_t offset, const QString &message);

// The operator's report of a document that is not XML: the caller's leading
// sentence, then the parser's message, line and column on lines of their own.
QString parseErrorText(const QString &leadingSentence, const DocumentError &error);
