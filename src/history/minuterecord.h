#pragma once

#include <QVector>
#include <QtGlobal>

// One minute of the plant as polled: the battery's values in the controller's own
// resolution (voltage and current in hundredths, temperatures in tenths, block
// voltages in thousandths), the states as last seen in that minute, and how many
// live states went into it.
struct MinuteRecord
{
    // Minutes since 1970-01-01T00:00Z on the PC's clock.
    qint64 minute = 0;
    // The controller's clock (seconds since 1970) of the last state of the minute; 0 unknown.
    qint64 controllerTime = 0;
    int samples = 0;
    qint32 voltageMin = 0, voltageMean = 0, voltageMax = 0;      // 0.01 V
    qint32 currentMin = 0, currentMean = 0, currentMax = 0;      // 0.01 A
    qint32 temperature = 0;                                      // 0.1 °C
    int mode = 0;          // the controller's battery mode code
    int testStatus = 0;    // the controller's test status code
    bool mainsFailed = false;  // mains failed at any moment of the minute
    bool contactor = false;
    // The settings' batblockVdown (block deviation «вниз», mV) last read; -1 unknown.
    qint32 blockVdown = -1;
    QVector<qint32> blockVoltages;      // 0.001 V, one per block
    QVector<qint32> blockTemperatures;  // 0.1 °C

    bool operator==(const MinuteRecord &o) const
    {
        return minute == o.minute && controllerTime == o.controllerTime && samples == o.samples
               && voltageMin == o.voltageMin && voltageMean == o.voltageMean && voltageMax == o.voltageMax
               && currentMin == o.currentMin && currentMean == o.currentMean && currentMax == o.currentMax
               && temperature == o.temperature && mode == o.mode && testStatus == o.testStatus
               && mainsFailed == o.mainsFailed && contactor == o.contactor && blockVdown == o.blockVdown
               && blockVoltages == o.blockVoltages && blockTemperatures == o.blockTemperatures;
    }
};

// The scales of the stored integers.
namespace HistoryScale {
constexpr double kVoltage = 100.0;
constexpr double kCurrent = 100.0;
constexpr double kTemperature = 10.0;
constexpr double kBlockVoltage = 1000.0;
}
