#pragma once

#include <QStringList>

// zarionctl health: the battery's health from the controller's archive or from an
// archive file.
int runHealthCommand(const QStringList &arguments);
