#pragma once

#include <QStringList>

// zarionctl archive: the list of archived tests, one test's CSV and HTML report,
// or the archive document itself.
int runArchiveCommand(const QStringList &arguments);
