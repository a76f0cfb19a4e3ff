#pragma once

#include <QWidget>

class QLabel;

// A red or green banner telling whether the controller reports any alarm or
// event, and the numbered list of those it reports.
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

private:
    QLabel *bannerLabel = nullptr;
    QLabel *listLabel = nullptr;
};
