#pragma once

#include <QString>

// Texts of the battery mode and of the test status as the diagram writes them;
// an unknown code gives a null string (nothing is written).
QString batteryModeText(quint8 mode);
QString testStatusText(quint8 status);

// Only a running test lights the status box green.
bool testStatusHighlighted(quint8 status);
