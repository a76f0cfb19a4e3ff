#pragma once

#include <QString>

#include <optional>

// A value the controller sent as text, as a number for plotting, scaling or
// range checks: "." is the decimal point whatever the PC's locale, and a text
// that is not a number, or whose number is not finite (inf, nan, beyond the
// range of a double), reads as 0 — the documents' rule for malformed values.
double controllerNumber(const QString &text);

// The same rule for single precision (limits of the settings document): a
// number beyond the range of a float reads as 0 too.
float controllerNumberF(const QString &text);

// A number of the controller's (or one computed from its values) as the nearest
// integer, for a field that keeps integers: none when it is not finite or beyond the
// range of a 32-bit integer, where a plain conversion would be undefined.
std::optional<qint32> controllerInteger(double value);
