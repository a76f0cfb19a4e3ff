#pragma once

#include <QString>
#include <QStringList>

// The words of a command given as one line, as a POSIX shell splits them, but never
// handed to a shell: blanks part the words, single quotes keep everything to the next
// one as it is, double quotes keep blanks and take «\"» and «\\», a backslash outside
// quotes keeps the next character.
namespace CommandWords {

// The words; empty with *error set when a quote is never closed or the line ends in a
// lone backslash.
QStringList split(const QString &line, QString *error);

}  // namespace CommandWords
