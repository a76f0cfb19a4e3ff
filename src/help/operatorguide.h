#pragma once

#include <QString>
#include <QStringList>

// Where the operator's guide lies: the HTML page made from docs/ru/operator.md at build
// time, with its pictures beside it. The same relative place holds in the build tree
// (build/src/zarion-monitor → build/share/...) and when installed (/usr/bin → /usr/share/...),
// so the program finds its guide without a network and without a path built in.
class OperatorGuide
{
public:
    // The folders looked in, first found wins: beside the program's own folder, then the
    // system's data folders (XDG_DATA_DIRS), for a program started from elsewhere.
    static QStringList candidatePaths();
    // The guide's HTML file, or empty when none of the candidates exists.
    static QString htmlPath();
    // The guide's file name under a data folder.
    static QString relativePath();
};
