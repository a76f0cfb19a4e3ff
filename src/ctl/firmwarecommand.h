#pragma once

#include <QStringList>

// zarionctl firmware FILE: uploads a firmware image to the controller.
int runFirmwareCommand(const QStringList &arguments);
