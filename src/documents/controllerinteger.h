#pragma once

#include <QtGlobal>

// Integers of the controller's documents as UTF-8 text (an attribute value):
// decimal, with the conversions' own rules for blanks around the digits and a
// leading sign, and 0 when the text is empty, malformed or out of the range of
// the conversion. Plain digits, by far the usual case, are read without
// building a QString.
quint16 controllerUShort(const char *text);
quint32 controllerUInt(const char *text);
qint64 controllerLongLong(const char *text);
