#include "history/historycsv.h"

#include "history/plausibletime.h"

#include <QBitArray>
#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

const char kSeparator = ';';
const QStringList kRequired = {QStringLiteral("time_utc"), QStringLiteral("battery_voltage_v"),
                               QStringLiteral("battery_current_a"), QStringLiteral("battery_temperature_c"),
                               QStringLiteral("battery_mode"), QStringLiteral("mains_failed")};
const QStringList kOptional = {QStringLiteral("battery_voltage_v_min"), QStringLiteral("battery_voltage_v_max"),
                               QStringLiteral("battery_current_a_min"), QStringLiteral("battery_current_a_max"),
                               QStringLiteral("contactor"), QStringLiteral("test_status"),
                               QStringLiteral("samples"), QStringLiteral("block_vdown_mv"),
                               QStringLiteral("controller_time_utc")};

QByteArray fixed(qint64 value, int decimals)
{
    const qint64 scale = decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
    const QByteArray sign = value < 0 ? QByteArrayLiteral("-") : QByteArray();
    const quint64 magnitude = value < 0 ? quint64(-value) : quint64(value);
    return sign + QByteArray::number(magnitude / quint64(scale)) + '.'
           + QByteArray::number(magnitude % quint64(scale)).rightJustified(decimals, '0');
}

QByteArray utcText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
}

bool parseTime(const QString &text, qint64 *seconds)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    if (!form.match(text).hasMatch())
        return false;
    QDateTime t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!t.isValid())
        return false;
    t.setTimeSpec(Qt::UTC);
    *seconds = t.toSecsSinceEpoch();
    return true;
}

// A decimal with '.' as its point, scaled to the stored integer.
bool parseScaled(const QString &text, double scale, qint32 *value)
{
    static const QRegularExpression form(QStringLiteral("^-?\\d{1,9}(\\.\\d{1,9})?$"));
    if (!form.match(text).hasMatch())
        return false;
    const double v = std::round(text.toDouble() * scale);
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<qint32>::max()))
        return false;
    *value = qint32(v);
    return true;
}

bool parseInteger(const QString &text, qint64 low, qint64 high, qint64 *value)
{
    static const QRegularExpression form(QStringLiteral("^-?\\d{1,18}$"));
    if (!form.match(text).hasMatch())
        return false;
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok && *value >= low && *value <= high;
}

struct Columns
{
    QHash<QString, int> index;
    int blocks = 0;
    int blockTemperatures = 0;
};

bool readHeader(const QString &line, Columns *columns, QString *error)
{
    const QStringList names = line.split(QLatin1Char(kSeparator));
    for (int i = 0; i < names.size(); ++i) {
        if (columns->index.contains(names.at(i))) {
            *error = QStringLiteral("столбец «%1» повторяется").arg(names.at(i));
            return false;
        }
        columns->index.insert(names.at(i), i);
    }
    for (int i = 0; i < kRequired.size(); ++i) {
        if (names.value(i) != kRequired.at(i)) {
            *error = QStringLiteral("столбец %1 должен называться «%2»").arg(i + 1).arg(kRequired.at(i));
            return false;
        }
    }
    while (columns->index.contains(QStringLiteral("block_%1_v").arg(columns->blocks + 1)))
        ++columns->blocks;
    while (columns->index.contains(QStringLiteral("block_%1_temperature_c").arg(columns->blockTemperatures + 1)))
        ++columns->blockTemperatures;
    if (columns->blockTemperatures != 0 && columns->blockTemperatures != columns->blocks) {
        *error = QStringLiteral("температур блоков не столько же, сколько напряжений");
        return false;
    }
    const int known = kRequired.size() + columns->blocks + columns->blockTemperatures;
    int optional = 0;
    for (const QString &name : kOptional)
        optional += columns->index.contains(name) ? 1 : 0;
    if (names.size() != known + optional) {
        *error = QStringLiteral("в заголовке неизвестные столбцы");
        return false;
    }
    return true;
}

class RowReader
{
public:
    RowReader(const Columns &columns, const QStringList &cells) : m_columns(columns), m_cells(cells) {}

    bool scaled(const QString &name, double scale, qint32 *value, bool required = true)
    {
        const int i = m_columns.index.value(name, -1);
        if (i < 0)
            return !required;
        if (parseScaled(m_cells.at(i), scale, value))
            return true;
        m_bad = name;
        return false;
    }
    bool integer(const QString &name, qint64 low, qint64 high, qint64 *value)
    {
        const int i = m_columns.index.value(name, -1);
        if (i < 0)
            return true;
        if (parseInteger(m_cells.at(i), low, high, value))
            return true;
        m_bad = name;
        return false;
    }
    QString bad() const { return m_bad; }

private:
    const Columns &m_columns;
    const QStringList &m_cells;
    QString m_bad;
};

bool readRow(const Columns &columns, const QStringList &cells, MinuteRecord *r, QString *error)
{
    if (cells.size() != columns.index.size()) {
        *error = QStringLiteral("%1 ячеек вместо %2").arg(cells.size()).arg(columns.index.size());
        return false;
    }
    qint64 seconds = 0;
    if (!parseTime(cells.at(0), &seconds) || seconds % 60 != 0) {
        *error = QStringLiteral("время «%1» не вида 2026-12-01T10:15:00Z").arg(cells.at(0));
        return false;
    }
    r->minute = seconds / 60;
    RowReader row(columns, cells);
    qint64 mode = 0, mains = 0, contactor = 0, status = 0, samples = 1, vdown = -1, controller = 0;
    bool ok = row.scaled(QStringLiteral("battery_voltage_v"), HistoryScale::kVoltage, &r->voltageMean)
              && row.scaled(QStringLiteral("battery_current_a"), HistoryScale::kCurrent, &r->currentMean)
              && row.scaled(QStringLiteral("battery_temperature_c"), HistoryScale::kTemperature, &r->temperature)
              && row.integer(QStringLiteral("battery_mode"), 0, 255, &mode)
              && row.integer(QStringLiteral("mains_failed"), 0, 1, &mains);
    r->voltageMin = r->voltageMax = r->voltageMean;
    r->currentMin = r->currentMax = r->currentMean;
    ok = ok && row.scaled(QStringLiteral("battery_voltage_v_min"), HistoryScale::kVoltage, &r->voltageMin, false)
         && row.scaled(QStringLiteral("battery_voltage_v_max"), HistoryScale::kVoltage, &r->voltageMax, false)
         && row.scaled(QStringLiteral("battery_current_a_min"), HistoryScale::kCurrent, &r->currentMin, false)
         && row.scaled(QStringLiteral("battery_current_a_max"), HistoryScale::kCurrent, &r->currentMax, false)
         && row.integer(QStringLiteral("contactor"), 0, 1, &contactor)
         && row.integer(QStringLiteral("test_status"), 0, 255, &status)
         && row.integer(QStringLiteral("samples"), 1, 1000000, &samples)
         && row.integer(QStringLiteral("block_vdown_mv"), -1, std::numeric_limits<qint32>::max(), &vdown)
         && row.integer(QStringLiteral("controller_time_utc"), 0, std::numeric_limits<qint64>::max() / 2, &controller);
    for (int b = 1; ok && b <= columns.blocks; ++b) {
        qint32 v = 0, t = 0;
        ok = row.scaled(QStringLiteral("block_%1_v").arg(b), HistoryScale::kBlockVoltage, &v)
             && row.scaled(QStringLiteral("block_%1_temperature_c").arg(b), HistoryScale::kTemperature, &t, false);
        r->blockVoltages.append(v);
        r->blockTemperatures.append(t);
    }
    if (!ok) {
        *error = QStringLiteral("значение столбца «%1» не читается").arg(row.bad());
        return false;
    }
    if (r->voltageMin > r->voltageMean || r->voltageMean > r->voltageMax || r->currentMin > r->currentMean
        || r->currentMean > r->currentMax) {
        *error = QStringLiteral("минимум больше среднего или среднее больше максимума");
        return false;
    }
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

QByteArray HistoryCsv::row(const MinuteRecord &r, int blocks)
{
    QByteArray line = utcText(r.minute * 60);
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
    Columns columns;
    QString why;
    // One bit a plausible minute: a repeated minute is found in a few megabytes however
    // long the table.
    const qint64 first = PlausibleTime::kFirstMinute;
    QBitArray seen(int(PlausibleTime::lastMinute(nowMs) - first + 1));
    qint64 n = 0;
    for (;; ++n) {
        // readLine keeps a byte back for its terminator: this asks for one past the most.
        QByteArray bytes = device->readLine(kMostLineBytes + 2);
        if (bytes.isEmpty()) {
            if (n > 0 && device->atEnd())
                return true;
            *error = n == 0 ? QStringLiteral("строка 1: нет заголовка")
                            : QStringLiteral("строка %1: %2").arg(n + 1).arg(device->errorString());
            return false;
        }
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        else if (bytes.size() > kMostLineBytes)
            why = QStringLiteral("строка длиннее %1 байт").arg(kMostLineBytes);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString line = QString::fromUtf8(bytes);
        MinuteRecord r;
        bool ok = why.isEmpty() && (n == 0 ? readHeader(line, &columns, &why)
                                            : readRow(columns, line.split(QLatin1Char(kSeparator)), &r, &why));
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
