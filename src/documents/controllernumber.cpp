/*
 * Turns the controller's texts and computed values into numbers that are finite and fit the target
 * type, checking the range before each narrowing cast.
 */
#include "documents/controllernumber.h"

#include <QtNumeric>

#include <cmath>
#include <limits>

double controllerNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && qIsFinite(value) ? value : 0.0;
}

float controllerNumberF(const QString &text)
{
    const double value = controllerNumber(text);
    if (value > double(std::numeric_limits<float>::max()) || value < -double(std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float>(value);
}

std::optional<qint32> controllerInteger(double value)
{
    if (!qIsFinite(value))
        return std::nullopt;
    const double rounded = std::round(value);
    // Checked after rounding: 2147483647.4 still fits, 2147483647.5 does not.
    if (rounded < double(std::numeric_limits<qint32>::min()) || rounded > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(rounded);
}
