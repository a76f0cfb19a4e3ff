#pragma once

#include "documents/livestate.h"
#include "documents/testarchive.h"
#include "link/livestateage.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class ControllersThread;
class DisplayAlarms;
class DisplayBackup;
class DisplayDateTime;
class DisplayPlot;
class DisplayShema;
class DisplayTests;
class QTimer;
class QVBoxLayout;
struct LiveState;

// The live view of the controller: clock over the logo, alarm list and test
// list on the left, mimic diagram and live plot on the right. Each polled live
// state document refreshes all of them. Once no fresh live state has come for a
// while, or polling has stopped, the panels say that what they show is old.
class Display : public QWidget
{
    Q_OBJECT

public:
    explicit Display(QWidget *parent = nullptr);

    void setThread(ControllersThread *thread);

    DisplayDateTime *dateTimePanel() const { return dateTime; }
    DisplayAlarms *alarmsPanel() const { return alarms; }
    DisplayTests *testsPanel() const { return tests; }
    DisplayShema *shemaPanel() const { return shema; }
    DisplayPlot *plotPanel() const { return plot; }
    DisplayBackup *backupLine() const { return backup; }
    QDateTime lastControllerDateTime() const { return lastDateTime; }
    // True while the panels show a live state that is no longer current.
    bool showsOldData() const { return showingOld; }

signals:
    void sigSendStartTest();
    void sigSendStartTestAfter();
    void sigSendStopTest();
    void sigReadDataError(QString title, QString text);

public slots:
    void slotControlTests(QByteArray document);
    void slotControlDisplay(QByteArray document);
    // The plant session's values, parsed once for all the window's readers.
    void slotLiveState(const LiveState &state);
    void slotLiveStateRefused(const LiveState &state, const QByteArray &document);
    void slotArchive(const TestArchive &archive, bool unchanged);
    void slotArchiveRefused(const TestArchive &archive, const QByteArray &document, bool unchanged);
    // The poll cycle has stopped: no newer live state will come.
    void slotPollingStopped();
    // An archive read holds the line: the live state waits for it, the link is there.
    void slotArchiveReading();
    void slotArchiveReadEnded();

private:
    QVBoxLayout *buildLeftColumn();
    QVBoxLayout *buildRightColumn();
    void connectChildren();
    void showLiveState(const LiveState &state);
    void reportParseError(const LiveState &state, const QByteArray &document);
    void checkDataAge();
    void showOldData(bool old);

    const QString errorTitle = QStringLiteral("Ошибка разбора.");
    DisplayDateTime *dateTime = nullptr;
    DisplayAlarms *alarms = nullptr;
    DisplayTests *tests = nullptr;
    DisplayShema *shema = nullptr;
    DisplayPlot *plot = nullptr;
    DisplayBackup *backup = nullptr;
    ControllersThread *thread = nullptr;
    QDateTime lastDateTime;
    // The PC's own clocks: a steady one for the age, the wall clock for the operator.
    QElapsedTimer steadyClock;
    QDateTime receivedAt;
    LiveStateAge age;
    QTimer *ageTimer = nullptr;
    bool showingOld = false;
};
