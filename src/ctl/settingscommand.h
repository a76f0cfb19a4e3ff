#pragma once

#include <QStringList>

// zarionctl settings get|put|show: the controller's settings document.
int runSettingsCommand(const QStringList &arguments);
