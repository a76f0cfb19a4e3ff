#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>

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
    // Answers as many boxes, one after the other, pressing these buttons in turn.
    void pressInTurn(const QList<QMessageBox::StandardButton> &buttons);
    // The texts of every box answered since the last pressNext or pressInTurn.
    QStringList texts() const { return seenTexts; }

    bool answered() const { return seen; }
    QString title() const { return seenTitle; }
    QString text() const { return seenText; }
    QMessageBox::Icon icon() const { return seenIcon; }
    QWidget *parentWidget() const { return seenParent; }

private:
    void poll();

    QTimer *timer = nullptr;
    QMessageBox::StandardButton pending = QMessageBox::Ok;
    QList<QMessageBox::StandardButton> following;
    QStringList seenTexts;
    bool seen = false;
    QString seenTitle;
    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QWidget *seenParent = nullptr;
    QMessageBox *sighted = nullptr;
};
