#pragma once

#include <QString>

class SettingsDocument;

// The rules a settings document must meet before it goes to the controller from the
// command line, as the form's fields hold them: each number within the limits its
// signal declares, each text no longer than its signal allows.
namespace SettingsCheck {

// The operator's text naming the first parameter that breaks its limits; empty when
// every parameter keeps them.
QString firstProblem(const SettingsDocument &document);

} // namespace SettingsCheck
