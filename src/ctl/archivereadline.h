#pragma once

#include "link/archivereadprogress.h"

// zarionctl's word on a long archive read: one line on standard error, redrawn in place,
// «Чтение архива: 0,4 из 2,1 МБ, осталось ≈ 29 мин», when that is a terminal; nothing
// otherwise, so that a log or a pipe gets only the result.
class ArchiveReadLine
{
public:
    explicit ArchiveReadLine(bool terminal);

    void show(qint64 received, qint64 total);
    // Clears the line before the result or the next message.
    void finish();

private:
    bool m_terminal;
    bool m_drawn = false;
    ArchiveReadProgress m_progress;
};
