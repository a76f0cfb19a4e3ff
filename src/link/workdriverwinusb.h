#pragma once

#include "link/workbase.h"

#include <QObject>

// Placeholder transport for the direct USB connection; all traffic goes through WorkSerial.
class WorkDriverWinUSB : public QObject, public WorkBase
{
    Q_OBJECT

public:
    explicit WorkDriverWinUSB(QObject *parent = nullptr) : QObject(parent) {}

    void exchangeData() override {}
};
