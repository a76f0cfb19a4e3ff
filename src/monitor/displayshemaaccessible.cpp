/*
 * Presents the painted diagram to assistive tools as one pane with a flat list of children. Qt
 * calls the factory for a widget, the factory creates the pane's interface, and that creates a
 * part for a child when it is first asked for. A part stores little more than its index: those
 * below readingCount() are readings, the rest push areas. Texts, states and positions are fetched
 * from the widget at each query, so they follow the live state without being updated here.
 */
#include "monitor/displayshemaaccessible.h"

#include "monitor/displayshema.h"

namespace {

// One reading or push area of the diagram; it has no widget of its own.
class ShemaPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The widget is held by QPointer, so a part can tell when it is gone. The owner is a plain
    // pointer, which holds because the owner's destructor deletes its parts.
    ShemaPartAccessible(DisplayShemaAccessible *owner, int position)
        : diagram(owner), widget(owner->shema()), index(position)
    {
    }

    bool isValid() const override { return !widget.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return diagram->window(); }
    QAccessibleInterface *parent() const override { return diagram; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

    QAccessible::Role role() const override
    {
        return isPushArea() ? QAccessible::Button : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        if (isPushArea())
            return t == QAccessible::Name ? DisplayShema::pushAreaCaption(pushArea()) : QString();
        // Fetched anew for each query. A current of "12 А" gives the name "Ток", the value "12 А"
        // and the description "Ток: 12 А".
        const ShemaReading reading = widget->readings().value(index);
        switch (t) {
        case QAccessible::Name: return reading.caption;
        case QAccessible::Value: return reading.text;
        case QAccessible::Description: return reading.caption + QStringLiteral(": ") + reading.text;
        default: return QString();
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        const DisplayShema *shown = widget.data();
        if (!shown || !shown->isVisible())
            s.invisible = true;
        // Clicks are ignored until the first live state; the buttons say so.
        if (shown && isPushArea() && shown->isDisconnected())
            s.disabled = true;
        return s;
    }

    // Gives screen coordinates, from the scale for the present size, so it is right even before
    // the first paint. An area at (100, 50) sized 80 x 20 under scale 1.5 lies at (150, 75) sized
    // 120 x 30 in the widget, then is moved to the widget's place on the screen.
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRectF design = isPushArea() ? widget->pushAreaInDesign(pushArea()) : widget->readings().value(index).area;
        const QPointF scale = widget->currentScale();
        const QRect local(qRound(design.x() * scale.x()), qRound(design.y() * scale.y()),
                          qRound(design.width() * scale.x()), qRound(design.height() * scale.y()));
        return QRect(widget->mapToGlobal(local.topLeft()), local.size());
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed before the pointer turns into void *: with two base classes, the
        // action part has an address of its own inside the object.
        if (type == QAccessible::ActionInterface && isPushArea())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        return isPushArea() ? QStringList{pressAction()} : QStringList();
    }

    void doAction(const QString &actionName) override
    {
        // Other action names are ignored, and pressPushArea itself drops the press while
        // disconnected.
        if (isValid() && isPushArea() && actionName == pressAction())
            widget->pressPushArea(pushArea());
    }

    QStringList keyBindingsForAction(const QString &) const override { return QStringList(); }

private:
    bool isPushArea() const { return index >= diagram->readingCount(); }
    DisplayShema::PushArea pushArea() const
    {
        // With eight readings, index 9 gives 1, StartAfterArea. The enum therefore has to start at
        // 0 and keep the order of the children.
        return static_cast<DisplayShema::PushArea>(index - diagram->readingCount());
    }

    DisplayShemaAccessible *diagram;
    QPointer<DisplayShema> widget;
    int index;
};

QAccessibleInterface *shemaFactory(const QString &className, QObject *object)
{
    // The name is compared before the cast, as Qt offers objects of other classes here too; a null
    // result leaves them to other factories.
    if (className == QLatin1String("DisplayShema") && object && object->isWidgetType())
        return new DisplayShemaAccessible(static_cast<DisplayShema *>(object));
    return nullptr;
}

} // namespace

DisplayShemaAccessible::DisplayShemaAccessible(DisplayShema *shema)
    : QAccessibleWidget(shema, QAccessible::Pane, QStringLiteral("Мнемосхема"))
{
}

DisplayShemaAccessible::~DisplayShemaAccessible()
{
    // The parts have no QObject whose end would remove them from Qt's registry, so they are
    // deleted here by id.
    for (const QAccessible::Id id : qAsConst(children))
        QAccessible::deleteAccessibleInterface(id);
}

DisplayShema *DisplayShemaAccessible::shema() const
{
    return static_cast<DisplayShema *>(widget());
}

int DisplayShemaAccessible::readingCount() const
{
    return shema()->readings().size();
}

QString DisplayShemaAccessible::text(QAccessible::Text t) const
{
    // A name set on the widget takes precedence over the built-in one.
    const QString own = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && own.isEmpty())
        return QStringLiteral("Мнемосхема");
    return own;
}

int DisplayShemaAccessible::childCount() const
{
    return readingCount() + DisplayShema::pushAreaCount;
}

QAccessibleInterface *DisplayShemaAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Each part is created and registered once, so repeated queries for an index return the same
    // interface, which indexOfChild relies on when comparing pointers.
    if (!children.contains(index)) {
        auto *part = new ShemaPartAccessible(const_cast<DisplayShemaAccessible *>(this), index);
        children.insert(index, QAccessible::registerAccessibleInterface(part));
    }
    return QAccessible::accessibleInterface(children.value(index));
}

// Finds just the parts that child() has already created; anything else gives -1.
int DisplayShemaAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    return -1;
}

QAccessibleInterface *DisplayShemaAccessible::childAt(int x, int y) const
{
    // Takes screen coordinates, and the first match in child order wins.
    for (int i = 0; i < childCount(); ++i) {
        QAccessibleInterface *part = child(i);
        if (part->rect().contains(x, y))
            return part;
    }
    return nullptr;
}

void installDisplayShemaAccessibility()
{
    // A static local is initialised once, so the factory is installed a single time however many
    // diagrams are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(shemaFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
