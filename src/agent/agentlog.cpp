/*
 * Writes the agent's log lines through LogPriority and thins out those that repeat. line() and
 * limited() take the one mutex and then call write(), which takes no lock itself; limited() also
 * keeps a timer and a count for each kind under that lock. Neither of them calls escaped(), so
 * text from outside has to go through it first.
 */
#include "agent/agentlog.h"

#include "agent/logpriority.h"

#include <QElapsedTimer>
#include <QHash>

#include <mutex>

namespace {

struct Kind
{
    QElapsedTimer lastLine;
    int heldBack = 0;
};

std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, Kind> &kinds()
{
    static QHash<QString, Kind> table;
    return table;
}

void write(const QString &text, LogPriority::Level level)
{
    LogPriority::write(level, "zarionctl agent: " + text.toUtf8());
}

bool showable(uint code)
{
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
        return false;
    const QChar::Category category = QChar::category(code);
    return !QChar::isNonCharacter(code) && category != QChar::Other_Format && category != QChar::Other_Surrogate
           && category != QChar::Other_NotAssigned && category != QChar::Other_PrivateUse
           && category != QChar::Separator_Line && category != QChar::Separator_Paragraph;
}

} // namespace

void AgentLog::line(const QString &text, LogPriority::Level level)
{
    std::lock_guard<std::mutex> lock(logMutex());
    write(text, level);
}

void AgentLog::limited(const QString &kind, const QString &text, LogPriority::Level level)
{
    std::lock_guard<std::mutex> lock(logMutex());
    Kind &entry = kinds()[kind];
    // An invalid timer means the kind has no line yet, so its first passes. At 59999 ms a line is
    // counted and dropped, at 60000 ms it is written. Dropped lines leave the timer alone, or a
    // steady stream would silence its kind for good.
    if (entry.lastLine.isValid() && entry.lastLine.elapsed() < kLimitedPauseMs) {
        ++entry.heldBack;
        return;
    }
    if (entry.heldBack > 0)
        write(QStringLiteral("%1 (таких сообщений за минуту пропущено: %2)").arg(text).arg(entry.heldBack), level);
    else
        write(text, level);
    entry.heldBack = 0;
    entry.lastLine.start();
}

QString AgentLog::escaped(const QString &text)
{
    QString result;
    const QVector<uint> codes = text.toUcs4();
    for (const uint code : codes) {
        // Doubled, so that a backslash already in the text cannot pass for an escape made here.
        if (code == '\\')
            result += QLatin1String("\\\\");
        else if (showable(code))
            result += QString::fromUcs4(&code, 1);
        else
            result += QStringLiteral("\\u") + QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    return result;
}
