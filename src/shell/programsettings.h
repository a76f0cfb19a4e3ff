#pragma once

#include <QSettings>

#include <memory>

// The program's own settings file, ~/.config/zarion/zarion-monitor.ini on Linux: the
// network addresses used before and the rated capacities the operator entered live in
// the same file, so that one file is all there is to back up or to clear.
std::unique_ptr<QSettings> openProgramSettings();
