#pragma once

#include <QSize>

class QWidget;

// The size a window opens at: the size it would like, made smaller where the screen it
// opens on is smaller, leaving room for the desktop's panels and the window's frame, so
// that a field laptop of 1280 × 720 shows every window whole.
QSize sizeWithinScreen(const QWidget *window, const QSize &wanted);
