#pragma once

#include <QtGlobal>

// How many of the controller's documents this process has parsed: a poll's document
// is parsed once for all its readers, and the tests hold the program to that.
class DocumentParses
{
public:
    static void note();
    static qint64 count();
};
