/*
 * Checks a numeric setting in two stages: validate screens the text while it is typed against a
 * loosened lower bound, and checkFinal passes the finished text with the exact limits and
 * resolution to SettingsFieldRule.
 */
#include "settings/minmaxvalidator.h"

#include "documents/settingsfieldrule.h"

MinMaxValidator::MinMaxValidator(QObject *parent, float maximum, float minimum, int resolution)
    : QValidator(parent)
    , top(maximum)
    , lowBound(minimum <= 0 ? minimum : 0.0f)
    , bottom(minimum)
    , exponent(resolution)
{
}

MinMaxValidator::~MinMaxValidator() = default;

QValidator::State MinMaxValidator::validate(QString &input, int &) const
{
    // An empty field has to pass, or the operator could not clear it before typing a new value.
    if (input.isEmpty())
        return Acceptable;
    float number = 0;
    if (!SettingsFieldRule::readNumber(input, &number))
        return Invalid;
    return number < lowBound || number > top ? Invalid : Acceptable;
}

int MinMaxValidator::checkFinal(QString &text) const
{
    return SettingsFieldRule::finalNumber(text, top, bottom, exponent);
}
