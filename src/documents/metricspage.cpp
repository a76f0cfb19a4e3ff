/*
 * Parses a metrics page line by line with a small hand-written scanner. The read functions share
 * one cursor, *at: each starts where the one before stopped and leaves it just past what it took,
 * so their order in parseLine is the grammar: name, optional labels, blank, value. One bad line
 * refuses the whole page.
 */
#include "documents/metricspage.h"

#include <QList>

#include <cmath>
#include <limits>

namespace {

bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || c == QLatin1Char('_') || c == QLatin1Char(':');
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// A name from *at on; empty when none starts there.
QString readName(const QString &line, int *at)
{
    const int start = *at;
    // The cursor does not move when no name starts here; the empty result is what tells the
    // callers to refuse the line.
    if (*at >= line.size() || !isNameStart(line.at(*at)))
        return QString();
    while (*at < line.size() && isNameChar(line.at(*at)))
        ++*at;
    return line.mid(start, *at - start);
}

// A quoted label value with the format's three escapes, *at on its opening quote.
bool readQuoted(const QString &line, int *at, QString *value)
{
    if (*at >= line.size() || line.at(*at) != QLatin1Char('"'))
        return false;
    for (++*at; *at < line.size(); ++*at) {
        const QChar c = line.at(*at);
        if (c == QLatin1Char('"')) {
            ++*at;
            return true;
        }
        if (c != QLatin1Char('\\')) {
            value->append(c);
            continue;
        }
        // The character after a backslash is taken together with it, so an escaped quote does not
        // end the value: "a\"b" reads as a"b. An unknown escape, or a line that ends inside the
        // quotes, is refused.
        if (++*at >= line.size())
            return false;
        const QChar escaped = line.at(*at);
        if (escaped == QLatin1Char('n'))
            value->append(QLatin1Char('\n'));
        else if (escaped == QLatin1Char('\\') || escaped == QLatin1Char('"'))
            value->append(escaped);
        else
            return false;
    }
    return false;
}

// {name="value",...} from *at on its opening brace; a trailing comma is allowed.
bool readLabels(const QString &line, int *at, QVector<QPair<QString, QString>> *labels)
{
    ++*at;
    // {} gives no labels. A comma or the closing brace must follow each value, so {a="1" b="2"} is
    // refused, while in {a="1",} the comma is skipped and the loop then stops at the brace.
    while (*at < line.size() && line.at(*at) != QLatin1Char('}')) {
        const QString name = readName(line, at);
        if (name.isEmpty() || *at >= line.size() || line.at(*at) != QLatin1Char('='))
            return false;
        ++*at;
        QString value;
        if (!readQuoted(line, at, &value))
            return false;
        labels->append(qMakePair(name, value));
        if (*at < line.size() && line.at(*at) == QLatin1Char(','))
            ++*at;
        else if (*at >= line.size() || line.at(*at) != QLatin1Char('}'))
            return false;
    }
    if (*at >= line.size())
        return false;
    ++*at;
    return true;
}

bool readValue(const QString &text, double *value)
{
    // Infinities and NaN are valid sample values, so callers must expect numbers that are not
    // finite.
    if (text == QLatin1String("+Inf") || text == QLatin1String("Inf")) {
        *value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == QLatin1String("-Inf")) {
        *value = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == QLatin1String("NaN")) {
        *value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok;
}

} // namespace

QString MetricsPage::Sample::label(const QString &wanted) const
{
    // The first label of that name wins, and a label with an empty value gives the same result as
    // a missing one.
    for (const auto &pair : labels)
        if (pair.first == wanted)
            return pair.second;
    return QString();
}

bool MetricsPage::parseLine(const QString &line, Sample *sample)
{
    int at = 0;
    sample->name = readName(line, &at);
    if (sample->name.isEmpty())
        return false;
    if (at < line.size() && line.at(at) == QLatin1Char('{') && !readLabels(line, &at, &sample->labels))
        return false;
    // A blank must part the value from what precedes it: up{a="1"}5 is refused, and so is a name
    // with nothing after it.
    if (at >= line.size() || (line.at(at) != QLatin1Char(' ') && line.at(at) != QLatin1Char('\t')))
        return false;
    // The value, and a timestamp after it that the check has no use for.
    const QStringList rest = line.mid(at).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "up 1" has one piece here and "up 1 1700000000" two; a third piece makes the line invalid.
    if (rest.isEmpty() || rest.size() > 2)
        return false;
    return readValue(rest.first(), &sample->value);
}

bool MetricsPage::parse(const QByteArray &page, QVector<Sample> *samples, QString *error)
{
    // Samples gather in a local list and are swapped in at the end, so *samples stays as it was
    // when the page is refused.
    QVector<Sample> read;
    const QList<QByteArray> lines = page.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        // Skipped lines still advance i, so the number in the error is the line's place on the
        // whole page, counted from 1.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        Sample sample;
        if (!parseLine(line, &sample)) {
            *error = QStringLiteral("строка %1 не по формату страницы метрик").arg(i + 1);
            return false;
        }
        read.append(sample);
    }
    samples->swap(read);
    return true;
}
