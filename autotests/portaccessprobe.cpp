// The main window on a port given at start, with one link check, run by
// tst_portpermission as another user: prints what the operator is told (the
// status bar's last error, the connection dialog's status, the box) and ends.

#include "helpers/modalanswerer.h"
#include "link/controllersthread.h"
#include "shell/dialogtypecontrol.h"
#include "shell/mainwindow.h"
#include "shell/startoptions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTextStream>

namespace {

constexpr int kAnswerWaitMs = 10000;
// A box, when there is one, comes right after the check.
constexpr int kBoxWaitMs = 2000;

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    if (argc != 2)
        return 2;
    MainWindow window;
    window.show();
    window.applyStartOptions(StartOptions::parse({QStringLiteral("zarion-monitor"), QStringLiteral("--port"),
                                                  QString::fromLocal8Bit(argv[1])}));
    ModalAnswerer box;
    box.pressNext(QMessageBox::Ok);
    QSignalSpy checked(window.controllersThread(), &ControllersThread::sigConnectCheak);
    window.controllersThread()->slotCheakSerialPort();
    if (!checked.wait(kAnswerWaitMs))
        return 3;
    QElapsedTimer waited;
    waited.start();
    while (!box.answered() && waited.elapsed() < kBoxWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << "status: " << oneLine(window.findChild<QLabel *>(QStringLiteral("statusError"))->text()) << '\n';
    out << "dialog: " << oneLine(window.findChild<DialogTypeControl *>()
                                      ->findChild<QLabel *>(QStringLiteral("statusLabel"))->text()) << '\n';
    if (box.answered())
        out << "box: " << box.title() << " | " << oneLine(box.text()) << '\n';
    out.flush();
    window.controllersThread()->shutdown();
    return 0;
}
