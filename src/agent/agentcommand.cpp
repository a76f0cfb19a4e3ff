#include "agent/agentcommand.h"

#include "agent/agentoptions.h"
#include "agent/plantagent.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// The only thing safe to do in a signal handler: wake the event loop through a pipe.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool catchStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

int runAgentCommand(const QStringList &commandLine)
{
    const QStringList arguments = commandLine.mid(1);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(agentHelpText().toUtf8().constData(), stdout);
        return 0;
    }
    AgentOptions options;
    QString error;
    if (!parseAgentOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "zarionctl agent: %s\n", error.toUtf8().constData());
        return 2;
    }
    if (!catchStopSignals()) {
        std::fprintf(stderr, "zarionctl agent: сигналы остановки не перехвачены\n");
        return 1;
    }
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);

    PlantAgent agent(options);
    if (!agent.start(&error)) {
        std::fprintf(stderr, "zarionctl agent: %s\n", error.toUtf8().constData());
        return 1;
    }
    QCoreApplication::exec();
    agent.stop();
    std::fprintf(stderr, "zarionctl agent: остановлен\n");
    return 0;
}
