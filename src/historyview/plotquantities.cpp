/*
 * Turns a quantity of the history into what the operator sees of it: its name, its colour and its
 * scale, and a scale into an axis title with the unit. The functions keep no changing state and
 * depend only on their arguments. WindowHistoryPlot fills its list from offered() with title() and
 * color(), and counts the scales of the ticked quantities to hold them to two.
 */
#include "historyview/plotquantities.h"

namespace PlotQuantities {

// Blocks are numbered from 1, so blocks = 4 gives seven quantities and 0 gives only the battery's
// three. The order here becomes the order of the rows in the window's list.
QVector<HistoryQuantity> offered(int blocks)
{
    QVector<HistoryQuantity> result{HistoryQuantity(HistoryQuantity::Kind::BatteryVoltage),
                                    HistoryQuantity(HistoryQuantity::Kind::BatteryCurrent),
                                    HistoryQuantity(HistoryQuantity::Kind::BatteryTemperature)};
    for (int block = 1; block <= blocks; ++block)
        result.append(HistoryQuantity(HistoryQuantity::Kind::BlockVoltage, block));
    return result;
}

QString title(const HistoryQuantity &quantity)
{
    switch (quantity.kind()) {
    case HistoryQuantity::Kind::BatteryVoltage: return QStringLiteral("Напряжение батареи");
    case HistoryQuantity::Kind::BatteryCurrent: return QStringLiteral("Ток батареи");
    case HistoryQuantity::Kind::BatteryTemperature: return QStringLiteral("Температура батареи");
    case HistoryQuantity::Kind::BlockVoltage: return QStringLiteral("Блок %1").arg(quantity.block());
    case HistoryQuantity::Kind::BlockTemperature: return QStringLiteral("Температура блока %1").arg(quantity.block());
    case HistoryQuantity::Kind::Invalid: break;
    }
    return QString();
}

// Battery voltage and an invalid quantity both leave by the default branch, so an invalid one
// counts as battery voltage.
Scale scale(const HistoryQuantity &quantity)
{
    switch (quantity.kind()) {
    case HistoryQuantity::Kind::BatteryCurrent: return CurrentScale;
    case HistoryQuantity::Kind::BatteryTemperature:
    case HistoryQuantity::Kind::BlockTemperature: return TemperatureScale;
    case HistoryQuantity::Kind::BlockVoltage: return BlockVoltageScale;
    default: break;
    }
    return BatteryVoltageScale;
}

QString axisTitle(Scale scale)
{
    switch (scale) {
    case BatteryVoltageScale: return QStringLiteral("Напряжение батареи, В");
    case CurrentScale: return QStringLiteral("Ток, А");
    case TemperatureScale: return QStringLiteral("Температура, °C");
    case BlockVoltageScale: return QStringLiteral("Напряжение блоков, В");
    }
    return QString();
}

QColor color(const HistoryQuantity &quantity)
{
    static const QColor blocks[] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),
                                    QColor(214, 39, 40),  QColor(148, 103, 189), QColor(140, 86, 75),
                                    QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34),
                                    QColor(23, 190, 207)};
    switch (quantity.kind()) {
    case HistoryQuantity::Kind::BatteryVoltage: return QColor(0, 70, 160);
    case HistoryQuantity::Kind::BatteryCurrent: return QColor(0, 130, 60);
    case HistoryQuantity::Kind::BatteryTemperature: return QColor(190, 90, 0);
    default: break;
    }
    // The ten colours go round: block 1 gives (1 - 1 + 10) % 10 = 0 and block 11 gives 0 again.
    // Adding 10 keeps the index from going negative for block 0, which gets 9.
    return blocks[(quantity.block() - 1 + 10) % 10];
}

}  // namespace PlotQuantities
