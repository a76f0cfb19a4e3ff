/*
 * Each report runs its own box in a nested event loop, so show() can be entered again while
 * earlier calls still wait inside exec(). The list of open boxes is the state these nested calls
 * share. A new report is first looked up there by title and text, then checked against the limit,
 * and only then given a box. Counted reports rewrite the text of a box already on screen.
 */
#include "shell/messagerouter.h"

#include <QWidget>

namespace {

// Russian plural of a count: 1, 21 ... one; 2-4, 22-24 ... few; the rest many.
QString plural(int n, const char *one, const char *few, const char *many)
{
    // The last two digits are checked because the teens break the rule: 21 takes the first form,
    // but 111 ends in 11 and takes the last.
    const int lastTwo = n % 100;
    const int last = n % 10;
    if (last == 1 && lastTwo != 11)
        return QString::fromUtf8(one);
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return QString::fromUtf8(few);
    return QString::fromUtf8(many);
}

} // namespace

MessageRouter::MessageRouter(QWidget *parent)
    : QObject(parent), window(parent)
{
}

QString MessageRouter::repeatSentence(int repeats)
{
    return QStringLiteral("Повторилось %1 %2 с момента появления сообщения.")
        .arg(repeats)
        .arg(plural(repeats, "раз", "раза", "раз"));
}

QString MessageRouter::unshownSentence(int unshown)
{
    return QStringLiteral("Ещё %1 %2 с другим текстом не показано отдельным окном.")
        .arg(unshown)
        .arg(plural(unshown, "сообщение", "сообщения", "сообщений"));
}

MessageRouter::OpenBox *MessageRouter::findOpen(const QString &title, const QString &text)
{
    for (OpenBox &open : boxes)
        if (open.title == title && open.text == text)
            return &open;
    return nullptr;
}

void MessageRouter::refreshText(const OpenBox &open)
{
    // Rebuilt from the stored original text, so the counting sentences are replaced rather than
    // added again.
    QString text = open.text;
    if (open.repeats > 0)
        text += QStringLiteral("\n\n") + repeatSentence(open.repeats);
    if (open.unshown > 0)
        text += QStringLiteral("\n\n") + unshownSentence(open.unshown);
    if (open.box)
        open.box->setText(text);
}

void MessageRouter::show(const QString &title, const QString &text)
{
    if (OpenBox *same = findOpen(title, text)) {
        ++same->repeats;
        refreshText(*same);
        return;
    }
    if (boxes.size() >= maxOpenBoxes) {
        ++boxes.first().unshown;
        refreshText(boxes.first());
        return;
    }
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("reportBox"));
    // Listed before exec(), because a report arriving while the box is open must find it here.
    boxes.append(OpenBox{box, title, text, 0, 0});
    box->exec();
    // The box is gone from the list once closed, or if it went with the window.
    for (int i = boxes.size() - 1; i >= 0; --i)
        if (boxes.at(i).box.isNull() || boxes.at(i).box == box)
            boxes.removeAt(i);
    delete box.data();
}
