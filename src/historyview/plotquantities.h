#pragma once

#include "history/historyquantity.h"

#include <QColor>
#include <QString>
#include <QVector>

// The quantities the «История» window offers, with the words and colours it shows
// them in, and the scale each belongs to: quantities of one scale share an axis.
namespace PlotQuantities {

enum Scale { BatteryVoltageScale, CurrentScale, TemperatureScale, BlockVoltageScale };

// Battery voltage, current and temperature, then each block's voltage.
QVector<HistoryQuantity> offered(int blocks);
QString title(const HistoryQuantity &quantity);
Scale scale(const HistoryQuantity &quantity);
// The axis title of a scale, with its unit.
QString axisTitle(Scale scale);
QColor color(const HistoryQuantity &quantity);

}  // namespace PlotQuantities
