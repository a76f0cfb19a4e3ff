#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// What the guide's pictures show of each window that the operator reads about: its
// title, its menus with their entries, and the words on its buttons, boxes and tabs,
// numbers left out (they follow the data). scripts/guide_pictures.sh writes it beside
// the pictures when it draws them; tst_guidepictures makes it afresh from the windows
// as they are now, so that a window changed since its picture was drawn is caught.
namespace PicturedWindows {

// The windows made afresh here, in their first state: window name → its words, sorted.
QMap<QString, QStringList> describe();
// The same as text, one "[window]" line and then one line per word.
QString describeAsText();
// Where the record made with the pictures lies, beside them.
QString recordName();

} // namespace PicturedWindows
