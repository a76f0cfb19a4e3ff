#include "history/groupedprocess.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

GroupedProcess::GroupedProcess(QObject *parent) : QProcess(parent)
{
    // The group is named after the program's first process; its number is kept, as the
    // program's children keep the group alive after it has gone.
    connect(this, &QProcess::started, this, [this] { m_group = processId(); });
}

GroupedProcess::~GroupedProcess()
{
    // QProcess's own end still reports the start of a program going, when this object is a QProcess no more.
    disconnect(this, &QProcess::started, this, nullptr);
    endGroup();
}

void GroupedProcess::endGroup()
{
    if (m_group > 0)
        ::kill(-static_cast<pid_t>(m_group), SIGKILL);
}

void GroupedProcess::setupChildProcess()
{
    ::setpgid(0, 0);
}
