#include "settings/minmaxvalidator.h"

#include <QRegularExpression>

namespace {

const QChar point = QLatin1Char('.');

// Single precision spans about 10^-38 to 10^38; a resolution beyond it means nothing.
constexpr int maxUsableExponent = 38;

bool isDecimalInteger(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    return integer.match(text).hasMatch();
}

} // namespace

MinMaxValidator::MinMaxValidator(QObject *parent, float maximum, float minimum, int resolution)
    : QValidator(parent)
    , top(maximum)
    , lowBound(minimum <= 0 ? minimum : 0.0f)
    , bottom(minimum)
    , exponent(resolution)
{
}

MinMaxValidator::~MinMaxValidator() = default;

// Only points, digits and minus signs, and a text that reads as a number.
bool MinMaxValidator::readNumber(const QString &text, float *number) const
{
    static const QRegularExpression foreign(QStringLiteral("[^.0-9-]"));
    if (text.contains(foreign))
        return false;
    bool ok = false;
    *number = text.toFloat(&ok);
    return ok;
}

QValidator::State MinMaxValidator::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return Acceptable;
    float number = 0;
    if (!readNumber(input, &number))
        return Invalid;
    return number < lowBound || number > top ? Invalid : Acceptable;
}

int MinMaxValidator::checkFinal(QString &text) const
{
    float number = 0;
    if (text.isEmpty() || !readNumber(text, &number))
        return FinalInvalid;
    if (number < bottom || number > top)
        return FinalInvalid;
    // Without an exponent (or with one no float can resolve) the controller names no
    // resolution: any number in range goes as typed.
    if (exponent < -maxUsableExponent || exponent > maxUsableExponent)
        return FinalValid;
    if (exponent == 0)
        return text.contains(point) ? FinalInvalid : FinalValid;
    if (exponent < 0)
        return checkDecimals(text);
    return checkMultipleOfPowerOfTen(text);
}

// A negative exponent asks for exactly that many decimals; fewer are completed with zeros.
int MinMaxValidator::checkDecimals(QString &text) const
{
    const int wanted = -exponent;
    const int pointAt = text.indexOf(point);
    if (pointAt < 0) {
        text += point + QString(wanted, QLatin1Char('0'));
        return FinalCompleted;
    }
    const int decimals = text.size() - pointAt - 1;
    if (decimals > wanted)
        return FinalInvalid;
    if (decimals == wanted)
        return FinalValid;
    text += QString(wanted - decimals, QLatin1Char('0'));
    return FinalCompleted;
}

// A positive exponent asks for whole numbers in steps of 10 to that power.
int MinMaxValidator::checkMultipleOfPowerOfTen(const QString &text) const
{
    if (!isDecimalInteger(text))
        return FinalInvalid;
    QString digits = text;
    if (digits.startsWith(QLatin1Char('-')))
        digits.remove(0, 1);
    const bool allZero = digits.count(QLatin1Char('0')) == digits.size();
    const bool endsInZeros = digits.endsWith(QString(exponent, QLatin1Char('0')));  // exponent <= 38
    return allZero || endsInZeros ? FinalValid : FinalInvalid;
}
