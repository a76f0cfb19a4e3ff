#pragma once

#include <QStringList>

// zarionctl events: the plant's journal kept by the program and the agent.
int runEventsCommand(const QStringList &arguments);
