#pragma once

#include "history/historyquantity.h"
#include "history/historyquery.h"

#include <QVector>

// One quantity over a period as the store reduced it: a minimum, mean and maximum per
// step of stepSeconds; steps without a recorded minute are absent.
struct HistorySeries
{
    HistoryQuantity quantity;
    qint64 stepSeconds = 0;
    QVector<HistoryStep> steps;
};
