// The program's windows on the screen it is given (run by tst_screenfit under Xvfb with
// a screen of the size under test): opens each window as the operator would, with the
// contents that make it largest (a test of 36 blocks and 255 points, long status texts),
// and prints the screen's free area and each window's geometry and least size, one line
// each: "NAME X Y WIDTH HEIGHT MINWIDTH MINHEIGHT", and, with the test window filling
// the screen, how many of its plots are in view, how many have room for their axis
// titles, and whether it scrolls: "plotsInView N READABLE SCROLLS".

#include "archive/widgetfortest.h"
#include "helpers/testdatabuilder.h"
#include "link/controllersthread.h"
#include "shell/linkstatusbar.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextStream>
#include <QScrollBar>
#include <qwt_plot.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void settle(QWidget *window)
{
    window->show();
    (void)QTest::qWaitForWindowExposed(window, 10000);
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

void report(const QString &name, QWidget *window)
{
    settle(window);
    const QRect frame = window->frameGeometry();
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    out() << name << ' ' << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height() << ' '
          << least.width() << ' ' << least.height() << '\n';
    out().flush();
}

QWidget *opened(MainWindow &main, const char *action, const char *className)
{
    main.findChild<QAction *>(QLatin1String(action))->trigger();
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits(className) && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    out().setCodec("UTF-8");
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    out() << "screen " << free.x() << ' ' << free.y() << ' ' << free.width() << ' ' << free.height() << '\n';

    MainWindow main;
    auto *bar = main.findChild<LinkStatusBar *>();
    const QString longPort = QStringLiteral("/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_"
                                            "0123456789abcdef0123456789abcdef-if00-port0");
    bar->slotPortMissing(longPort);
    bar->slotPortProblem(QStringLiteral("Нет прав на порт %1: открывать его могут только члены группы «dialout», "
                                        "а пользователь «operator» в неё не входит.").arg(longPort));
    main.showMaximized();
    report(QStringLiteral("main"), &main);

    const TestData test = dischargeTest(255, 36);
    auto *testWindow = new WidgetForTest(&test, nullptr);
    testWindow->showMaximized();
    report(QStringLiteral("test"), testWindow);
    for (QDialog *dialog : testWindow->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
        report(dialog->objectName(), dialog);
    // Maximized, as the desktop does it: the three plots share the height, all in view.
    testWindow->setGeometry(free);
    settle(testWindow);
    const QWidget *viewport = testWindow->findChild<QScrollArea *>(QStringLiteral("plotsArea"))->viewport();
    auto *area = testWindow->findChild<QScrollArea *>(QStringLiteral("plotsArea"));
    int inView = 0;
    int readable = 0;
    for (const QwtPlot *plot : testWindow->findChildren<QwtPlot *>()) {
        const QRect shown(plot->mapTo(viewport, QPoint(0, 0)), plot->size());
        inView += viewport->rect().contains(shown) ? 1 : 0;
        // The vertical axis title fits the axis on one line.
        const QwtScaleWidget *axis = plot->axisWidget(QwtPlot::yLeft);
        const double title = plot->axisTitle(QwtPlot::yLeft).textSize(axis->font()).width();
        readable += title <= plot->canvas()->height() ? 1 : 0;
    }
    out() << "plotsInView " << inView << ' ' << readable << ' ' << (area->verticalScrollBar()->isVisible() ? 1 : 0)
          << '\n';

    for (QDialog *dialog : main.findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
        report(QString::fromLatin1(dialog->metaObject()->className()), dialog);

    const struct { const char *action; const char *className; } windows[] = {
        {"actionBatteryHealth", "WindowBatteryHealth"},
        {"actionEventJournal", "WindowEventJournal"},
        {"actionHistoryPlot", "WindowHistoryPlot"},
        {"actionOperatorGuide", "GuideWindow"},
    };
    for (const auto &window : windows) {
        QWidget *shown = opened(main, window.action, window.className);
        if (shown)
            report(QString::fromLatin1(window.className), shown);
        else
            out() << "missing " << window.className << '\n';
    }
    out().flush();
    delete testWindow;
    main.controllersThread()->shutdown();
    return 0;
}
