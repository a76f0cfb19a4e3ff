#pragma once

#include <QString>

// Where and why a document received from the controller stopped being XML:
// the parser's own message and position, as the operator's report gives them.
struct DocumentError
{
    QString message;
    int line = 0;
    int column = 0;
};

// The operator's report of a document that is not XML: the caller's leading
// sentence, then the parser's message, line and column on lines of their own.
QString parseErrorText(const QString &leadingSentence, const DocumentError &error);
