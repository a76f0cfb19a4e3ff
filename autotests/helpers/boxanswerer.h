#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

class QTimer;

// Answers the next message box that opens, also over a dialog that is itself modal
// (which ModalAnswerer would take for the box), from a timer that fires inside the
// box's own event loop; records what the box said.
class BoxAnswerer : public QObject
{
    Q_OBJECT

public:
    explicit BoxAnswerer(QObject *parent = nullptr);

    // Presses this button of the next message box; polls every 20 ms and presses on the
    // poll after the one that first saw the box.
    void pressNext(QMessageBox::StandardButton button = QMessageBox::Ok);

    bool answered() const { return seen; }
    QString title() const { return seenTitle; }
    QString text() const { return seenText; }
    QMessageBox::Icon icon() const { return seenIcon; }
    QWidget *parentWidget() const { return seenParent; }

private:
    void poll();

    QTimer *timer = nullptr;
    QMessageBox::StandardButton pending = QMessageBox::Ok;
    bool seen = false;
    QString seenTitle;
    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QWidget *seenParent = nullptr;
    QMessageBox *sighted = nullptr;
};
