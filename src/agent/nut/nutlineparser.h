#pragma once

#include <QByteArray>
#include <QList>

// A NUT client's requests as they come off the wire: lines cut at the line feed, each
// split into words where blanks separate them, "quoted" words kept whole, a backslash
// taking the character after it as it is. It holds at most one line's worth of bytes, so that a
// client that never ends its line cannot grow the agent's memory.
class NutLineParser
{
public:
    enum class Result { NeedMore, Words, TooLong, BadQuoting, Empty };

    // The longest line taken, line feed included; upsd's clients send far shorter ones.
    static constexpr int kLongestLine = 1024;
    // A request of more words than any command has is refused as a whole.
    static constexpr int kMostWords = 16;

    // Takes the bytes that came; what lies beyond the bound of an unended line is dropped.
    void feed(const QByteArray &bytes);
    // The next complete line, split into *words; NeedMore when no line is complete yet.
    // TooLong once for a line past the bound (its rest is skipped up to its line feed).
    Result next(QList<QByteArray> *words);
    // Bytes held: the unended line, never more than kLongestLine, after the complete
    // lines of the last feed not yet taken (the caller takes them all before feeding more).
    int buffered() const { return m_buffer.size(); }

    // One line's words (without its line feed); false on an unclosed quote, a lone
    // backslash at the end or too many words.
    static bool split(const QByteArray &line, QList<QByteArray> *words);
    // The value as a quoted word of an answer: "…" with " and \ escaped.
    static QByteArray quoted(const QByteArray &value);

private:
    QByteArray m_buffer;
    // An overlong line is being skipped up to its line feed.
    bool m_skipping = false;
    // Where in the buffer an overlong line stood, so that its error keeps its place among the answers.
    QList<int> m_tooLong;
};
