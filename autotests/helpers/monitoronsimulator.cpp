/*
 * Brings up the simulator process and then the main window, and drives the window through its
 * named actions, its connection dialog or its communication thread. start() has to succeed before
 * the thread or an action is asked for, since both are reached through the window it makes. A test
 * then gives the simulator's port, by the dialog or directly, and starts polling.
 */
#include "helpers/monitoronsimulator.h"

#include "helpers/modalanswerer.h"
#include "helpers/simulatorprocess.h"

#include "link/controllersthread.h"
#include "link/portinfo.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

MonitorOnSimulator::MonitorOnSimulator()
    : sim(new SimulatorProcess)
{
    qRegisterMetaType<StatusSendCommand>("StatusSendCommand");
}

MonitorOnSimulator::~MonitorOnSimulator()
{
    // There is no window when start() failed or was never called.
    if (mainWindow)
        mainWindow->controllersThread()->shutdown();
    delete mainWindow;
    sim->stop();
    delete sim;
}

bool MonitorOnSimulator::start(const QStringList &simulatorArguments, const QSize &windowSize)
{
    if (!runtime.isValid() || !workDir.isValid()) {
        error = QStringLiteral("the private runtime or working folder could not be made");
        return false;
    }
    if (!sim->start(simulatorArguments)) {
        error = sim->errorString();
        return false;
    }
    mainWindow = new MainWindow(nullptr, linkTimings);
    // The default QSize is invalid and leaves the window as it made itself. The state is reset
    // before the resize because a maximized window would not take the given size.
    if (windowSize.isValid()) {
        mainWindow->setWindowState(Qt::WindowNoState);
        mainWindow->resize(windowSize);
    }
    mainWindow->show();
    return true;
}

QString MonitorOnSimulator::errorString() const
{
    return error;
}

ControllersThread *MonitorOnSimulator::thread() const
{
    return mainWindow->controllersThread();
}

QAction *MonitorOnSimulator::action(const char *name) const
{
    return mainWindow->findChild<QAction *>(QLatin1String(name));
}

QString MonitorOnSimulator::simulatorRow() const
{
    return PortInfo::simulatorDescription() + QStringLiteral(" virma-sim-%1").arg(sim->pid());
}

void MonitorOnSimulator::chooseSimulatorInDialog()
{
    ModalAnswerer answerer;
    const QString row = simulatorRow();
    // Set up before the trigger below, which returns only once the dialog has closed; that is why
    // answered() can be checked straight after it.
    answerer.answerNext([row](QWidget *modal) {
        auto *ports = modal->findChild<QComboBox *>(QStringLiteral("portsBox"));
        const int index = ports->findText(row);
        if (index >= 0 && index != ports->currentIndex()) {
            ports->setCurrentIndex(index);
            // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent
            // by hand.
            emit ports->activated(index);
        }
        modal->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    });
    action("actionSelect")->trigger();
    QVERIFY(answerer.answered());
    QCOMPARE(answerer.title(), QStringLiteral("Выбор параметров соединения"));
}

void MonitorOnSimulator::giveSimulatorPort()
{
    thread()->slotSetSerialPort(simulatorPortInfo(*sim));
}

void MonitorOnSimulator::startPolling()
{
    QSignalSpy started(thread(), &ControllersThread::sigStartCircleTalk);
    // Checked first, so that a failure of the wait below cannot come from a spy that never
    // connected.
    QVERIFY(started.isValid());
    action("actionStartPoll")->trigger();
    QVERIFY(started.wait(5000));
}
