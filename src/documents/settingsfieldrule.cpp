/*
 * Checks what is typed into a settings field and explains a refusal. A number must first read as a
 * number, then lie within its limits, then fit the step 10^exponent, where missing decimals may be
 * added to the caller's text. A text is held to a length limit and to a pattern of refused
 * characters. The fault functions go through the same tests in the same order to tell which one
 * failed, and the last two put a rule into words.
 */
#include "documents/settingsfieldrule.h"

namespace {

const QChar point = QLatin1Char('.');

// Single precision spans about 10^-38 to 10^38; a resolution beyond it means nothing.
constexpr int maxUsableExponent = 38;

bool isDecimalInteger(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    return integer.match(text).hasMatch();
}

// A negative exponent asks for exactly that many decimals; fewer are completed with zeros.
SettingsFieldRule::FinalResult checkDecimals(QString &text, int exponent)
{
    const int wanted = -exponent;
    const int pointAt = text.indexOf(point);
    if (pointAt < 0) {
        // With exponent -2, "54" becomes "54.00".
        text += point + QString(wanted, QLatin1Char('0'));
        return SettingsFieldRule::FinalCompleted;
    }
    const int decimals = text.size() - pointAt - 1;
    // Surplus decimals are refused, not rounded: with exponent -2, "54.123" fails while "54.7"
    // goes on to become "54.70".
    if (decimals > wanted)
        return SettingsFieldRule::FinalInvalid;
    if (decimals == wanted)
        return SettingsFieldRule::FinalValid;
    text += QString(wanted - decimals, QLatin1Char('0'));
    return SettingsFieldRule::FinalCompleted;
}

// A positive exponent asks for whole numbers in steps of 10 to that power.
SettingsFieldRule::FinalResult checkMultipleOfPowerOfTen(const QString &text, int exponent)
{
    if (!isDecimalInteger(text))
        return SettingsFieldRule::FinalInvalid;
    QString digits = text;
    if (digits.startsWith(QLatin1Char('-')))
        digits.remove(0, 1);
    // Zero is a multiple of every step, but "0" is too short to end in "00", so it needs its own
    // test. With exponent 2, "1500" passes and "150" does not.
    const bool allZero = digits.count(QLatin1Char('0')) == digits.size();
    const bool endsInZeros = digits.endsWith(QString(exponent, QLatin1Char('0')));  // exponent <= 38
    return allZero || endsInZeros ? SettingsFieldRule::FinalValid : SettingsFieldRule::FinalInvalid;
}

} // namespace

bool SettingsFieldRule::readNumber(const QString &text, float *number)
{
    // toFloat alone would also take forms such as "1e5" or "nan", so letters are refused first. A
    // misplaced sign, as in "1-2", gets past this pattern and is left to toFloat.
    static const QRegularExpression foreign(QStringLiteral("[^.0-9-]"));
    if (text.contains(foreign))
        return false;
    bool ok = false;
    *number = text.toFloat(&ok);
    return ok;
}

SettingsFieldRule::FinalResult SettingsFieldRule::finalNumber(QString &text, float top, float bottom, int exponent)
{
    float number = 0;
    if (text.isEmpty() || !readNumber(text, &number))
        return FinalInvalid;
    // Both limits belong to the range.
    if (number < bottom || number > top)
        return FinalInvalid;
    // Without an exponent (or with one no float can resolve) the controller names no
    // resolution: any number in range goes as typed.
    if (exponent < -maxUsableExponent || exponent > maxUsableExponent)
        return FinalValid;
    // The point itself is refused, so "5.0" fails although its value is whole.
    if (exponent == 0)
        return text.contains(point) ? FinalInvalid : FinalValid;
    if (exponent < 0)
        return checkDecimals(text, exponent);
    return checkMultipleOfPowerOfTen(text, exponent);
}

const QRegularExpression &SettingsFieldRule::forbiddenCharacters(int code)
{
    static const QRegularExpression none;
    static const QRegularExpression rules[] = {
        QRegularExpression(QStringLiteral("[^0-9A-Za-z]")),  // 1: Latin letters and digits
        QRegularExpression(),                                 // 2: anything
        QRegularExpression(QStringLiteral("[^ +0-9]")),       // 3: digits, blanks and plus signs
        QRegularExpression(QStringLiteral("[^ 0-9A-Za-z]")),  // 4: Latin letters, digits and blanks
        QRegularExpression(QStringLiteral("[А-Яа-я]")),       // 5: anything but Cyrillic letters
    };
    // Codes count from 1 and the table from 0. Both objects are static, so the returned reference
    // outlives the call.
    return code >= 1 && code <= 5 ? rules[code - 1] : none;
}

bool SettingsFieldRule::textAllowed(const QString &text, int code, int lenMax)
{
    // A lenMax of zero or less sets no limit.
    if (lenMax > 0 && text.size() > lenMax)
        return false;
    const QRegularExpression &forbidden = forbiddenCharacters(code);
    // An empty pattern matches in any text, so without the test for it a code that refuses nothing
    // would refuse everything.
    return text.isEmpty() || forbidden.pattern().isEmpty() || !text.contains(forbidden);
}

SettingsFieldRule::Fault SettingsFieldRule::numberFault(const QString &text, float top, float bottom, int exponent)
{
    float number = 0;
    if (text.isEmpty() || !readNumber(text, &number))
        return FaultCharacters;
    // Tested here as well because finalNumber gives one result for every refusal; once these two
    // tests have passed, its FinalInvalid can only mean the step.
    if (number < bottom || number > top)
        return FaultRange;
    // finalNumber may add zeros to its argument; the copy keeps the caller's text as it was.
    QString completed = text;
    return finalNumber(completed, top, bottom, exponent) == FinalInvalid ? FaultStep : NoFault;
}

SettingsFieldRule::Fault SettingsFieldRule::textFault(const QString &text, int code, int lenMax)
{
    if (lenMax > 0 && text.size() > lenMax)
        return FaultLength;
    // The length has been judged above, so -1 switches that test off and a refusal can only come
    // from the characters.
    return textAllowed(text, code, -1) ? NoFault : FaultCharacters;
}

QString SettingsFieldRule::stepText(int exponent)
{
    if (exponent < -maxUsableExponent || exponent > maxUsableExponent)
        return QString();
    if (exponent == 0)
        return QStringLiteral("целое число");
    // Exponent -2 gives one zero and then the 1, so "0.01".
    if (exponent < 0)
        return QStringLiteral("шаг 0.%1").arg(QString(-exponent - 1, QLatin1Char('0')) + QLatin1Char('1'));
    return QStringLiteral("шаг 1%1").arg(QString(exponent, QLatin1Char('0')));
}

QString SettingsFieldRule::charactersText(int code)
{
    switch (code) {
    case 1: return QStringLiteral("латинские буквы и цифры");
    case 3: return QStringLiteral("цифры, пробелы и знак «+»");
    case 4: return QStringLiteral("латинские буквы, цифры и пробелы");
    case 5: return QStringLiteral("любые знаки, кроме русских букв");
    default: return QString();
    }
}
