#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTimer;
class QWidget;

// Answers the next modal window that opens (a message box, a dialog's exec) from a
// timer, so that no test ever waits on a box; records what it saw.
class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void(QWidget *modal)>;

    explicit ModalAnswerer(QObject *parent = nullptr);

    // Acts on the next modal window; polls every 20 ms.
    void answerNext(Action action);
    // Presses this button of the next message box.
    void pressNext(QMessageBox::StandardButton button);
    // Leaves this window alone while it is the active modal one (the dialog a test works
    // in) and waits for the next one, opened above it.
    void passOver(QWidget *window) { passedOver = window; }

    bool answered() const { return seen; }
    QString title() const { return seenTitle; }
    QString text() const { return seenText; }
    QMessageBox::Icon icon() const { return seenIcon; }

private:
    void poll();

    QTimer *timer = nullptr;
    Action pending;
    QPointer<QWidget> passedOver;
    bool seen = false;
    QString seenTitle;
    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
};
