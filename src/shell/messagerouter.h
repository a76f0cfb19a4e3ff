#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Shows the reports sent to the operator as critical message boxes without
// letting them pile up: a controller that keeps failing while nobody is at the
// desk would otherwise open box upon box, each in the event loop of the last,
// until the stack runs out. A report equal to one whose box is open is counted
// in that box; at most maxOpenBoxes boxes are open at once, and a report beyond
// them is counted in the oldest box, the one the operator closes last.
class MessageRouter : public QObject
{
    Q_OBJECT

public:
    // One box per source of reports (the link, the live state, the archive).
    static constexpr int maxOpenBoxes = 3;

    explicit MessageRouter(QWidget *parent);

    // Returns when the box it opened is closed, or at once when the report
    // was counted in a box already open.
    void show(const QString &title, const QString &text);

    int openBoxes() const { return boxes.size(); }

    // The sentences added to a box's text.
    static QString repeatSentence(int repeats);
    static QString unshownSentence(int unshown);

private:
    struct OpenBox {
        QPointer<QMessageBox> box;
        QString title;
        QString text;
        int repeats = 0;
        int unshown = 0;
    };

    OpenBox *findOpen(const QString &title, const QString &text);
    static void refreshText(const OpenBox &open);

    QWidget *window;
    // Boxes in the order they opened; pointers into it are taken only between changes.
    QList<OpenBox> boxes;
};
