/*
 * Collects raw bytes from the wire in m_buffer and hands them out as requests of separate words.
 * feed() applies the length bound as the bytes arrive, and next() takes one line at a time from
 * the front and passes it to split(). An overlong line leaves no bytes behind, just its position
 * in m_tooLong, which next() turns into one TooLong in its turn. After each feed() the caller
 * repeats next() until it says NeedMore.
 */
#include "agent/nut/nutlineparser.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

void NutLineParser::feed(const QByteArray &bytes)
{
    int from = 0;
    while (from < bytes.size()) {
        const int end = bytes.indexOf('\n', from);
        if (m_skipping) {
            if (end < 0)
                return;
            m_skipping = false;
            from = end + 1;
            continue;
        }
        const int stop = end < 0 ? bytes.size() : end + 1;
        // Complete lines waiting before the one now growing do not count against it.
        const int lineStart = m_buffer.lastIndexOf('\n') + 1;
        // The unended line and its new piece are measured together, line feed included: with 1000
        // bytes held, 24 more still fit and 25 do not.
        if (stop - from <= kLongestLine - (m_buffer.size() - lineStart)) {
            m_buffer.append(bytes.constData() + from, stop - from);
            from = stop;
            continue;
        }
        // The line goes past the bound: what of it came is dropped, the rest skipped.
        m_buffer.truncate(lineStart);
        m_tooLong.append(lineStart);
        m_skipping = end < 0;
        from = stop;
    }
}

NutLineParser::Result NutLineParser::next(QList<QByteArray> *words)
{
    words->clear();
    // Position 0 means that the lines which came before the overlong one have been taken, so its
    // error is due now.
    if (!m_tooLong.isEmpty() && m_tooLong.first() == 0) {
        m_tooLong.removeFirst();
        return Result::TooLong;
    }
    const int end = m_buffer.indexOf('\n');
    if (end < 0)
        return Result::NeedMore;
    const QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    // The positions count from the buffer's start, so they move with it: a mark at 30 behind a
    // 30-byte line becomes 0.
    for (int &at : m_tooLong)
        at -= end + 1;
    if (!split(line, words)) {
        words->clear();
        return Result::BadQuoting;
    }
    return words->isEmpty() ? Result::Empty : Result::Words;
}

// inWord is kept apart from the word's text so that "" counts as an empty word. Quotes inside a
// word join its parts: a"b c"d is the one word ab cd.
bool NutLineParser::split(const QByteArray &line, QList<QByteArray> *words)
{
    words->clear();
    QByteArray word;
    bool inWord = false;
    bool inQuotes = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\\') {
            if (++i >= line.size())
                return false;
            word.append(line.at(i));
            inWord = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            inWord = true;
        } else if (isBlank(c) && !inQuotes) {
            if (inWord)
                words->append(word);
            word.clear();
            inWord = false;
        } else {
            word.append(c);
            inWord = true;
        }
        // Checked while splitting too, so that a line of many short words is given up early.
        if (words->size() > kMostWords)
            return false;
    }
    if (inWord)
        words->append(word);
    return !inQuotes && words->size() <= kMostWords;
}

QByteArray NutLineParser::quoted(const QByteArray &value)
{
    QByteArray text;
    text.reserve(value.size() + 2);
    text.append('"');
    for (const char c : value) {
        if (c == '"' || c == '\\')
            text.append('\\');
        // A line end inside a value would end the answer's line for the client.
        text.append(c == '\n' || c == '\r' ? ' ' : c);
    }
    text.append('"');
    return text;
}
