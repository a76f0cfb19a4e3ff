#include "agent/agentrun.h"

#include "agent/logpriority.h"
#include "agent/servicenotifier.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often the heap's free pages go back to the system.
const int kHeapTrimMs = 60000;

int signalPipe[2] = {-1, -1};

// The only thing safe to do in a signal handler: wake the event loop through a pipe,
// with the signal's number as the byte.
void onStopSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// The signal the pipe brought, 0 when nothing could be read.
int takeSignal()
{
    char byte = 0;
    return ::read(signalPipe[0], &byte, 1) == 1 ? int(byte) : 0;
}

}  // namespace

bool AgentRun::catchSignals(bool reloads)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0
           && (!reloads || ::sigaction(SIGHUP, &action, nullptr) == 0);
}

int AgentRun::serve(ServiceNotifier &service, const QString &status, const std::function<void()> &stop,
                    const std::function<void()> &reload)
{
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, qApp, [&reload] {
        if (takeSignal() == SIGHUP && reload)
            reload();
        else
            QCoreApplication::quit();
    });
    // The first reads of many controllers' archives peak at once and leave the heap's
    // pages free but held; they go back to the system, so the agent's resident memory is
    // what it keeps, not what its start took.
    QTimer heapTrim;
    QObject::connect(&heapTrim, &QTimer::timeout, [] { malloc_trim(0); });
    heapTrim.start(kHeapTrimMs);
    service.ready(status);
    QCoreApplication::exec();
    service.stopping();
    stop();
    LogPriority::write(LogPriority::Info, "zarionctl agent: остановлен");
    return 0;
}
