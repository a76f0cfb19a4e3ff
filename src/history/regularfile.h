#pragma once

#include <QString>
#include <QtGlobal>

// The history's files come from outside (a folder anyone may drop a file into, a table
// given on the command line): each is opened only when it is a regular file of bounded
// size, and opened without blocking, so a FIFO or a device named like one is refused
// with a word why instead of hanging the reader.
class RegularFile
{
public:
    // A descriptor open for reading, or -1 with *why in the operator's words.
    static int openForReading(const QString &path, qint64 mostBytes, QString *why);
    // True when the path is such a file (opened and closed again to see it).
    static bool check(const QString &path, qint64 mostBytes, QString *why);
    // The operator's words for a size limit: "2 ГБ", "64 МБ".
    static QString sizeText(qint64 bytes);
};
