#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes that could not be understood (or could not be delivered) to
// fileName in the dump folder (the current working directory unless one is set),
// replacing an earlier dump, so the operator can send them to the maker. Returns
// savedSentence when the file was written, otherwise the common sentence that the
// dump could not be saved.
QString writeDumpFile(const QByteArray &bytes, const QString &fileName, const QString &savedSentence);

// The dump's name for one controller of several in one process (an agent of many):
// "data_error_send.xml" of "north-1" is "data_error_send.north-1.xml"; without a name, as it is.
QString dumpFileNameOf(const QString &fileName, const QString &controller);

// Where the dumps of this process go from now on; an empty folder means the current
// working directory, as in the desktop program. A service sets its state directory.
void setDumpFolder(const QString &folder);

// The sentence of a received document saved for the maker ("...приема сохранены...").
QString receivedDumpSentence(const QString &fileName);

// The sentence of request data saved for the maker ("...отправки сохранены...").
QString sentDumpSentence(const QString &fileName);
