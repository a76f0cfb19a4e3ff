/*
 * Builds the windows that the guide pictures, gathers the words from their widgets and returns
 * them by window name, as a map or as one text. describe() makes the main window first and finds
 * several dialogs among its children, then makes the others itself and passes each to words().
 * Digits are masked and the lines sorted without repeats, so the result follows neither the
 * figures on show nor the order in which widgets are found. The main window's controllers thread
 * is shut down after the last window has been read.
 */
#include "helpers/picturedwindows.h"

#include "helpers/testdatabuilder.h"

#include "archive/widgetfortest.h"
#include "healthview/windowbatteryhealth.h"
#include "help/guidewindow.h"
#include "historyview/windoweventjournal.h"
#include "historyview/windowhistoryplot.h"
#include "link/controllersthread.h"
#include "settings/dialogsettings.h"
#include "shell/dialognetworkaddress.h"
#include "shell/dialogtypecontrol.h"
#include "shell/mainwindow.h"
#include "update/dialogupdatecontrol.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabBar>

#include <memory>

namespace {

QString withoutNumbers(QString text)
{
    // A whole run of digits becomes one "#", so "9 V" and "10 V" both give "# V", and "12.5" gives
    // "#.#".
    return text.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("#"));
}

// One line per menu with its entries joined in menu order, so moving an entry within its menu
// changes the record even though the lines are sorted later.
QStringList menuWords(const QMainWindow &window)
{
    QStringList words;
    for (const QAction *action : window.menuBar()->actions()) {
        if (!action->menu()) {
            // An action on the bar that has no menu gets a line of its own kind.
            words << QStringLiteral("entry: ") + action->text();
            continue;
        }
        QStringList entries;
        for (const QAction *entry : action->menu()->actions())
            if (!entry->isSeparator())
                entries << entry->text();
        words << QStringLiteral("menu %1: %2").arg(action->text(), entries.join(QStringLiteral("; ")));
    }
    return words;
}

// The window's own words, not those of the windows and dialogs it owns.
bool ownWidget(const QWidget &window, const QWidget *widget)
{
    // findChildren() also goes down into dialogs parented to the window; window() gives a widget's
    // nearest top-level ancestor, which tells the two apart.
    return widget->window() == &window;
}

QStringList words(const QWidget &window)
{
    QStringList words{QStringLiteral("title: ") + window.windowTitle()};
    if (const auto *main = qobject_cast<const QMainWindow *>(&window))
        words << menuWords(*main);
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        if (ownWidget(window, button) && !button->text().isEmpty())
            words << QStringLiteral("button: ") + button->text();
    for (const QGroupBox *box : window.findChildren<QGroupBox *>())
        if (ownWidget(window, box) && !box->title().isEmpty())
            words << QStringLiteral("box: ") + box->title();
    for (const QTabBar *tabs : window.findChildren<QTabBar *>())
        if (ownWidget(window, tabs))
            for (int i = 0; i < tabs->count(); ++i)
                words << QStringLiteral("tab: ") + tabs->tabText(i);
    // Masking has to come before sorting and removing repeats: "tab: Group 1" and "tab: Group 2"
    // both become "tab: Group #" and leave one line, however many groups the data has.
    for (QString &word : words)
        word = withoutNumbers(word);
    words.sort();
    words.removeDuplicates();
    return words;
}

} // namespace

QMap<QString, QStringList> PicturedWindows::describe()
{
    QMap<QString, QStringList> windows;
    MainWindow main;
    windows.insert(QStringLiteral("main-window"), words(main));
    // The main window must already have made this dialog as its child, because the pointer found
    // is used unchecked; the three lookups below rely on the same.
    windows.insert(QStringLiteral("connection-dialog"), words(*main.findChild<DialogTypeControl *>()));
    windows.insert(QStringLiteral("settings-dialog"), words(*main.findChild<DialogSettings *>()));
    windows.insert(QStringLiteral("firmware-dialog"), words(*main.findChild<DialogUpdateControl *>()));
    windows.insert(QStringLiteral("battery-health"), words(*main.findChild<WindowBatteryHealth *>()));
    DialogNetworkAddress address;
    windows.insert(QStringLiteral("network-address"), words(address));
    GuideWindow guide;
    windows.insert(QStringLiteral("guide-window"), words(guide));
    // The window is given the address of this data, so the data is declared first and destroyed
    // after it.
    const TestData test = dischargeTest(10, 12);
    WidgetForTest testWindow(&test, nullptr);
    windows.insert(QStringLiteral("test-window"), words(testWindow));
    // Found by object name, so renaming the dialog object breaks the lookup; the same holds for
    // the print dialog.
    windows.insert(QStringLiteral("test-table"), words(*testWindow.findChild<QDialog *>(QStringLiteral("tableViewTest"))));
    windows.insert(QStringLiteral("print-dialog"), words(*testWindow.findChild<QDialog *>(QStringLiteral("printDialogTest"))));
    WindowEventJournal journal;
    windows.insert(QStringLiteral("history-journal"), words(journal));
    WindowHistoryPlot plot;
    windows.insert(QStringLiteral("history-plot"), words(plot));
    main.controllersThread()->shutdown();
    return windows;
}

QString PicturedWindows::describeAsText()
{
    QString text;
    const QMap<QString, QStringList> windows = describe();
    // QMap iterates in key order, so the sections come alphabetically, whatever the order of the
    // inserts in describe().
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        text += QLatin1Char('[') + it.key() + QStringLiteral("]\n");
        for (const QString &word : *it)
            text += word + QLatin1Char('\n');
    }
    return text;
}

QString PicturedWindows::recordName()
{
    return QStringLiteral("pictured-windows.txt");
}
