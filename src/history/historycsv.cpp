/*
 * Turns minute records into a semicolon-separated table and back. Writing sizes the header for the
 * record with the most blocks, then prints each stored integer as a fixed-point decimal. Reading
 * is a single pass: the header line is resolved into column places, and each further line is cut
 * into cells that point into one shared line buffer, parsed into a record, checked for a plausible
 * and unrepeated minute, and handed to a callback. The first fault ends the reading with its line
 * number.
 */
#include "history/historycsv.h"

#include "history/plausibletime.h"

#include <QBitArray>
#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

const char kSeparator = ';';
// readHeader() demands these as the first columns in exactly this order, and readRow() relies on
// it by taking the time from cell 0. header() writes them from the same list.
const QStringList kRequired = {QStringLiteral("time_utc"), QStringLiteral("battery_voltage_v"),
                               QStringLiteral("battery_current_a"), QStringLiteral("battery_temperature_c"),
                               QStringLiteral("battery_mode"), QStringLiteral("mains_failed")};
// These may stand in any order after the required ones. A name added to header() has to be added
// here too, or the table's own header would be refused as having unknown columns.
const QStringList kOptional = {QStringLiteral("battery_voltage_v_min"), QStringLiteral("battery_voltage_v_max"),
                               QStringLiteral("battery_current_a_min"), QStringLiteral("battery_current_a_max"),
                               QStringLiteral("contactor"), QStringLiteral("test_status"),
                               QStringLiteral("samples"), QStringLiteral("block_vdown_mv"),
                               QStringLiteral("controller_time_utc")};

// Prints a scaled integer without floating point: -5 with 2 decimals gives sign "-", whole part 5
// / 100 = 0 and remainder 5 padded to "05", so "-0.05". Decimals other than 1 and 2 are scaled by
// 1000, so 3 is the only other count that fits. The decimals must agree with the HistoryScale
// factor that readRow() applies, or values change on the way across.
QByteArray fixed(qint64 value, int decimals)
{
    const qint64 scale = decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
    // The sign is taken off first, because a whole part of 0 would lose it.
    const QByteArray sign = value < 0 ? QByteArrayLiteral("-") : QByteArray();
    const quint64 magnitude = value < 0 ? quint64(-value) : quint64(value);
    return sign + QByteArray::number(magnitude / quint64(scale)) + '.'
           + QByteArray::number(magnitude % quint64(scale)).rightJustified(decimals, '0');
}

QByteArray utcText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
}

// One cell of a row, where the line holds it: a table of millions of rows is read
// without a string made for each cell.
struct Cell
{
    // Points into the line buffer of read() with no terminating zero, so a cell is valid only
    // until the next line is read.
    const char *text = nullptr;
    int size = 0;

    // No bounds check: callers compare with size first.
    char at(int i) const { return text[i]; }
    QString toString() const { return QString::fromUtf8(text, size); }
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits from..from+count as a number; false if any is not a digit.
bool digits(const Cell &cell, int from, int count, int *value)
{
    // The caller must know that the cell reaches from + count. At most four digits are asked for
    // here, so an int cannot overflow.
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        if (!isDigit(cell.at(i)))
            return false;
        v = v * 10 + (cell.at(i) - '0');
    }
    *value = v;
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March, so that the leap day falls at the very end; January and
    // February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // An era is 400 years, always 146097 days. Taking off 399 makes the division round down for
    // negative years as well.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // The days before each month, from March on, come from 153 days per five months: for December
    // (153 * 9 + 2) / 5 = 275.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2026-12-01, era is 5, yoe 26
    // and doe 9490 + 6 - 0 + 275 = 9771, which gives 730485 + 9771 - 719468 = 20788.
    return era * 146097 + doe - 719468;
}

// The month must be 1 to 12, as it indexes the table; parseTime() tests that before it calls this.
int daysInMonth(int y, int m)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// "2026-12-01T10:15:00Z": a real date and time of the day, UTC.
bool parseTime(const Cell &cell, qint64 *seconds)
{
    // The size is compared first, which keeps every fixed position below within the cell.
    if (cell.size != 20 || cell.at(4) != '-' || cell.at(7) != '-' || cell.at(10) != 'T' || cell.at(13) != ':'
        || cell.at(16) != ':' || cell.at(19) != 'Z')
        return false;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!digits(cell, 0, 4, &y) || !digits(cell, 5, 2, &mo) || !digits(cell, 8, 2, &d) || !digits(cell, 11, 2, &h)
        || !digits(cell, 14, 2, &mi) || !digits(cell, 17, 2, &sec))
        return false;
    // The calendar has no year 0.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || sec > 59)
        return false;
    *seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec;
    // "2026-12-01T10:15:00Z" comes to 20788 * 86400 + 36900 = 1796120100 seconds. A leap second
    // written as :60 is refused.
    return true;
}

// -?\d{from..to}(\.\d{1..fraction})?: the places of its integer and fraction digits.
bool decimalForm(const Cell &cell, int mostIntegerDigits, int mostFractionDigits)
{
    // The form is checked by hand because std::from_chars takes more than the table allows, such
    // as "1e5", "inf" or "nan". "-0.05" passes with one integer and two fraction digits; "+1",
    // ".5" and "5." do not.
    int i = cell.size > 0 && cell.at(0) == '-' ? 1 : 0;
    const int integerFrom = i;
    while (i < cell.size && isDigit(cell.at(i)))
        ++i;
    const int integerDigits = i - integerFrom;
    if (integerDigits < 1 || integerDigits > mostIntegerDigits)
        return false;
    if (i == cell.size)
        return true;
    // With no fraction digits allowed, even a lone point is a fault; this is how parseInteger()
    // gets whole numbers only.
    if (mostFractionDigits == 0 || cell.at(i) != '.')
        return false;
    const int fractionFrom = ++i;
    while (i < cell.size && isDigit(cell.at(i)))
        ++i;
    const int fractionDigits = i - fractionFrom;
    // Anything left over after the fraction, a space included, fails the cell.
    return i == cell.size && fractionDigits >= 1 && fractionDigits <= mostFractionDigits;
}

// A decimal with '.' as its point, scaled to the stored integer.
bool parseScaled(const Cell &cell, double scale, qint32 *value)
{
    if (!decimalForm(cell, 9, 9))
        return false;
    double parsed = 0;
    // std::from_chars ignores the locale, so '.' is the decimal point on every PC.
    const auto result = std::from_chars(cell.text, cell.text + cell.size, parsed);
    if (result.ec != std::errc() || result.ptr != cell.text + cell.size)
        return false;
    // Rounds rather than truncates, since a decimal fraction is seldom exact in binary: a product
    // of 5426.9999999 has to be stored as 5427.
    const double v = std::round(parsed * scale);
    // Nine integer digits times the scale can exceed 32 bits, so the range is tested before the
    // cast, which would otherwise be undefined. The limit is symmetric: -2147483648 is refused
    // too.
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<qint32>::max()))
        return false;
    *value = qint32(v);
    return true;
}

bool parseInteger(const Cell &cell, qint64 low, qint64 high, qint64 *value)
{
    // Eighteen digits always fit a qint64, whose largest value has nineteen. On a value outside
    // low..high *value has already been overwritten, so callers must discard it when this returns
    // false.
    if (!decimalForm(cell, 18, 0))
        return false;
    const auto result = std::from_chars(cell.text, cell.text + cell.size, *value);
    return result.ec == std::errc() && result.ptr == cell.text + cell.size && *value >= low && *value <= high;
}

// The place of each column the rows are read by, found once from the header; -1 for an
// optional column the table does not have.
struct Columns
{
    // Names are unique, so its size is also the number of cells each row must have.
    QHash<QString, int> index;
    int blocks = 0;
    int blockTemperatures = 0;
    // Block b is at place b - 1 in both lists; the temperature place is -1 when the table has no
    // block temperatures.
    QVector<int> blockVoltage;
    QVector<int> blockTemperature;

    int at(const QString &name) const { return index.value(name, -1); }
};

bool readHeader(const QString &line, Columns *columns, QString *error)
{
    const QStringList names = line.split(QLatin1Char(kSeparator));
    for (int i = 0; i < names.size(); ++i) {
        // Without this test a second column of the same name would silently replace the first in
        // the index.
        if (columns->index.contains(names.at(i))) {
            *error = QStringLiteral("столбец «%1» повторяется").arg(names.at(i));
            return false;
        }
        columns->index.insert(names.at(i), i);
    }
    for (int i = 0; i < kRequired.size(); ++i) {
        // value() gives an empty text past the end, so a header that is too short fails here
        // instead of reading out of range.
        if (names.value(i) != kRequired.at(i)) {
            *error = QStringLiteral("столбец %1 должен называться «%2»").arg(i + 1).arg(kRequired.at(i));
            return false;
        }
    }
    // Blocks are counted from 1 up to the first gap: with block_1_v, block_2_v and block_4_v the
    // count is 2, and block_4_v is then refused below as unknown.
    while (columns->index.contains(QStringLiteral("block_%1_v").arg(columns->blocks + 1)))
        ++columns->blocks;
    while (columns->index.contains(QStringLiteral("block_%1_temperature_c").arg(columns->blockTemperatures + 1)))
        ++columns->blockTemperatures;
    // Temperatures come for every block or for none, as the rows are read with one shared block
    // count.
    if (columns->blockTemperatures != 0 && columns->blockTemperatures != columns->blocks) {
        *error = QStringLiteral("температур блоков не столько же, сколько напряжений");
        return false;
    }
    const int known = kRequired.size() + columns->blocks + columns->blockTemperatures;
    int optional = 0;
    for (const QString &name : kOptional)
        optional += columns->index.contains(name) ? 1 : 0;
    // As no name repeats, comparing counts is enough: any column beyond the recognised ones makes
    // the header longer than their sum.
    if (names.size() != known + optional) {
        *error = QStringLiteral("в заголовке неизвестные столбцы");
        return false;
    }
    for (int b = 1; b <= columns->blocks; ++b) {
        columns->blockVoltage.append(columns->at(QStringLiteral("block_%1_v").arg(b)));
        columns->blockTemperature.append(columns->at(QStringLiteral("block_%1_temperature_c").arg(b)));
    }
    return true;
}

// The columns of a row by name, looked up once for all rows.
struct RowColumns
{
    explicit RowColumns(const Columns &c)
        : voltage(c.at(QStringLiteral("battery_voltage_v"))), current(c.at(QStringLiteral("battery_current_a"))),
          temperature(c.at(QStringLiteral("battery_temperature_c"))), mode(c.at(QStringLiteral("battery_mode"))),
          mains(c.at(QStringLiteral("mains_failed"))), voltageMin(c.at(QStringLiteral("battery_voltage_v_min"))),
          voltageMax(c.at(QStringLiteral("battery_voltage_v_max"))), currentMin(c.at(QStringLiteral("battery_current_a_min"))),
          currentMax(c.at(QStringLiteral("battery_current_a_max"))), contactor(c.at(QStringLiteral("contactor"))),
          testStatus(c.at(QStringLiteral("test_status"))), samples(c.at(QStringLiteral("samples"))),
          vdown(c.at(QStringLiteral("block_vdown_mv"))), controllerTime(c.at(QStringLiteral("controller_time_utc")))
    {
    }

    // After an accepted header the required places are never -1; the optional ones may be, and
    // RowReader then leaves the caller's default in place.
    int voltage, current, temperature, mode, mains, voltageMin, voltageMax, currentMin, currentMax, contactor,
        testStatus, samples, vdown, controllerTime;
};

// Reads typed values out of one row's cells and remembers the name of the column that failed.
// readRow() joins its calls with &&, so nothing is read after the first failure and bad() names
// that column. It keeps a reference to the cells, which must outlive it.
class RowReader
{
public:
    RowReader(const QVector<Cell> &cells) : m_cells(cells) {}

    // Column i (-1: the table has none, which is a fault only of a required one).
    bool scaled(int i, const char *name, double scale, qint32 *value, bool required = true)
    {
        // A missing optional column leaves *value as the caller preset it.
        if (i < 0)
            return !required;
        if (parseScaled(m_cells.at(i), scale, value))
            return true;
        m_bad = QString::fromLatin1(name);
        return false;
    }
    bool integer(int i, const char *name, qint64 low, qint64 high, qint64 *value)
    {
        // Every column read this way counts as optional here; readHeader() has already made sure
        // of the required ones.
        if (i < 0)
            return true;
        if (parseInteger(m_cells.at(i), low, high, value))
            return true;
        m_bad = QString::fromLatin1(name);
        return false;
    }
    // A block's column, named by its form and number only when it does not read.
    bool block(int i, const char *form, int number, double scale, qint32 *value, bool required)
    {
        if (i < 0)
            return !required;
        if (parseScaled(m_cells.at(i), scale, value))
            return true;
        // The name is put together only on failure, which spares making a string for each block of
        // each row.
        m_bad = QString::fromLatin1(form).arg(number);
        return false;
    }
    QString bad() const { return m_bad; }

private:
    const QVector<Cell> &m_cells;
    QString m_bad;
};

// The line's cells between the separators.
void splitCells(const QByteArray &line, QVector<Cell> *cells)
{
    // The vector is reused from row to row. "a;;b" gives three cells with an empty one in the
    // middle, and an empty line gives one empty cell, not none.
    cells->clear();
    const char *text = line.constData();
    const char *end = text + line.size();
    for (;;) {
        const char *next = static_cast<const char *>(memchr(text, kSeparator, size_t(end - text)));
        if (!next) {
            cells->append(Cell{text, int(end - text)});
            return;
        }
        cells->append(Cell{text, int(next - text)});
        text = next + 1;
    }
}

bool readRow(const Columns &columns, const RowColumns &at, const QVector<Cell> &cells, MinuteRecord *r, QString *error)
{
    // This must come first: the column places index the cells directly, and only an equal count
    // keeps them in range.
    if (cells.size() != columns.index.size()) {
        *error = QStringLiteral("%1 ячеек вместо %2").arg(cells.size()).arg(columns.index.size());
        return false;
    }
    qint64 seconds = 0;
    // Records are kept by the minute, so a time with seconds other than 00 is refused rather than
    // rounded.
    if (!parseTime(cells.at(0), &seconds) || seconds % 60 != 0) {
        *error = QStringLiteral("время «%1» не вида 2026-12-01T10:15:00Z").arg(cells.at(0).toString());
        return false;
    }
    r->minute = seconds / 60;
    RowReader row(cells);
    // These are the values a record gets when the optional column is absent: one sample, -1 for
    // block_vdown_mv and 0 for the others.
    qint64 mode = 0, mains = 0, contactor = 0, status = 0, samples = 1, vdown = -1, controller = 0;
    bool ok = row.scaled(at.voltage, "battery_voltage_v", HistoryScale::kVoltage, &r->voltageMean)
              && row.scaled(at.current, "battery_current_a", HistoryScale::kCurrent, &r->currentMean)
              && row.scaled(at.temperature, "battery_temperature_c", HistoryScale::kTemperature, &r->temperature)
              && row.integer(at.mode, "battery_mode", 0, 255, &mode)
              && row.integer(at.mains, "mains_failed", 0, 1, &mains);
    // The extremes start out as the mean, so that a table without those columns still passes the
    // order check below. This has to follow the reading of the means and precede that of the
    // extremes.
    r->voltageMin = r->voltageMax = r->voltageMean;
    r->currentMin = r->currentMax = r->currentMean;
    ok = ok && row.scaled(at.voltageMin, "battery_voltage_v_min", HistoryScale::kVoltage, &r->voltageMin, false)
         && row.scaled(at.voltageMax, "battery_voltage_v_max", HistoryScale::kVoltage, &r->voltageMax, false)
         && row.scaled(at.currentMin, "battery_current_a_min", HistoryScale::kCurrent, &r->currentMin, false)
         && row.scaled(at.currentMax, "battery_current_a_max", HistoryScale::kCurrent, &r->currentMax, false)
         && row.integer(at.contactor, "contactor", 0, 1, &contactor)
         && row.integer(at.testStatus, "test_status", 0, 255, &status)
         && row.integer(at.samples, "samples", 1, 1000000, &samples)
         && row.integer(at.vdown, "block_vdown_mv", -1, std::numeric_limits<qint32>::max(), &vdown)
         && row.integer(at.controllerTime, "controller_time_utc", 0, std::numeric_limits<qint64>::max() / 2, &controller);
    r->blockVoltages.reserve(columns.blocks);
    r->blockTemperatures.reserve(columns.blocks);
    // Without temperature columns t stays 0 and is still appended, so both lists end up with one
    // entry per block.
    for (int b = 1; ok && b <= columns.blocks; ++b) {
        qint32 v = 0, t = 0;
        ok = row.block(columns.blockVoltage.at(b - 1), "block_%1_v", b, HistoryScale::kBlockVoltage, &v, true)
             && row.block(columns.blockTemperature.at(b - 1), "block_%1_temperature_c", b, HistoryScale::kTemperature,
                          &t, false);
        r->blockVoltages.append(v);
        r->blockTemperatures.append(t);
    }
    if (!ok) {
        *error = QStringLiteral("значение столбца «%1» не читается").arg(row.bad());
        return false;
    }
    // Compared only once every value has been read. Equal values pass, as in a minute with a
    // single sample.
    if (r->voltageMin > r->voltageMean || r->voltageMean > r->voltageMax || r->currentMin > r->currentMean
        || r->currentMean > r->currentMax) {
        *error = QStringLiteral("минимум больше среднего или среднее больше максимума");
        return false;
    }
    // The ranges given to integer() above make these narrowing casts lossless.
    r->mode = int(mode);
    r->mainsFailed = mains;
    r->contactor = contactor;
    r->testStatus = int(status);
    r->samples = int(samples);
    r->blockVdown = qint32(vdown);
    r->controllerTime = controller;
    return true;
}

}  // namespace

// The order of columns here must match the order of cells in row() exactly, as nothing compares
// the two when writing.
QByteArray HistoryCsv::header(int blocks)
{
    QByteArray h = kRequired.join(QLatin1Char(kSeparator)).toLatin1();
    for (int b = 1; b <= blocks; ++b)
        h += ";block_" + QByteArray::number(b) + "_v";
    h += ";battery_voltage_v_min;battery_voltage_v_max;battery_current_a_min;battery_current_a_max";
    for (int b = 1; b <= blocks; ++b)
        h += ";block_" + QByteArray::number(b) + "_temperature_c";
    h += ";contactor;test_status;samples;block_vdown_mv;controller_time_utc\n";
    return h;
}

// A record with fewer blocks than the table gets zeros in the missing places, since value() gives
// 0 past the end of a list.
QByteArray HistoryCsv::row(const MinuteRecord &r, int blocks)
{
    QByteArray line = utcText(r.minute * 60);
    // Puts the separator before each cell, so the line has none after its last, which would read
    // back as one cell too many.
    const auto cell = [&line](const QByteArray &text) { line += kSeparator + text; };
    cell(fixed(r.voltageMean, 2));
    cell(fixed(r.currentMean, 2));
    cell(fixed(r.temperature, 1));
    cell(QByteArray::number(r.mode));
    cell(r.mainsFailed ? "1" : "0");
    for (int b = 0; b < blocks; ++b)
        cell(fixed(r.blockVoltages.value(b), 3));
    cell(fixed(r.voltageMin, 2));
    cell(fixed(r.voltageMax, 2));
    cell(fixed(r.currentMin, 2));
    cell(fixed(r.currentMax, 2));
    for (int b = 0; b < blocks; ++b)
        cell(fixed(r.blockTemperatures.value(b), 1));
    cell(r.contactor ? "1" : "0");
    cell(QByteArray::number(r.testStatus));
    cell(QByteArray::number(r.samples));
    cell(QByteArray::number(r.blockVdown));
    cell(QByteArray::number(r.controllerTime));
    return line + '\n';
}

bool HistoryCsv::write(QIODevice *device, const QVector<MinuteRecord> &records)
{
    // The records are gone through once beforehand because the header comes first and every row
    // needs the same number of cells. An empty list gives a header alone, which read() accepts.
    int blocks = 0;
    for (const MinuteRecord &r : records)
        blocks = qMax(blocks, r.blockVoltages.size());
    if (device->write(header(blocks)) < 0)
        return false;
    for (const MinuteRecord &r : records) {
        if (device->write(row(r, blocks)) < 0)
            return false;
    }
    return true;
}

bool HistoryCsv::read(const QByteArray &text, QVector<MinuteRecord> *records, QString *error)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    // Rows are gathered apart and swapped in only after the last one passes, so on a fault
    // *records keeps its former content.
    QVector<MinuteRecord> result;
    if (!read(&buffer, QDateTime::currentMSecsSinceEpoch(), [&result](const MinuteRecord &r) {
            result.append(r);
            return true;
        }, error))
        return false;
    records->swap(result);
    return true;
}

bool HistoryCsv::read(QIODevice *device, qint64 nowMs, const std::function<bool(const MinuteRecord &)> &take,
                      QString *error)
{
    // Rows go to take as they are read, so a fault on a later line does not call back the earlier
    // ones; the caller has to be able to undo them.
    Columns columns;
    QString why;
    // One bit a plausible minute: a repeated minute is found in a few megabytes however
    // long the table.
    const qint64 first = PlausibleTime::kFirstMinute;
    // Bit i stands for minute first + i, both ends included, hence the 1 added. The size depends
    // on the same nowMs that minuteOk() is given below.
    QBitArray seen(int(PlausibleTime::lastMinute(nowMs) - first + 1));
    std::unique_ptr<RowColumns> at;
    QVector<Cell> cells;
    qint64 n = 0;
    // One buffer for every line: a fresh one of the longest line's size for each would
    // cost the system a mapping of memory a row.
    QByteArray buffer(int(kMostLineBytes + 2), Qt::Uninitialized);
    for (;; ++n) {
        // readLine keeps a byte back for its terminator: this asks for one past the most.
        const qint64 got = device->readLine(buffer.data(), buffer.size());
        // The end of the data is success once the header has been read, so a table without rows is
        // valid. Before that, or on a device error, it is a fault.
        if (got <= 0) {
            if (n > 0 && device->atEnd())
                return true;
            *error = n == 0 ? QStringLiteral("строка 1: нет заголовка")
                            : QStringLiteral("строка %1: %2").arg(n + 1).arg(device->errorString());
            return false;
        }
        // A line of exactly kMostLineBytes still fits together with its '\n'. A full buffer
        // without one means a longer line, while a shorter line without one is a last line that
        // simply was not ended.
        int length = int(got);
        if (buffer.at(length - 1) == '\n')
            --length;
        else if (length > kMostLineBytes)
            why = QStringLiteral("строка длиннее %1 байт").arg(kMostLineBytes);
        // Accepts lines ended by "\r\n" as well.
        if (length > 0 && buffer.at(length - 1) == '\r')
            --length;
        // Wraps the buffer without copying it, and the cells cut from it point there too; both
        // lose their meaning at the next readLine().
        const QByteArray bytes = QByteArray::fromRawData(buffer.constData(), length);
        MinuteRecord r;
        bool ok = why.isEmpty();
        if (ok && n == 0) {
            ok = readHeader(QString::fromUtf8(bytes), &columns, &why);
            // Built even when the header was refused, which does no harm, as the fault returns
            // below before any row uses it.
            at = std::make_unique<RowColumns>(columns);
        } else if (ok) {
            splitCells(bytes, &cells);
            ok = readRow(columns, *at, cells, &r, &why);
        }
        // This must stay ahead of the bit test: it is what keeps the index within the bit array.
        if (ok && n > 0 && !PlausibleTime::minuteOk(r.minute, nowMs)) {
            ok = false;
            why = QStringLiteral("время «%1» вне возможного (с 2000 года и не позже суток после часов ПК)")
                      .arg(QString::fromLatin1(utcText(r.minute * 60)));
        }
        if (ok && n > 0 && seen.testBit(int(r.minute - first))) {
            ok = false;
            why = QStringLiteral("эта минута уже была выше");
        }
        if (ok && n > 0) {
            seen.setBit(int(r.minute - first));
            // take must set *error before it returns false, as its text is put after the line
            // number here.
            if (!take(r)) {
                *error = QStringLiteral("строка %1: %2").arg(n + 1).arg(*error);
                return false;
            }
        }
        if (!ok) {
            *error = QStringLiteral("строка %1: %2").arg(n + 1).arg(why);
            return false;
        }
    }
}
