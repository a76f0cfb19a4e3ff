#pragma once

#include <QString>

// Spoils a history file the way a failing disk or another program does, behind the back
// of a reader that has it open.
class HistoryDamage
{
public:
    // Drops the table; false when the file could not be changed.
    static bool dropTable(const QString &path, const char *table);
    // Writes garbage over the table's first page, as a bad sector would.
    static bool spoilTable(const QString &path, const char *table);
};
