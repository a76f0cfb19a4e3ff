/*
 * Splits a command line into words in one pass, character by character. The quote now open selects
 * the rules for the next character, while Splitter gathers the current word and the finished ones.
 * An error discards the words found so far.
 */
#include "history/commandwords.h"

namespace {

struct Splitter
{
    QStringList words;
    QString word;
    // Tells an empty quoted word from no word at all: a '' b gives three words, though nothing is
    // added between the quotes, while a run of blanks gives none.
    bool inWord = false;

    void add(QChar c)
    {
        word += c;
        inWord = true;
    }
    void end()
    {
        if (inWord)
            words.append(word);
        word.clear();
        inWord = false;
    }
};

}  // namespace

namespace CommandWords {

QStringList split(const QString &line, QString *error)
{
    Splitter s;
    // Null while outside quotes, otherwise the character that must close them.
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quote == QLatin1Char('\'')) {
            if (c == quote)
                quote = QChar();
            else
                s.add(c);
        } else if (quote == QLatin1Char('"')) {
            if (c == quote)
                quote = QChar();
            else if (c == QLatin1Char('\\') && i + 1 < line.size()
                     && (line.at(i + 1) == QLatin1Char('"') || line.at(i + 1) == QLatin1Char('\\')))
                s.add(line.at(++i));
            else
                s.add(c);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            s.inWord = true;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 == line.size()) {
                *error = QStringLiteral("команда кончается одиночной «\\»");
                return {};
            }
            s.add(line.at(++i));
        } else if (c.isSpace()) {
            s.end();
        } else {
            s.add(c);
        }
    }
    if (!quote.isNull()) {
        *error = QStringLiteral("не закрыта кавычка %1").arg(quote);
        return {};
    }
    s.end();
    return s.words;
}

}  // namespace CommandWords
