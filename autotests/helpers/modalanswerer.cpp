/*
 * Watches for a modal window with a repeating timer, which goes on firing inside the nested event
 * loop of the window's exec, then stops the timer and hands the window to the stored action. The
 * answer has to be set up before the call that opens the window, since that call blocks.
 */
#include "helpers/modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

ModalAnswerer::ModalAnswerer(QObject *parent)
    : QObject(parent), timer(new QTimer(this))
{
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, &ModalAnswerer::poll);
}

void ModalAnswerer::answerNext(Action action)
{
    pending = std::move(action);
    seen = false;
    timer->start();
}

void ModalAnswerer::pressNext(QMessageBox::StandardButton button)
{
    answerNext([button](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (QAbstractButton *pressed = box->button(button)) {
                pressed->click();
                return;
            }
        }
        // Also reached when the box lacks the button, so that exec still returns.
        modal->close();
    });
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || (passedOver && modal == passedOver))
        return;
    timer->stop();
    seen = true;
    seenTitle = modal->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        seenText = box->text();
        seenIcon = box->icon();
    }
    // Moved out and cleared before the call, so that an action may set up the next answer itself
    // without it being wiped afterwards.
    Action action = std::move(pending);
    pending = nullptr;
    if (action)
        action(modal);
}
