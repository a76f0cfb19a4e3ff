/*
 * Builds the main window around one worker, one session over it and the dialogs, and joins them by
 * signals: menu entries call slots of the worker, and its answers come back to the dialogs, the
 * status line and the enabling of the menu. The constructor creates the objects first and connects
 * them afterwards, because the connect methods use the members as they stand. The start options
 * are applied later, by applyStartOptions, which adds the history, the notices and the port to a
 * window already wired. Reports to the operator from the different sources meet in slotGetText.
 * Closing runs in a fixed order: the history stops first, then the worker, and then the event is
 * accepted.
 */
#include "shell/mainwindow.h"

#include "shell/incidentnotices.h"
#include "monitor/displaybackup.h"

#include "archive/displaytests.h"
#include "history/archivekeeper.h"
#include "history/driftwatch.h"
#include "history/historyevent.h"
#include "history/historyfeed.h"
#include "history/historyrecorder.h"
#include "history/planthistory.h"
#include "link/commandcode.h"
#include "link/controllersthread.h"
#include "link/networkaddress.h"
#include "link/plantreply.h"
#include "link/plantsession.h"
#include "link/portlookup.h"
#include "link/unattendedpoll.h"
#include "monitor/display.h"
#include "settings/dialogsettings.h"
#include "shell/desktopnotifier.h"
#include "shell/dialogtypecontrol.h"
#include "shell/elidedlabel.h"
#include "shell/linkstatusbar.h"
#include "shell/messagerouter.h"
#include "shell/startoptions.h"
#include "healthview/windowbatteryhealth.h"
#include "history/historypaths.h"
#include "historyview/windoweventjournal.h"
#include "historyview/windowhistoryplot.h"
#include "shell/programsettings.h"
#include "help/guidewindow.h"
#include "update/dialogupdatecontrol.h"
#include "zarionversion.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QDateTime>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

// Everything the connect methods touch must exist before they run: the actions, the dialogs, the
// unattended poll and the status line are all created above them. createMenus comes last of these
// because it also builds the health window on the session. The objects have this window as their
// parent, so Qt deletes them with it.
MainWindow::MainWindow(QWidget *parent, const LinkTimings &timings)
    : QMainWindow(parent)
{
    version = QStringLiteral(ZARION_VERSION);
    thread = new ControllersThread(this, timings);
    session = new PlantSession(thread, this);
    display = new Display(this);
    settingsDialog = new DialogSettings(this);
    typeDialog = new DialogTypeControl(this);
    updateDialog = new DialogUpdateControl(this);
    messages = new MessageRouter(this);
    unattended = new UnattendedPoll(thread, this);
    createActions();

    setWindowIcon(QIcon(QStringLiteral(":/new/ico/icon.ico")));
    setWindowTitle(QStringLiteral("Зарион-Монитор II ") + version);
    setWindowState(Qt::WindowMaximized);

    display->setThread(thread);
    setCentralWidget(display);
    statusLine = new LinkStatusBar(this);
    setStatusBar(statusLine);

    thread->start();

    connectTypeDialog();
    connectThread();
    connectDisplay();
    connectSettingsDialog();
    connectUpdateDialog();
    connectStatusBar();
    connectUnattendedPoll();
    createMenus();

    // This call enables "Начать опрос", since polling is off, so the three lines after it must
    // follow and not precede it. With no port chosen yet, settings, firmware update and polling
    // stay grey until slotThreadSetSerialPort.
    slotThreadCircleTalk(false);
    actionSettings->setEnabled(false);
    actionUpdate->setEnabled(false);
    actionStartPoll->setEnabled(false);
}

// The history's last entry is written while the window is still whole: its notice
// and status line are the window's.
MainWindow::~MainWindow()
{
    // After an accepted close this is the second call of stop(), as closeEvent makes the first;
    // here it serves a window destroyed without being closed. plantHistory is null when the
    // history was never started.
    if (plantHistory)
        plantHistory->stop();
}

// Makes an action owned by the window but puts it in no menu; createMenus does that. Within this
// class the method hides QWidget::addAction. The object name is what findChild can look the action
// up by, whatever its visible text is.
QAction *MainWindow::addAction(const QString &text, const char *name)
{
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    return action;
}

void MainWindow::createActions()
{
    actionExit = addAction(QStringLiteral("Выход"), "actionExit");
    actionSelect = addAction(QStringLiteral("Выбор..."), "actionSelect");
    actionStartPoll = addAction(QStringLiteral("Начать опрос"), "actionStartPoll");
    actionStopPoll = addAction(QStringLiteral("Закончить опрос"), "actionStopPoll");
    actionEqualizingStart = addAction(QStringLiteral("Запуск выравнивающего заряда"), "actionEqualizingStart");
    actionEqualizingStop = addAction(QStringLiteral("Остановить выравнивающий заряд"), "actionEqualizingStop");
    actionSettings = addAction(QStringLiteral("Настройки..."), "actionSettings");
    actionUpdate = addAction(QStringLiteral("Обновить прошивку..."), "actionUpdate");
    actionAbout = addAction(QStringLiteral("О программе..."), "actionAbout");
    actionReadArchive = addAction(QStringLiteral("Прочитать архив"), "actionReadArchive");
}

void MainWindow::connectTypeDialog()
{
    // The dialog never calls the worker directly: a chosen port, a connection type and a request
    // to check the link go out as signals, and the outcome of the check comes back by the worker's
    // signals.
    connect(typeDialog, &DialogTypeControl::sigSetTypeConnectToThread, thread, &ControllersThread::slotSetTypeConnect);
    connect(typeDialog, &DialogTypeControl::sigSetPortToThread, thread, &ControllersThread::slotSetSerialPort);
    connect(typeDialog, &DialogTypeControl::sigCheakPortToThread, thread, &ControllersThread::slotCheakSerialPort);
    connect(thread, &ControllersThread::sigLinkFailure, typeDialog, &DialogTypeControl::slotLinkFailureFromThread);
    connect(thread, &ControllersThread::sigConnectCheak, typeDialog, &DialogTypeControl::slotCheakPortFromThread);
    connect(thread, &ControllersThread::sigPortProblem, typeDialog, &DialogTypeControl::slotPortProblem);
}

void MainWindow::connectThread()
{
    connect(thread, &ControllersThread::sigWindowSetSerialPort, this, &MainWindow::slotThreadSetSerialPort);
    connect(thread, &ControllersThread::sigStartCircleTalk, this, &MainWindow::slotThreadStartCircleTalk);
    connect(thread, &ControllersThread::sigStopCircleTalk, this, &MainWindow::slotThreadStopCircleTalk);
    connect(thread, &ControllersThread::sigErrorConnect, this, &MainWindow::slotGetText);
}

void MainWindow::connectDisplay()
{
    // Each kind of reading has two signals, one for data and one for a refusal, so the display
    // hears of a failed read too and does not merely go without an update.
    connect(session, &PlantSession::sigLiveState, display, &Display::slotLiveState);
    connect(session, &PlantSession::sigLiveStateRefused, display, &Display::slotLiveStateRefused);
    connect(session, &PlantSession::sigArchive, display, &Display::slotArchive);
    connect(session, &PlantSession::sigArchiveRefused, display, &Display::slotArchiveRefused);
    connect(display, &Display::sigReadDataError, this, &MainWindow::slotGetText);
}

void MainWindow::connectSettingsDialog()
{
    connect(settingsDialog, &DialogSettings::sigSaveSettings, thread, &ControllersThread::slotSettingsSave);
    connect(settingsDialog, &DialogSettings::sigTextToMWindow, this, &MainWindow::slotGetText);
    connect(thread, &ControllersThread::sigSendSettings, settingsDialog, &DialogSettings::slotSendSettingsGood);
    connect(thread, &ControllersThread::sigFailSendSettings, settingsDialog, &DialogSettings::slotFailSendSettings);
    // The dialog gets a function for reading the settings instead of the session itself. Each call
    // makes one request, and its answer reaches only the callback passed with it, so it does not
    // open the dialog as slotAskSettings does. The reply is freed by deleteLater because it is
    // still emitting sigFinished; it therefore remains valid for the done() call on the next line.
    settingsDialog->setSettingsReader([this](std::function<void(bool, const QByteArray &)> done) {
        PlantReply *reply = session->request(ReadSettings);
        connect(reply, &PlantReply::sigFinished, this, [reply, done] {
            reply->deleteLater();
            done(reply->isDone(), reply->document());
        });
    });
    connect(settingsDialog, &DialogSettings::sigSetDateTime, thread, &ControllersThread::slotSetTime);
    connect(thread, &ControllersThread::sigSetDateTimeGood, settingsDialog, &DialogSettings::slotSetTimeGood);
    connect(thread, &ControllersThread::sigFailSetDateTime, settingsDialog, &DialogSettings::slotFailSetTime);
}

void MainWindow::connectUpdateDialog()
{
    connect(updateDialog, &DialogUpdateControl::sigUpdateGO, thread, &ControllersThread::slotUpdateFW);
    connect(thread, &ControllersThread::sigUpdateFW, updateDialog, &DialogUpdateControl::slotUpdateGood);
    connect(thread, &ControllersThread::sigFailUpdateFW, updateDialog, &DialogUpdateControl::slotUpdateFail);
    connect(updateDialog, &DialogUpdateControl::sigTextToMWindow, this, &MainWindow::slotGetText);
    connect(thread, &ControllersThread::sigUploadProgress, updateDialog, &DialogUpdateControl::slotUploadProgress);
}

void MainWindow::connectStatusBar()
{
    connect(typeDialog, &DialogTypeControl::sigSetPortToThread, statusLine, &LinkStatusBar::slotPortChosen);
    connect(typeDialog, &DialogTypeControl::sigCheakPortToThread, statusLine, &LinkStatusBar::slotCheckingLink);
    connect(thread, &ControllersThread::sigConnectCheak, statusLine, &LinkStatusBar::slotLinkChecked);
    connect(thread, &ControllersThread::sigStartCircleTalk, statusLine, &LinkStatusBar::slotPollingStarted);
    connect(thread, &ControllersThread::sigStopCircleTalk, statusLine, &LinkStatusBar::slotPollingStopped);
    // The count is of the polling asked for: a check of some port before it is not part of it.
    connect(thread, &ControllersThread::sigExchangeFailed, statusLine, [this](StatusSendCommand status) {
        // Both states are asked at the moment of the failure. Between two unattended tries
        // isTalking() can be false while isKeeping() is true, and such a failure still counts;
        // with both false the status line is left alone.
        if (thread->isTalking() || unattended->isKeeping())
            statusLine->slotExchangeFailed(status);
    });
    connect(thread, &ControllersThread::sigPortProblem, statusLine, &LinkStatusBar::slotPortProblem);
    connect(thread, &ControllersThread::sigArchiveProgress, statusLine, &LinkStatusBar::slotArchiveProgress);
    connect(thread, &ControllersThread::sigArchiveReadEnded, statusLine, &LinkStatusBar::slotArchiveReadEnded);
    // The same action is connected to slotStartCircleTalk later, in createMenus. Qt calls slots in
    // the order they were connected, so the count begins anew before the worker is told to poll.
    connect(actionStartPoll, &QAction::triggered, statusLine, &LinkStatusBar::slotCountFromNow);
}

void MainWindow::connectUnattendedPoll()
{
    // The unattended poll hands its port to the dialog, as an operator's choice would be, and not
    // to the worker. It also listens to sigSetPortToThread, the signal by which the worker and the
    // status line learn of a chosen port.
    connect(unattended, &UnattendedPoll::sigChoosePort, typeDialog, &DialogTypeControl::choosePort);
    connect(typeDialog, &DialogTypeControl::sigSetPortToThread, unattended, &UnattendedPoll::slotPortChosen);
    // Made before createMenus connects the same action to slotStopCircleTalk, so the retries end
    // first and the worker is stopped after them.
    connect(actionStopPoll, &QAction::triggered, unattended, &UnattendedPoll::slotEndRetries);
    connect(unattended, &UnattendedPoll::sigPortMissing, statusLine, &LinkStatusBar::slotPortMissing);
    connect(unattended, &UnattendedPoll::sigRetryCountdown, statusLine, &LinkStatusBar::slotRetryCountdown);
    connect(unattended, &UnattendedPoll::sigCheckingLink, statusLine, &LinkStatusBar::slotCheckingLink);
    connect(unattended, &UnattendedPoll::sigRetriesEnded, statusLine, &LinkStatusBar::slotRetriesEnded);
    // The end of the retries can leave nothing to stop, so the menu entry is worked out again
    // here; slotThreadStopCircleTalk covers only the end of a running poll.
    connect(unattended, &UnattendedPoll::sigRetriesEnded, this, &MainWindow::slotShowRetriesInMenu);
}

void MainWindow::createMenus()
{
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("Файл"));
    fileMenu->setObjectName(QStringLiteral("menuFile"));
    fileMenu->addAction(actionExit);
    connect(actionExit, &QAction::triggered, this, &MainWindow::close);

    QMenu *controllerMenu = menuBar()->addMenu(QStringLiteral("Контроллер"));
    controllerMenu->setObjectName(QStringLiteral("menuController"));
    controllerMenu->addActions({actionSelect, actionStartPoll, actionStopPoll, actionReadArchive, actionEqualizingStart,
                                actionEqualizingStop, actionSettings, actionUpdate});
    connect(actionReadArchive, &QAction::triggered, thread, &ControllersThread::slotReadArchive);
    connect(actionSelect, &QAction::triggered, typeDialog, &DialogTypeControl::exec);
    connect(actionStartPoll, &QAction::triggered, thread, &ControllersThread::slotStartCircleTalk);
    connect(actionStopPoll, &QAction::triggered, thread, &ControllersThread::slotStopCircleTalk);
    connect(actionEqualizingStart, &QAction::triggered, thread, &ControllersThread::slotEqualizingChargeStart);
    connect(actionEqualizingStop, &QAction::triggered, thread, &ControllersThread::slotEqualizingChargeStop);
    connect(actionSettings, &QAction::triggered, this, &MainWindow::slotAskSettings);
    connect(actionUpdate, &QAction::triggered, updateDialog, &DialogUpdateControl::exec);

    createHistoryMenu();

    // The battery's health follows the archive from the start, so it is current when opened.
    healthWindow = new WindowBatteryHealth(*session, this);
    QAction *actionHealth = menuBar()->addAction(QStringLiteral("Состояние аккумуляторной батареи..."));
    actionHealth->setObjectName(QStringLiteral("actionBatteryHealth"));
    // Unlike the journal and the plot, this window is not built or reloaded here, only brought to
    // the front; raise and activateWindow matter when it is already open behind another.
    connect(actionHealth, &QAction::triggered, healthWindow, [this] {
        healthWindow->show();
        healthWindow->raise();
        healthWindow->activateWindow();
    });

    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("Справка"));
    helpMenu->setObjectName(QStringLiteral("menuHelp"));
    QAction *actionGuide = helpMenu->addAction(QStringLiteral("Руководство оператора"));
    actionGuide->setObjectName(QStringLiteral("actionOperatorGuide"));
    actionGuide->setShortcut(QKeySequence::HelpContents);
    connect(actionGuide, &QAction::triggered, this, &MainWindow::slotOperatorGuide);
    helpMenu->addAction(actionAbout);
    connect(actionAbout, &QAction::triggered, this, &MainWindow::slotAboutOlmarit);
}

void MainWindow::createHistoryMenu()
{
    // Runs in the constructor, before any start options are known, so the history windows have a
    // folder even if startHistory is never called. startHistory later replaces it with the folder
    // from the options.
    historyFolder = HistoryPaths::folder(historyFolder);
    QMenu *historyMenu = menuBar()->addMenu(QStringLiteral("История"));
    historyMenu->setObjectName(QStringLiteral("menuHistory"));
    QAction *actionJournal = historyMenu->addAction(QStringLiteral("Журнал событий..."));
    actionJournal->setObjectName(QStringLiteral("actionEventJournal"));
    connect(actionJournal, &QAction::triggered, this, &MainWindow::slotEventJournal);
    QAction *actionPlot = historyMenu->addAction(QStringLiteral("Графики..."));
    actionPlot->setObjectName(QStringLiteral("actionHistoryPlot"));
    connect(actionPlot, &QAction::triggered, this, &MainWindow::slotHistoryPlot);
}

QString MainWindow::historySerial() const
{
    // The serial number can still be empty while a history exists, for instance before the
    // controller has told it; then the remembered one is used. A number that is known is also
    // written to the settings, so this const method does have an effect outside the object, and
    // the next run can open the history without a link.
    const QString polled = plantHistory ? plantHistory->recorder()->serial() : QString();
    if (!polled.isEmpty()) {
        openProgramSettings()->setValue(QStringLiteral("history/lastSerial"), polled);
        return polled;
    }
    return openProgramSettings()->value(QStringLiteral("history/lastSerial")).toString();
}

// Opened without a link: the window reads the history file by itself.
void MainWindow::slotEventJournal()
{
    // The window is created once and kept, so hiding and reopening it reuses the same object;
    // slotHistoryEvent relies on the pointer being null until then.
    if (!journalWindow)
        journalWindow = new WindowEventJournal(this);
    // Read afresh at each opening: a controller first polled since is offered too.
    if (!journalWindow->isVisible())
        journalWindow->openHistory(historyFolder, historySerial());
    journalWindow->show();
    journalWindow->raise();
    journalWindow->activateWindow();
}

void MainWindow::slotHistoryPlot()
{
    if (!plotWindow)
        plotWindow = new WindowHistoryPlot(this);
    // A plot already on screen is only brought forward: loading it again would replace what the
    // operator is looking at.
    if (!plotWindow->isVisible())
        plotWindow->openHistory(historyFolder, historySerial());
    plotWindow->show();
    plotWindow->raise();
    plotWindow->activateWindow();
}

void MainWindow::slotThreadSetSerialPort()
{
    // Nothing in this class disables the settings and update entries again, so from the first
    // chosen port on they stay available, whether polling runs or not.
    actionSettings->setEnabled(true);
    actionUpdate->setEnabled(true);
    actionStartPoll->setEnabled(true);
}

// Start is the opposite of the other four: with on = true only "Начать опрос" is grey, with on =
// false only it is enabled. Charge control and reading the archive are thus offered only while
// polling runs.
void MainWindow::slotThreadCircleTalk(bool on)
{
    actionStartPoll->setEnabled(!on);
    actionStopPoll->setEnabled(on);
    actionEqualizingStart->setEnabled(on);
    actionEqualizingStop->setEnabled(on);
    actionReadArchive->setEnabled(on);
}

void MainWindow::slotThreadStartCircleTalk()
{
    slotThreadCircleTalk(true);
}

void MainWindow::slotThreadStopCircleTalk()
{
    // The order matters: this call greys "Закончить опрос" without regard to retries, and the next
    // one enables it again if an unattended start is still trying.
    slotThreadCircleTalk(false);
    slotShowRetriesInMenu();
}

// While an unattended start keeps trying, "Закончить опрос" is how the operator ends it.
void MainWindow::slotShowRetriesInMenu()
{
    actionStopPoll->setEnabled(thread->isTalking() || unattended->isKeeping());
}

// The guide is read from disk each time it is opened, so it never shows an older page
// than the one installed; the window keeps its place and size between openings.
void MainWindow::slotOperatorGuide()
{
    if (!guideWindow)
        guideWindow = new GuideWindow(this);
    // Called at every opening, even when the window is visible, unlike the history windows, which
    // are loaded only when hidden.
    guideWindow->openGuide();
    guideWindow->show();
    guideWindow->raise();
    guideWindow->activateWindow();
}

void MainWindow::slotAboutOlmarit()
{
    // The box lives on the stack, which is sound because exec() returns only after it is closed.
    // Rich text is needed for the heading and the link, and the browser interaction flags let the
    // link be clicked.
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(QStringLiteral("О программе."));
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    box.setText(QStringLiteral("<h1 align=\"center\">Зарион-Монитор II </h1>"
                               "Версия: %1<br><a href=\"https://www.olmarit.ru/\">«Ольмарит»</a>")
                    .arg(version));
    box.exec();
}

// A second document that arrives while the operator edits the first (the entry pressed
// twice before the controller answered) must not overwrite the edits under way.
// Only the answer to the operator's own request opens the dialog; the history's read
// of the serial number has its own reply.
void MainWindow::slotAskSettings()
{
    // Every press makes its own reply object, and the lambda frees exactly that one. Naming the
    // window as context drops the connection if the window is destroyed before the answer comes.
    PlantReply *reply = session->request(ReadSettings);
    connect(reply, &PlantReply::sigFinished, this, [this, reply] {
        reply->deleteLater();
        if (reply->isDone())
            slotSettingsExec(reply->document());
        else
            slotFailGetSettingsExec();
    });
}

void MainWindow::slotSettingsExec(QByteArray document)
{
    // exec() below runs its own event loop, so a second answer can arrive and enter this slot
    // while the first call is still inside it. That inner call returns here before it touches the
    // fields.
    if (settingsDialog->isVisible())
        return;
    settingsDialog->setCurrentDateTime(QDateTime::currentDateTime());
    settingsDialog->slotLoadSettings(document);
    settingsDialog->exec();
}

void MainWindow::slotFailGetSettingsExec()
{
    QMessageBox::critical(this, QStringLiteral("Настройки"), QStringLiteral("Не удалось загрузить настройки c контроллера."),
                          QMessageBox::Ok);
}

void MainWindow::slotGetText(QString title, QString text)
{
    // This may not return until the operator closes the box, because the router shows it in a
    // nested event loop; other slots of the window can run meanwhile. A report counted in a box
    // already open returns at once.
    messages->show(title, text);
}

void MainWindow::startHistory(const StartOptions &options)
{
    if (plantHistory)
        return;
    // Set before the check of enabled: with the recording turned off, the journal and the plot
    // still open the folder named at the start.
    historyFolder = HistoryPaths::folder(options.history.folder);
    if (!options.history.enabled)
        return;
    plantHistory = new PlantHistory(session, options.history, options.onEvent, QStringLiteral("program"), this);
    plantHistory->feed()->setReadsSerial(true);
    historyLabel = new ElidedLabel(this);
    historyLabel->setObjectName(QStringLiteral("historyLabel"));
    statusLine->addPermanentWidget(historyLabel);
    notifier = new DesktopNotifier(this);
    // The label may shorten a long text, so the tooltip carries the whole of it, and the log keeps
    // messages that a later one replaces on the status line.
    connect(plantHistory, &PlantHistory::sigMessage, this, [this](const QString &text) {
        historyLabel->setText(text);
        historyLabel->setToolTip(text);
        qWarning("%s", qPrintable(text));
    });
    // plantHistory and notifier are both set by now, and slotHistoryEvent uses them without a null
    // check; do not connect it earlier.
    connect(plantHistory, &PlantHistory::sigEvent, this, &MainWindow::slotHistoryEvent);
    // Needs historyFolder from above, and plantHistory too, since historySerial() asks its
    // recorder first.
    keepArchive();
    connect(plantHistory->drift(), &DriftWatch::sigReport, healthWindow, &WindowBatteryHealth::slotFloatDrift);
    // sigUpdateGO also goes to the worker, which does the update; this second receiver only tells
    // the history which firmware was chosen. The folder is dropped: a chosen /tmp/fw.bin is passed
    // on as fw.bin.
    connect(updateDialog, &DialogUpdateControl::sigUpdateGO, this,
            [this] { plantHistory->feed()->setFirmwareFileName(QFileInfo(updateDialog->chosenFile()).fileName()); });
}

// The archive last read is kept with the history and shown at once, marked with the
// time it was read; on a slow line it is read again only when it can have changed.
void MainWindow::keepArchive()
{
    archiveKeeper = new ArchiveKeeper(session, historyFolder, this);
    DisplayTests *tests = display->testsPanel();
    // What the session read is in the list already; only the kept copy is read here.
    connect(archiveKeeper, &ArchiveKeeper::sigArchive, tests,
            [this, tests](const QByteArray &document, const QDateTime &readAt) {
                // The read time is set in either case, so an archive already shown by the session
                // still gets its mark, without being loaded into the list twice.
                if (!session->isLastArchive(document))
                    tests->slotNewTests(document);
                tests->setReadTime(readAt);
            });
    connect(archiveKeeper, &ArchiveKeeper::sigEstimateChanged, this, &MainWindow::showReadEstimate);
    connect(archiveKeeper, &ArchiveKeeper::sigSerial, this,
            [](const QString &serial) { openProgramSettings()->setValue(QStringLiteral("history/lastSerial"), serial); });
    // Comes after the connections, because a signal emitted during this call would otherwise reach
    // nobody.
    archiveKeeper->showKept(historySerial());
}

void MainWindow::showReadEstimate(qint64 readMs)
{
    // Minutes are rounded to the nearest: 89999 ms gives 1 and 90000 ms gives 2. Below a minute
    // seconds are rounded up and never fall under 1, so 1500 ms reads as 2 and 0 ms as 1. A
    // negative time stands for no estimate and leaves the plain menu text.
    const qint64 minutes = (readMs + 30000) / 60000;
    QString text = QStringLiteral("Прочитать архив");
    if (readMs >= 60000)
        text += QStringLiteral(" (≈ %1 мин на этой линии)").arg(minutes);
    else if (readMs >= 0)
        text += QStringLiteral(" (≈ %1 с на этой линии)").arg(qMax<qint64>(1, (readMs + 999) / 1000));
    actionReadArchive->setText(text);
}

// An alarm or a mains failure reaches the operator who is looking at another window.
void MainWindow::slotHistoryEvent(const HistoryEvent &event)
{
    // The journal receives each event, of any kind and even while hidden, once it has been
    // created. The tests below limit only the desktop notice: the main window must be inactive and
    // the event one of two kinds.
    if (journalWindow)
        journalWindow->slotRecorded(plantHistory->recorder()->serial(), event);
    if (isActiveWindow())
        return;
    if (event.kind != QLatin1String("alarm_raised") && event.kind != QLatin1String("mains_failed"))
        return;
    notifier->notify(event.text, QStringLiteral("Контроллер № %1").arg(plantHistory->recorder()->serial()));
}

void MainWindow::startNotices(const StartOptions &options)
{
    // Independent of startHistory: notices work from the session and the display, so they also run
    // when the history is turned off. The first test keeps a repeated call from creating a second
    // sender.
    if (incidentNotices || !options.notify.enabled())
        return;
    DisplayBackup *backup = display->backupLine();
    // The backup time is asked for through a function, so it is the figure of that moment and not
    // of the start. An unavailable or stale result gives nullopt rather than an old number.
    incidentNotices = new IncidentNotices(options.notify, session, [backup]() -> std::optional<qint64> {
        const BackupResult &result = backup->result();
        if (!result.available || backup->isStale())
            return std::nullopt;
        return qint64(result.seconds);
    }, this);
    connect(incidentNotices, &IncidentNotices::sigLog, this, [](const QString &text, bool failure) {
        if (failure)
            qWarning("%s", qPrintable(text));
        else
            qInfo("%s", qPrintable(text));
    });
}

// History and notices are started before the port is chosen, so they are in place when the first
// data arrives. An error from parsing does not stop the rest: a valid port is still chosen, and
// all problems are gathered into one report at the end.
void MainWindow::applyStartOptions(const StartOptions &options)
{
    startHistory(options);
    startNotices(options);
    QString problem = options.errorText;
    for (const QString &warning : options.warnings)
        qWarning("%s", qPrintable(warning));
    if (!options.port.isEmpty()) {
        const PortInfo port = findPort(options.port);
        const NetworkAddress address = NetworkAddress::parse(options.port);
        // Three outcomes: a malformed network address is reported and neither chosen nor polled; a
        // port not found is reported but may still be waited for; a port found is chosen at once.
        if (NetworkAddress::looksLikeNetwork(options.port) && !address.isValid()) {
            // A mistyped address never becomes sound by trying again.
            problem += (problem.isEmpty() ? QString() : QStringLiteral("\n"))
                       + QStringLiteral("Сетевой адрес «%1», указанный при запуске, не верен: %2\n"
                                        "Выберите порт: «Контроллер» → «Выбор...».").arg(options.port, address.error());
        } else if (port.isNull()) {
            // The ending depends on --poll: with it the program itself keeps looking, without it
            // the operator must choose. The period is in milliseconds, so 5000 is shown as 5.
            problem += (problem.isEmpty() ? QString() : QStringLiteral("\n"))
                       + QStringLiteral("Порт «%1», указанный при запуске, не найден.\n").arg(options.port)
                       + (options.poll ? QStringLiteral("Программа ищет его каждые %1 с и начнёт опрос, когда он появится.")
                                             .arg(unattended->retryPeriod() / 1000)
                                       : QStringLiteral("Выберите порт: «Контроллер» → «Выбор...»."));
        } else {
            typeDialog->choosePort(port);
        }
        const bool badAddress = NetworkAddress::looksLikeNetwork(options.port) && !address.isValid();
        if (options.poll && !badAddress) {
            statusLine->slotCountFromNow();
            // Also called when port is null, which is why the path is passed along with it: that
            // text is what the search for a port yet to appear can go by.
            unattended->keepPolling(options.port, port);
            // The retries have begun, though polling may not have, so the stop entry must be
            // enabled now and not only by sigStartCircleTalk.
            slotShowRetriesInMenu();
        }
    }
    if (problem.isEmpty())
        return;
    qWarning("%s", qPrintable(problem));
    // The box waits for the event loop, so the window is up behind it.
    QTimer::singleShot(0, this, [this, problem] { slotGetText(QStringLiteral("Параметры запуска."), problem); });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const QMessageBox::StandardButton answer = QMessageBox::information(
        this, QStringLiteral("Закрытие..."), QStringLiteral("Закрыть приложение?"),
        QMessageBox::Yes | QMessageBox::No);
    // Anything other than Yes, including dismissing the question, keeps the window open, and
    // nothing has been stopped by then.
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // The history closes first, while the session, the worker and the status line it reports to
    // still exist.
    if (plantHistory)
        plantHistory->stop();
    thread->quit();
    // Delivers what is already queued for the window's thread before the wait for the worker's
    // end.
    QCoreApplication::processEvents();
    // The worker and its port go with the window: their thread must have ended first.
    thread->shutdown();
    event->accept();
}
