#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class DisplayShema;

// The mimic diagram is painted by hand, so screen readers and UI automation
// would see a nameless box. This interface gives them its texts as named
// static texts and its three push areas as buttons that can be pressed.
class DisplayShemaAccessible : public QAccessibleWidget
{
public:
    explicit DisplayShemaAccessible(DisplayShema *shema);
    ~DisplayShemaAccessible() override;

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    DisplayShema *shema() const;
    // Children in order: the diagram's readings, then the push areas.
    int readingCount() const;

private:
    mutable QHash<int, QAccessible::Id> children;
};

// Installs the factory that gives every DisplayShema the interface above (once).
void installDisplayShemaAccessibility();
