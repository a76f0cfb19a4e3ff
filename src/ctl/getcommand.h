#pragma once

#include <QStringList>

// zarionctl get [NAME] --port ПОРТ: the plant's named variables, or one value.
int runGetCommand(const QStringList &arguments);
