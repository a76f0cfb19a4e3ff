#pragma once

#include <QStringList>

// zarionctl status: one poll of the controller's live state.
int runStatusCommand(const QStringList &arguments);
