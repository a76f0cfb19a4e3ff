/*
 * Finds the line and column of a byte offset by scanning from the document's start, and words such
 * an error for the operator.
 */
#include "documents/documenterror.h"

QString parseErrorText(const QString &leadingSentence, const DocumentError &error)
{
    return leadingSentence + QStringLiteral("\nТип ошибки = ") + error.message
           + QStringLiteral("\nстрока ошибки = ") + QString::number(error.line)
           + QStringLiteral("\nстолбец ошибки = ") + QString::number(error.column);
}

DocumentError documentErrorAt(const QByteArray &document, std::ptrdiff_t offset, const QString &message)
{
    DocumentError error;
    error.message = message;
    const int end = int(qBound<std::ptrdiff_t>(0, offset, document.size()));
    const char *bytes = document.constData();
    int lineStart = 0;
    error.line = 1;
    for (int i = 0; i < end; ++i) {
        if (bytes[i] == '\n') {
            ++error.line;
            lineStart = i + 1;
        }
    }
    // Columns count characters: UTF-8 continuation bytes do not start one.
    error.column = 1;
    // For "a\nяb" and offset 4 the line starts at byte 2; "я" fills bytes 2 and 3 but counts once,
    // so "b" is in column 2.
    for (int i = lineStart; i < end; ++i) {
        if ((uchar(bytes[i]) & 0xC0) != 0x80)
            ++error.column;
    }
    return error;
}
