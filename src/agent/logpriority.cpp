/*
 * Marks lines for standard error with a journal priority: write() asks prefix(), which relies on
 * one remembered check of the stream.
 */
#include "agent/logpriority.h"

#include <QList>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool streamIsJournal()
{
    // Unset, the variable gives an empty array, which splits into one part, not two: no journal.
    const QList<QByteArray> ids = QByteArray(std::getenv("JOURNAL_STREAM")).split(':');
    if (ids.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = ids.at(0).toULongLong(&deviceOk);
    const qulonglong inode = ids.at(1).toULongLong(&inodeOk);
    struct stat status = {};
    if (!deviceOk || !inodeOk || ::fstat(STDERR_FILENO, &status) != 0)
        return false;
    // The variable may be inherited after standard error was redirected, so both numbers must
    // match the open descriptor.
    return static_cast<qulonglong>(status.st_dev) == device && static_cast<qulonglong>(status.st_ino) == inode;
}

}  // namespace

bool LogPriority::stderrIsJournal()
{
    // A redirection after the first call goes unnoticed.
    static const bool journal = streamIsJournal();
    return journal;
}

QByteArray LogPriority::prefix(Level level)
{
    if (!stderrIsJournal())
        return QByteArray();
    return '<' + QByteArray::number(static_cast<int>(level)) + '>';
}

void LogPriority::write(Level level, const QByteArray &line)
{
    const QByteArray text = prefix(level) + line + '\n';
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
}
