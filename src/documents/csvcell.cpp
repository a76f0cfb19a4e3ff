#include "documents/csvcell.h"

#include <QRegularExpression>

namespace {

// A plain decimal number as the controller writes its readings: an optional
// sign, digits with an optional point, an optional exponent.
bool isPlainNumber(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral(R"(\A[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\z)"));
    return number.match(text).hasMatch();
}

// The characters with which a spreadsheet starts a formula (or, for a tab or
// a carriage return, hides the character that does).
bool startsLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.at(0).unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

QString disarmed(const QString &text)
{
    if (startsLikeFormula(text) && !isPlainNumber(text))
        return QLatin1Char('\'') + text;
    return text;
}

bool needsQuotes(const QString &text)
{
    return text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

QString csvCell(const QString &text)
{
    const QString cell = disarmed(text);
    if (!needsQuotes(cell))
        return cell;
    QString quoted = cell;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
