// The status line at the bottom of the main window: the last error is of the polling
// it stands beside (cleared when polling starts, shown with its time), the count of
// failed exchanges begins with the polling, and a long text is cut on the line with
// the whole text as its tool tip instead of widening the window.

#include "helpers/localtimetestmain.h"
#include "helpers/monitoronsimulator.h"
#include "helpers/shortlinktimings.h"
#include "helpers/simulatorprocess.h"
#include "link/controllersthread.h"
#include "shell/dialogtypecontrol.h"
#include "shell/elidedlabel.h"
#include "shell/linkstatusbar.h"
#include "shell/mainwindow.h"

#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

namespace {

QLabel *labelOf(QWidget *window, const char *name)
{
    return window->findChild<QLabel *>(QLatin1String(name));
}

const QRegularExpression kTimedTimeout(QStringLiteral(
    "^Последняя ошибка \\((\\d\\d):(\\d\\d):(\\d\\d)\\): Превышено время ожидания ответа\\.$"));

} // namespace

class TestLinkStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void portCheckThenPolling_errorIsClearedAndCountedFromThePolling()
    {
        MonitorOnSimulator monitor;
        monitor.setLinkTimings(shortLinkTimings());
        QVERIFY2(monitor.start({QStringLiteral("--fault"), QStringLiteral("silence")}), qPrintable(monitor.errorString()));
        MainWindow *window = monitor.window();

        // A check of a silent port from the connection dialog before polling: the dialog
        // is busy until the controller's silence is through.
        auto *dialog = window->findChild<DialogTypeControl *>();
        QVERIFY(dialog);
        dialog->choosePort(simulatorPortInfo(monitor.simulator()));
        QSignalSpy checked(monitor.thread(), &ControllersThread::sigConnectCheak);
        const QTime before = QTime::currentTime();
        dialog->slotSigCheakPortToThread();
        QCOMPARE(labelOf(dialog, "statusLabel")->text(), QStringLiteral("Проверка порта…"));
        QCOMPARE(dialog->cursor().shape(), Qt::BusyCursor);
        QVERIFY(checked.wait(30000));
        QCOMPARE(dialog->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(labelOf(dialog, "statusLabel")->text(), QStringLiteral("Превышено время ожидания ответа."));
        const QLabel *error = labelOf(window, "statusError");
        const QRegularExpressionMatch timed = kTimedTimeout.match(error->text());
        QVERIFY2(timed.hasMatch(), qPrintable(error->text()));
        const QTime at(timed.captured(1).toInt(), timed.captured(2).toInt(), timed.captured(3).toInt());
        QVERIFY2(qAbs(before.secsTo(at)) <= 60, qPrintable(error->text()));
        QVERIFY(!error->isHidden());
        // The check's two failed exchanges were no polling.
        QCOMPARE(labelOf(window, "statusFailures")->text(), QStringLiteral("Ошибок обмена с начала опроса: 0"));

        // The controller answers again and the operator starts polling: the old error goes.
        QVERIFY(monitor.simulator().commandOk(QStringLiteral("fault silence off")));
        monitor.startPolling();
        QVERIFY(error->isHidden());
        QCOMPARE(error->text(), QString());
        QCOMPARE(labelOf(window, "statusFailures")->text(), QStringLiteral("Ошибок обмена с начала опроса: 0"));

        // A failure while polling is counted and shown.
        QVERIFY(monitor.simulator().commandOk(QStringLiteral("fault silence")));
        QTRY_VERIFY_WITH_TIMEOUT(!error->isHidden(), 30000);
        QVERIFY2(kTimedTimeout.match(error->text()).hasMatch(), qPrintable(error->text()));
        QTRY_VERIFY_WITH_TIMEOUT(labelOf(window, "statusFailures")->text() != QStringLiteral("Ошибок обмена с начала опроса: 0"),
                                 30000);
        monitor.thread()->shutdown();
    }

    void longTexts_areCutOnTheLineWithTheWholeTextAsToolTip()
    {
        QMainWindow window;
        auto *bar = new LinkStatusBar(&window);
        window.setStatusBar(bar);
        window.resize(1000, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString name = QStringLiteral("/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_"
                                            "0123456789abcdef0123456789abcdef-if00-port0");
        bar->slotPortMissing(name);
        const QString problem = QStringLiteral("Нет прав на порт %1: открывать его могут только члены группы «dialout», "
                                               "а пользователь «operator» в неё не входит.").arg(name);
        bar->slotPortProblem(problem);
        QApplication::processEvents();

        // The window keeps its width: the line fits the window, not the texts.
        QVERIFY2(window.minimumSizeHint().width() <= 1000, qPrintable(QString::number(window.minimumSizeHint().width())));
        QCOMPARE(window.width(), 1000);
        auto *link = qobject_cast<ElidedLabel *>(labelOf(&window, "statusLink"));
        auto *error = qobject_cast<ElidedLabel *>(labelOf(&window, "statusError"));
        QVERIFY(link && error);
        QVERIFY(link->isElided());
        QVERIFY(link->shownText().endsWith(QChar(0x2026)));
        QCOMPARE(link->text(), QStringLiteral("Порт %1 не найден.").arg(name));
        QCOMPARE(link->effectiveToolTip(), link->text());
        QVERIFY(error->isElided());
        QCOMPARE(error->effectiveToolTip(), problem);
        QVERIFY(error->geometry().right() <= bar->width());

        // Hovering shows the whole text.
        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), link->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(link, &hover);
        QTRY_COMPARE(QToolTip::text(), link->text());

        // A text that fits is shown whole, with no tool tip of its own.
        bar->slotPollingStarted();
        QApplication::processEvents();
        QVERIFY(!link->isElided());
        QCOMPARE(link->shownText(), QStringLiteral("Идёт опрос."));
        QCOMPARE(link->effectiveToolTip(), QString());
    }
};

ZARION_LOCALTIME_TEST_MAIN(TestLinkStatusBar)
#include "tst_linkstatusbar.moc"
