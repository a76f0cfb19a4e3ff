#pragma once

#include <QString>

class QWidget;

// Keeps what the operator sees for a person to look at, only when asked: with
// ZARION_SCREENSHOT_DIR set the widget's picture is saved there under name and
// the path is returned; otherwise nothing is written and the result is empty.
// An unwritable picture makes the result empty too.
QString saveScreenshot(QWidget &widget, const QString &name);
