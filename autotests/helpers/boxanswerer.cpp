#include "helpers/boxanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

BoxAnswerer::BoxAnswerer(QObject *parent)
    : QObject(parent), timer(new QTimer(this))
{
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, &BoxAnswerer::poll);
}

void BoxAnswerer::pressNext(QMessageBox::StandardButton button)
{
    pressInTurn({button});
}

void BoxAnswerer::pressInTurn(const QList<QMessageBox::StandardButton> &buttons)
{
    following = buttons;
    pending = following.takeFirst();
    seen = false;
    seenTexts.clear();
    timer->start();
}

// A box is pressed on the poll after the one that first saw it: a timer may fire while
// the box is still being shown, before its own event loop runs, and a box closed then
// would leave that loop waiting for ever.
void BoxAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        sighted = nullptr;
        return;
    }
    if (box != sighted) {
        sighted = box;
        return;
    }
    if (following.isEmpty())
        timer->stop();
    sighted = nullptr;
    seen = true;
    seenTitle = box->windowTitle();
    seenText = box->text();
    seenIcon = box->icon();
    seenParent = box->parentWidget();
    seenTexts << seenText;
    const QMessageBox::StandardButton press = pending;
    if (!following.isEmpty())
        pending = following.takeFirst();
    if (QAbstractButton *button = box->button(press))
        button->click();
    else
        box->close();
}
