#include "agent/agentcommand.h"

#include <QCoreApplication>

// Runs the agent on its own until `zarionctl agent` takes it in.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return runAgentCommand(QStringList{QStringLiteral("zarionctl agent")} + app.arguments().mid(1));
}
