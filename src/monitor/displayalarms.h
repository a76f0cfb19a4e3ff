#pragma once

#include <QWidget>

class QLabel;

// A red or green banner telling whether the controller reports any alarm or
// event, and the numbered list of those it reports. While the live state is not
// current the banner says that the controller is not heard, and the alarms last
// reported stay beneath it, greyed: they may no longer be true. While an archive read
// holds the line, the banner says that instead: the link is there, only busy.
class DisplayAlarms : public QWidget
{
    Q_OBJECT

public:
    explicit DisplayAlarms(int width, QWidget *parent = nullptr);

    QString bannerText() const;
    QString listText() const;

public slots:
    void newAlarms(bool controller, bool virma, bool discharge, bool charge, bool fastCharge,
                   bool batOverheat, bool noBattery, bool vbv, bool mains, bool temperature,
                   bool upkbs, bool block);
    void setLinkLost(bool lost);
    void setReadingArchive(bool reading);
    // The states come but the controller's clock stands: the banner says so rather than «no link».
    void setClockFrozen(bool frozen);

private:
    void showBanner();
    void showList();

    QLabel *bannerLabel = nullptr;
    QLabel *listLabel = nullptr;
    QString items;
    bool anyAlarm = false;
    bool hasAlarms = false;
    bool linkLost = false;
    bool readingArchive = false;
    bool clockFrozen = false;
};
