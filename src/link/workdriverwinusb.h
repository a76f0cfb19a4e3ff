#pragma once

#include "link/workbase.h"

#include <QObject>

// Placeholder for the direct USB connection: no such line is served, and it is never created.
class WorkDriverWinUSB : public QObject, public WorkBase
{
    Q_OBJECT

public:
    explicit WorkDriverWinUSB(QObject *parent = nullptr) : QObject(parent) {}
};
