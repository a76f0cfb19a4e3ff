#include "ctl/archivereadline.h"

#include <cstdio>

namespace {

void writeErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Back to the line's start, and the rest of an earlier, longer text wiped.
const QString kRedraw = QStringLiteral("\r\x1b[K");

} // namespace

ArchiveReadLine::ArchiveReadLine(bool terminal)
    : m_terminal(terminal)
{
}

void ArchiveReadLine::show(qint64 received, qint64 total)
{
    m_progress.note(received, total);
    if (!m_terminal)
        return;
    writeErr(kRedraw + m_progress.text());
    m_drawn = true;
}

void ArchiveReadLine::finish()
{
    m_progress.end();
    if (!m_drawn)
        return;
    writeErr(kRedraw);
    m_drawn = false;
}
