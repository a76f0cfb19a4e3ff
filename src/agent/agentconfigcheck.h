#pragma once

#include <QString>

// zarionctl agent --config FILE --check: the configuration read as the agent would read
// it at its start or reload, without polling anything. Prints the controllers it would
// poll on standard output and every fault, with its line, on standard error; 0 when the
// file may be used, 2 when it may not (systemctl reload runs it first, so that a broken
// file never reaches the running agent).
class AgentConfigCheck
{
public:
    static int run(const QString &path);
};
