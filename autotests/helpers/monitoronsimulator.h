#pragma once

#include "helpers/privateruntime.h"
#include "helpers/temporaryworkdir.h"
#include "link/linktimings.h"

#include <QSize>
#include <QString>
#include <QStringList>

class ControllersThread;
class MainWindow;
class QAction;
class SimulatorProcess;

// The program's real main window with virma-sim as its controller, for end-to-end
// tests: the window, its communication thread and the simulator, stopped in that order
// at the end so that no request is left going to a vanished line. Each one has its own
// runtime folder (for the published ports) and working folder (for the dump files).
class MonitorOnSimulator
{
public:
    MonitorOnSimulator();
    ~MonitorOnSimulator();
    MonitorOnSimulator(const MonitorOnSimulator &) = delete;
    MonitorOnSimulator &operator=(const MonitorOnSimulator &) = delete;

    // Starts the simulator with these arguments, then makes and shows the main window
    // (in its normal state at this size when one is given, as on an operator's desktop).
    // False, with the reason in errorString(), when the folders could not be made or the
    // simulator does not come up.
    bool start(const QStringList &simulatorArguments = QStringList(), const QSize &windowSize = QSize());
    QString errorString() const;
    // The link's waits of the window made by start(); the controller's own by default.
    void setLinkTimings(const LinkTimings &timings) { linkTimings = timings; }
    // A file in the working folder.
    QString workFilePath(const QString &name) const { return workDir.filePath(name); }

    SimulatorProcess &simulator() const { return *sim; }
    MainWindow *window() const { return mainWindow; }
    ControllersThread *thread() const;
    QAction *action(const char *name) const;

    // The simulator's row in the connection dialog's list of ports.
    QString simulatorRow() const;
    // Opens "Выбор..." as the operator does, picks the simulator's row and presses "Ок";
    // fails the test when the dialog did not open.
    void chooseSimulatorInDialog();
    // Gives the simulator's port straight to the communication thread.
    void giveSimulatorPort();
    // "Начать опрос" from the menu; fails the test when polling does not start.
    void startPolling();

private:
    PrivateRuntime runtime;
    TemporaryWorkDir workDir;
    SimulatorProcess *sim;
    MainWindow *mainWindow = nullptr;
    LinkTimings linkTimings;
    QString error;
};
