#pragma once

#include <QString>
#include <QStringList>

// Where the history files live: one per controller, named after its serial number,
// in $XDG_DATA_HOME/zarion/history unless a folder is given.
namespace HistoryPaths {

QString defaultFolder();
// The folder given, or the default one when empty.
QString folder(const QString &given);
// The file of a serial number. A serial holding anything but letters, digits, '.',
// '-' and '_' (or starting with '.') is written with those characters as %XX, so a
// controller's answer can never lead the file outside the folder.
QString databasePath(const QString &folder, const QString &serial);
// Where a stop that could not write leaves a controller's records for the next start:
// the folder given, else the service's STATE_DIRECTORY, else $XDG_STATE_HOME/zarion.
QString spillPath(const QString &folder, const QString &serial);
// The serial numbers that have a history file in the folder.
QStringList serials(const QString &folder);

}  // namespace HistoryPaths
