/*
 * Writes each line prefixed and in UTF-8, then flushes so it appears at once.
 */
#include "simlog.h"

#include <cstdio>

namespace SimLog {

void line(const QString &text)
{
    const QByteArray bytes = QStringLiteral("virma-sim: %1\n").arg(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace SimLog
