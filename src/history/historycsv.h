#pragma once

#include "history/minuterecord.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

class QIODevice;

// Minute records as a table for another PC or for support: ';' between cells, a
// header row, '.' as the decimal point, one row a minute. The columns are
//   time_utc;battery_voltage_v;battery_current_a;battery_temperature_c;battery_mode;
//   mains_failed;block_1_v;…;block_N_v
// then, each optional on reading, battery_voltage_v_min/_max, battery_current_a_min/_max,
// block_K_temperature_c, contactor, test_status, samples, block_vdown_mv and
// controller_time_utc, which carry the rest of a record across unchanged.
class HistoryCsv
{
public:
    // Writes the header and the records; false when the device fails.
    static bool write(QIODevice *device, const QVector<MinuteRecord> &records);
    static QByteArray header(int blocks);
    static QByteArray row(const MinuteRecord &record, int blocks);

    // Reads a whole table; every row is checked before anything is given back. On the
    // first fault returns false with "строка N: …" in *error (N from 1, the header
    // being line 1).
    static bool read(const QByteArray &text, QVector<MinuteRecord> *records, QString *error);
    // The same line by line from a device, in bounded memory: each checked row goes to
    // take (which returns false to stop, with *error its own). A row dated outside the
    // plausible times (see PlausibleTime, against nowMs) is a fault.
    static bool read(QIODevice *device, qint64 nowMs, const std::function<bool(const MinuteRecord &)> &take,
                     QString *error);
    // The longest line read (a header of hundreds of blocks stays well within it).
    static constexpr qint64 kMostLineBytes = 256 * 1024;
};
