#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QWidget>

class ControllersThread;
class DisplayAlarms;
class DisplayDateTime;
class DisplayPlot;
class DisplayShema;
class DisplayTests;
class QVBoxLayout;
struct LiveState;

// The live view of the controller: clock over the logo, alarm list and test
// list on the left, mimic diagram and live plot on the right. Each polled live
// state document refreshes all of them.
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
    QDateTime lastControllerDateTime() const { return lastDateTime; }

signals:
    void sigSendStartTest();
    void sigSendStartTestAfter();
    void sigSendStopTest();
    void sigReadDataError(QString title, QString text);

public slots:
    void slotControlTests(QByteArray document);
    void slotControlDisplay(QByteArray document);

private:
    QVBoxLayout *buildLeftColumn();
    QVBoxLayout *buildRightColumn();
    void connectChildren();
    void showLiveState(const LiveState &state);
    void reportParseError(const LiveState &state, const QByteArray &document);

    const QString errorTitle = QStringLiteral("Ошибка разбора.");
    DisplayDateTime *dateTime = nullptr;
    DisplayAlarms *alarms = nullptr;
    DisplayTests *tests = nullptr;
    DisplayShema *shema = nullptr;
    DisplayPlot *plot = nullptr;
    ControllersThread *thread = nullptr;
    QDateTime lastDateTime;
};
