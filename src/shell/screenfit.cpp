#include "shell/screenfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Of the free area a window takes at most this share, the rest is its frame and title bar.
constexpr double kShareOfFreeArea = 0.9;

} // namespace

QSize sizeWithinScreen(const QWidget *window, const QSize &wanted)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    const QSize room = screen->availableGeometry().size() * kShareOfFreeArea;
    return wanted.boundedTo(room);
}
