#pragma once

#include "link/workbase.h"

#include <QObject>

// Placeholder transport for the network connection; all traffic goes through WorkSerial.
class WorkEthernet : public QObject, public WorkBase
{
    Q_OBJECT

public:
    explicit WorkEthernet(QObject *parent = nullptr) : QObject(parent) {}

    void exchangeData() override {}
};
