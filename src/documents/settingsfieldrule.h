#pragma once

#include "documents/settingsdocument.h"

#include <QRegularExpression>
#include <QString>

// The checks a settings field makes when the operator leaves it, without the widgets:
// the form's validators and the command line's `set` hold the same rules.
class SettingsFieldRule
{
public:
    // What finalNumber found.
    enum FinalResult { FinalInvalid = 0, FinalValid = 1, FinalCompleted = 2 };

    // The resolution exponent the controller sends when it names none.
    static constexpr int noExponent = -999;

    // A numeric field's text against its limits and the resolution the controller asks
    // for (10^exponent): missing decimals are completed with zeros in *text.
    static FinalResult finalNumber(QString &text, float top, float bottom, int exponent);
    // Only points, digits and minus signs, and a text that reads as a number.
    static bool readNumber(const QString &text, float *number);

    // The characters a text field of this character-set code (1 to 5) refuses; an
    // empty pattern (refusing nothing) for any other code.
    static const QRegularExpression &forbiddenCharacters(int code);
    // A text field's text: no refused character, no longer than lenMax when set.
    static bool textAllowed(const QString &text, int code, int lenMax);

    // Which rule a refused value breaks, so that the refusal can name it.
    enum Fault { NoFault, FaultCharacters, FaultRange, FaultStep, FaultLength };
    // The rule a numeric field's text breaks first: characters (not a number), range,
    // then step; NoFault when finalNumber takes it.
    static Fault numberFault(const QString &text, float top, float bottom, int exponent);
    // The rule a text field's text breaks first: length, then characters.
    static Fault textFault(const QString &text, int code, int lenMax);
    // The values a resolution allows, for people: "шаг 0.1", "целое число", "шаг 100";
    // empty when the controller names no resolution.
    static QString stepText(int exponent);
    // The characters a text field of this code takes, for people; empty for any.
    static QString charactersText(int code);
};
