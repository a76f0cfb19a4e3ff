/*
 * Turns text into finite numbers, the float version going through the double one.
 */
#include "documents/controllernumber.h"

#include <QtNumeric>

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
    // Checked before the cast, which is undefined for a double beyond float's range.
    if (value > double(std::numeric_limits<float>::max()) || value < -double(std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float>(value);
}
