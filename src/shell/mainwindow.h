#pragma once

#include "link/linktimings.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

class QAction;
class QCloseEvent;
class ArchiveKeeper;
class ControllersThread;
class PlantSession;
class Display;
class DialogSettings;
class DialogTypeControl;
class DialogUpdateControl;
class GuideWindow;
class LinkStatusBar;
class PlantHistory;
class DesktopNotifier;
class QLabel;
struct HistoryEvent;
class MessageRouter;
struct StartOptions;
class IncidentNotices;
class UnattendedPoll;
class WindowBatteryHealth;
class WindowEventJournal;
class WindowHistoryPlot;

// The program's frame: the menus, their enabling by the link state, every
// report to the operator, and the owner of the long-lived objects.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr, const LinkTimings &timings = LinkTimings());
    ~MainWindow() override;

    ControllersThread *controllersThread() const { return thread; }
    // What keeps an unattended start polling (its retry period can be set before
    // the start options are applied).
    UnattendedPoll *unattendedPoll() const { return unattended; }

    // The command line's port and poll request, applied as the operator would
    // through "Выбор..." and "Начать опрос"; what cannot be done is reported.
    void applyStartOptions(const StartOptions &options);
    // Starts keeping the plant's history as the command line says (called once, by
    // applyStartOptions); nothing with --no-history.
    void startHistory(const StartOptions &options);
    // Mail and webhook notices of the plant's incidents, when the command line asks for them.
    void startNotices(const StartOptions &options);
    PlantHistory *history() const { return plantHistory; }
    // The history windows, made when first opened (null before).
    WindowEventJournal *eventJournal() const { return journalWindow; }
    WindowHistoryPlot *historyPlot() const { return plotWindow; }

public slots:
    void slotThreadSetSerialPort();
    void slotThreadStartCircleTalk();
    void slotThreadStopCircleTalk();
    void slotThreadCircleTalk(bool on);
    void slotAboutOlmarit();
    void slotOperatorGuide();
    void slotEventJournal();
    void slotHistoryPlot();
    void slotAskSettings();
    void slotSettingsExec(QByteArray document);
    void slotFailGetSettingsExec();
    void slotGetText(QString title, QString text);

private slots:
    void slotShowRetriesInMenu();
    void slotHistoryEvent(const HistoryEvent &event);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void connectThread();
    void connectTypeDialog();
    void connectDisplay();
    void connectSettingsDialog();
    void connectUpdateDialog();
    void connectStatusBar();
    void connectUnattendedPoll();
    void createMenus();
    void createHistoryMenu();
    void keepArchive();
    void showReadEstimate(qint64 readMs);
    // The controller whose history the windows open with: the one polled now, else
    // the one polled last.
    QString historySerial() const;
    QAction *addAction(const QString &text, const char *name);

    QString version;
    ControllersThread *thread = nullptr;
    PlantSession *session = nullptr;
    Display *display = nullptr;
    DialogSettings *settingsDialog = nullptr;
    DialogTypeControl *typeDialog = nullptr;
    DialogUpdateControl *updateDialog = nullptr;
    GuideWindow *guideWindow = nullptr;
    MessageRouter *messages = nullptr;
    LinkStatusBar *statusLine = nullptr;
    UnattendedPoll *unattended = nullptr;
    PlantHistory *plantHistory = nullptr;
    QString historyFolder;
    WindowEventJournal *journalWindow = nullptr;
    WindowHistoryPlot *plotWindow = nullptr;
    QLabel *historyLabel = nullptr;
    DesktopNotifier *notifier = nullptr;
    IncidentNotices *incidentNotices = nullptr;
    WindowBatteryHealth *healthWindow = nullptr;
    QAction *actionExit = nullptr;
    QAction *actionSelect = nullptr;
    QAction *actionStartPoll = nullptr;
    QAction *actionStopPoll = nullptr;
    QAction *actionEqualizingStart = nullptr;
    QAction *actionEqualizingStop = nullptr;
    QAction *actionSettings = nullptr;
    QAction *actionUpdate = nullptr;
    QAction *actionAbout = nullptr;
    QAction *actionReadArchive = nullptr;
    ArchiveKeeper *archiveKeeper = nullptr;
};
