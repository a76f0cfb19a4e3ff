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
    pending = button;
    seen = false;
    timer->start();
}

void BoxAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    timer->stop();
    seen = true;
    seenTitle = box->windowTitle();
    seenText = box->text();
    seenIcon = box->icon();
    seenParent = box->parentWidget();
    if (QAbstractButton *button = box->button(pending))
        button->click();
    else
        box->close();
}
