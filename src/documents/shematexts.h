#pragma once

#include <QString>

// Texts of the battery mode and of the test status as the diagram writes them;
// an unknown code gives a null string (nothing is written).
QString batteryModeText(quint8 mode);
QString testStatusText(quint8 status);

// The mains state under the mains symbol, and the contactor's position in words.
QString mainsText(bool mainsFailed);
QString contactorText(bool closed);

// Only a running test lights the status box green.
bool testStatusHighlighted(quint8 status);
