#pragma once

#include <QStringList>

// zarionctl set NAME=VALUE... --port ПОРТ: settings parameters through the form's checks.
int runSetCommand(const QStringList &arguments);
