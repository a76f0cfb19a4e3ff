#include "history/seriesreader.h"

#include "history/historyschema.h"
#include "history/historystatement.h"
#include "history/historystore.h"
#include "history/hoursummary.h"
#include "history/plausibletime.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

#include <sqlite3.h>

namespace {

// Steps shorter than this read their minutes: the hours would be mostly cut at the
// steps' edges and save nothing.
const qint64 kHourlyStepSeconds = 3600;

}  // namespace

QVector<HistoryStep> SeriesReader::series(const HistoryQuantity &quantity, qint64 sinceSec, qint64 untilSec,
                                             qint64 stepSeconds) const
{
    return series(QVector<HistoryQuantity>{quantity}, sinceSec, untilSec, stepSeconds).constFirst();
}

QVector<QVector<HistoryStep>> SeriesReader::series(const QVector<HistoryQuantity> &quantities, qint64 sinceSec,
                                                      qint64 untilSec, qint64 stepSeconds) const
{
    m_store.startRead();
    QVector<QVector<HistoryStep>> result(quantities.size());
    m_stepsWalked = 0;
    // Beyond these a step's arithmetic would overflow: no reader asks for them.
    const qint64 far = qint64(1) << 40;
    if (stepSeconds <= 0 || stepSeconds > far || sinceSec < -far || sinceSec > far)
        return result;
    // Only the steps that can hold stored minutes are walked.
    // Two subqueries, each answered from the key's ends: MIN and MAX in one SELECT
    // would scan the whole table. Minutes outside the plausible times are damage: never
    // walked to, nor made seconds (a minute of 2e17 would overflow).
    const qint64 lastPlausible = PlausibleTime::lastMinute(QDateTime::currentMSecsSinceEpoch());
    HistoryStatement bounds(m_store.handle(), QStringLiteral("SELECT (SELECT MIN(minute) FROM minutes WHERE minute >= ?1), "
                                          "(SELECT MAX(minute) FROM minutes WHERE minute <= ?2)"));
    if (!bounds.ok()) {
        m_store.noteReadError();
        return result;
    }
    bounds.bind(1, PlausibleTime::kFirstMinute);
    bounds.bind(2, lastPlausible);
    if (bounds.step() != SQLITE_ROW) {
        m_store.noteReadError();
        return result;
    }
    if (bounds.isNull(0) || bounds.isNull(1))
        return result;
    const qint64 firstStored = bounds.integer(0);
    const qint64 lastStored = bounds.integer(1);
    qint64 from = qMax(sinceSec, firstStored * 60);
    const qint64 to = qMin(untilSec, lastStored * 60);
    if (from > to)
        return result;
    // However far apart the stored minutes, the steps walked are bounded: the newest kept.
    if ((to - from) / stepSeconds >= kMostSeriesSteps)
        from = to - (kMostSeriesSteps - 1) * stepSeconds;
    if (m_store.hasHours() && stepSeconds >= kHourlyStepSeconds)
        return seriesFromHours(quantities, sinceSec, untilSec, stepSeconds, from, to);
    for (int i = 0; i < quantities.size(); ++i) {
        if (quantities.at(i).isValid())
            result[i] = seriesFromMinutes(quantities.at(i), sinceSec, untilSec, stepSeconds, from, to);
    }
    // Part of a series read is no series: the lists go back empty with the problem.
    return m_store.readProblem().isEmpty() ? result : QVector<QVector<HistoryStep>>(quantities.size());
}

QVector<HistoryStep> SeriesReader::seriesFromMinutes(const HistoryQuantity &quantity, qint64 sinceSec,
                                                        qint64 untilSec, qint64 stepSeconds, qint64 from,
                                                        qint64 to) const
{
    QVector<HistoryStep> result;
    // Each step reads its own range of minutes by their key, once, its aggregates
    // coming back as one text: grouping all the rows by a computed step would sort them
    // first, which costs several times the reading. A minute belongs to the step its
    // first second is in.
    const QString mean = quantity.meanSql();
    const QString range = QStringLiteral("FROM minutes WHERE minute BETWEEN lo AND hi AND %1 IS NOT NULL").arg(mean);
    HistoryStatement s(m_store.handle(), QStringLiteral(
        "WITH RECURSIVE steps(k, lo, hi) AS ("
        " SELECT ?1, (?2 + ?1 * ?3 + 59) / 60, MIN((?2 + (?1 + 1) * ?3 + 59) / 60 - 1, ?5 / 60)"
        " UNION ALL SELECT k + 1, (?2 + (k + 1) * ?3 + 59) / 60, MIN((?2 + (k + 2) * ?3 + 59) / 60 - 1, ?5 / 60)"
        " FROM steps WHERE k < ?4) "
        "SELECT k, (SELECT printf('%d %d %.17g %d', COUNT(*), MIN(%1), SUM(%2 * samples) * 1.0 / SUM(samples), "
        "MAX(%3)) %4) FROM steps")
        .arg(quantity.minimumSql(), mean, quantity.maximumSql(), range));
    if (!s.ok()) {
        m_store.noteReadError();
        return result;
    }
    s.bind(1, (from - sinceSec) / stepSeconds);
    s.bind(2, sinceSec);
    s.bind(3, stepSeconds);
    s.bind(4, (to - sinceSec) / stepSeconds);
    s.bind(5, untilSec);
    const double scale = quantity.scale();
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        ++m_stepsWalked;
        const QStringList parts = s.text(1).split(QLatin1Char(' '));
        if (parts.size() != 4 || parts.at(0).toInt() <= 0)
            continue;
        HistoryStep step;
        step.start = sinceSec + s.integer(0) * stepSeconds;
        step.minutes = parts.at(0).toInt();
        step.minimum = parts.at(1).toLongLong() / scale;
        step.mean = parts.at(2).toDouble() / scale;
        step.maximum = parts.at(3).toLongLong() / scale;
        result.append(step);
    }
    m_store.finishRead(rc);
    return result;
}

namespace {

// A step's minutes: the first second of each lies in the step, none after untilSec.
qint64 stepFirstMinute(qint64 sinceSec, qint64 stepSeconds, qint64 k)
{
    return (sinceSec + k * stepSeconds + 59) / 60;
}

qint64 stepLastMinute(qint64 sinceSec, qint64 untilSec, qint64 stepSeconds, qint64 k)
{
    return qMin((sinceSec + (k + 1) * stepSeconds + 59) / 60 - 1, untilSec / 60);
}

// The stored hours of a period in time order, one at a time.
class HourCursor
{
public:
    HourCursor(sqlite3 *db, qint64 firstHour, qint64 lastHour)
        : m_s(db, QStringLiteral("SELECT hour, minutes, samples, v_min, v_sum, v_max, i_min, i_sum, i_max, "
                                 "t_min, t_sum, t_max, blocks FROM hours WHERE hour BETWEEN ?1 AND ?2 ORDER BY hour"))
    {
        if (!m_s.ok())
            return;
        m_s.bind(1, firstHour);
        m_s.bind(2, lastHour);
        next();
    }
    bool ok() const { return m_s.ok(); }
    bool atRow() const { return m_atRow; }
    qint64 hour() const { return m_hour; }
    void next()
    {
        m_rc = m_s.step();
        m_atRow = m_rc == SQLITE_ROW;
        // Read once a row: every quantity of the hour asks for them.
        if (m_atRow) {
            m_hour = m_s.integer(0);
            m_minutes = m_s.integer(1);
            m_samples = m_s.integer(2);
        }
        if (failed())
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_s.get())));
    }
    // The hours stopped on an error, not at their end; error() says which.
    bool failed() const { return m_rc != SQLITE_ROW && m_rc != SQLITE_DONE; }
    QString error() const { return m_error; }
    // The quantity's part of this hour; false when its blocks must be read from the minutes.
    // The hour's blocks are unpacked once for all the quantities asked of it.
    bool part(const HistoryQuantity &quantity, HourSummary::Part *out)
    {
        HourSummary::Part battery;
        battery.minutes = m_minutes;
        battery.samples = m_samples;
        const int which = batteryColumn(quantity);
        if (which >= 0) {
            battery.minimum = m_s.integer(3 + 3 * which);
            battery.sum = m_s.integer(4 + 3 * which);
            battery.maximum = m_s.integer(5 + 3 * which);
            *out = battery;
            return true;
        }
        if (!m_decoded || m_decodedHour != hour()) {
            // One summary for every hour, its blocks' room kept, the blob read in place.
            m_summary.setBattery(0, battery);
            const auto *blob = static_cast<const char *>(sqlite3_column_blob(m_s.get(), 12));
            m_blocksReadable = m_summary.unpackBlocks(
                                   QByteArray::fromRawData(blob, sqlite3_column_bytes(m_s.get(), 12)))
                               && m_summary.blocksUniform();
            m_decodedHour = hour();
            m_decoded = true;
        }
        if (!m_blocksReadable)
            return false;
        *out = m_summary.block(quantity.block() - 1,
                               quantity.kind() == HistoryQuantity::Kind::BlockTemperature ? 1 : 0);
        return true;
    }

private:
    static int batteryColumn(const HistoryQuantity &quantity)
    {
        switch (quantity.kind()) {
        case HistoryQuantity::Kind::BatteryVoltage: return 0;
        case HistoryQuantity::Kind::BatteryCurrent: return 1;
        case HistoryQuantity::Kind::BatteryTemperature: return 2;
        default: return -1;
        }
    }

    HistoryStatement m_s;
    bool m_atRow = false;
    int m_rc = SQLITE_DONE;
    qint64 m_hour = 0;
    qint64 m_minutes = 0;
    qint64 m_samples = 0;
    QString m_error;
    HourSummary m_summary;
    qint64 m_decodedHour = 0;
    bool m_decoded = false;
    bool m_blocksReadable = false;
};

// The quantity over a run of minutes, read from the minutes themselves.
class MinuteRun
{
public:
    MinuteRun(sqlite3 *db, const HistoryQuantity &quantity)
        : m_s(db, QStringLiteral("SELECT COUNT(*), MIN(%1), SUM(%2 * samples), SUM(samples), MAX(%3) FROM minutes "
                                 "WHERE minute BETWEEN ?1 AND ?2 AND %2 IS NOT NULL")
                      .arg(quantity.minimumSql(), quantity.meanSql(), quantity.maximumSql()))
    {
    }
    bool ok() const { return m_s.ok(); }
    HourSummary::Part read(qint64 firstMinute, qint64 lastMinute)
    {
        HourSummary::Part p;
        if (firstMinute > lastMinute)
            return p;
        m_s.reset();
        m_s.bind(1, firstMinute);
        m_s.bind(2, lastMinute);
        const int rc = m_s.step();
        if (rc != SQLITE_ROW && m_error.isEmpty())
            m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_s.get())));
        if (rc == SQLITE_ROW && m_s.integer(0) > 0) {
            p.minutes = m_s.integer(0);
            p.minimum = m_s.integer(1);
            p.sum = m_s.integer(2);
            p.samples = m_s.integer(3);
            p.maximum = m_s.integer(4);
        }
        return p;
    }
    // The first error a read met; empty when every read read.
    QString error() const { return m_error; }

private:
    HistoryStatement m_s;
    QString m_error;
};

}  // namespace

namespace {

HistoryStep stepOf(const HourSummary::Part &total, qint64 start, double scale)
{
    HistoryStep step;
    step.start = start;
    step.minutes = int(total.minutes);
    step.minimum = total.minimum / scale;
    step.mean = total.samples ? double(total.sum) / double(total.samples) / scale : 0.0;
    step.maximum = total.maximum / scale;
    return step;
}

}  // namespace

QVector<QVector<HistoryStep>> SeriesReader::seriesFromHours(const QVector<HistoryQuantity> &quantities,
                                                               qint64 sinceSec, qint64 untilSec, qint64 stepSeconds,
                                                               qint64 from, qint64 to) const
{
    QVector<QVector<HistoryStep>> result(quantities.size());
    const qint64 firstStep = (from - sinceSec) / stepSeconds;
    const qint64 lastStep = (to - sinceSec) / stepSeconds;
    HourCursor hours(m_store.handle(), HistorySchema::hourOf(stepFirstMinute(sinceSec, stepSeconds, firstStep)),
                     HistorySchema::hourOf(stepLastMinute(sinceSec, untilSec, stepSeconds, lastStep)));
    if (!hours.ok() || hours.failed()) {
        m_store.noteReadError(hours.error());
        return result;
    }
    std::vector<std::unique_ptr<MinuteRun>> runs;
    for (const HistoryQuantity &quantity : quantities) {
        runs.push_back(quantity.isValid() ? std::make_unique<MinuteRun>(m_store.handle(), quantity) : nullptr);
        if (runs.back() && !runs.back()->ok()) {
            m_store.noteReadError();
            return result;
        }
    }
    const int count = quantities.size();
    for (QVector<HistoryStep> &steps : result)
        steps.reserve(int(qMin<qint64>(lastStep - firstStep + 1, kMostSeriesSteps)));
    QVector<HourSummary::Part> totals(count);
    for (qint64 k = firstStep; k <= lastStep; ++k) {
        ++m_stepsWalked;
        const qint64 lo = stepFirstMinute(sinceSec, stepSeconds, k);
        const qint64 hi = stepLastMinute(sinceSec, untilSec, stepSeconds, k);
        if (lo > hi)
            continue;
        // The whole hours inside the step come from their rows, the cut hours at its
        // ends from their minutes.
        const qint64 firstHour = HistorySchema::hourOf(lo + 59);
        const qint64 lastHour = HistorySchema::hourOf(hi + 1) - 1;
        std::fill(totals.begin(), totals.end(), HourSummary::Part());
        const auto readEdge = [&](qint64 first, qint64 last) {
            for (int i = 0; i < count; ++i) {
                if (runs[size_t(i)])
                    totals[i].merge(runs[size_t(i)]->read(first, last));
            }
        };
        if (firstHour > lastHour) {
            readEdge(lo, hi);
        } else {
            readEdge(lo, firstHour * 60 - 1);
            while (hours.atRow() && hours.hour() < firstHour)
                hours.next();
            for (; hours.atRow() && hours.hour() <= lastHour; hours.next()) {
                for (int i = 0; i < count; ++i) {
                    if (!runs[size_t(i)])
                        continue;
                    HourSummary::Part part;
                    if (!hours.part(quantities.at(i), &part))
                        part = runs[size_t(i)]->read(hours.hour() * 60, hours.hour() * 60 + 59);
                    totals[i].merge(part);
                }
            }
            readEdge((lastHour + 1) * 60, hi);
        }
        for (int i = 0; i < count; ++i) {
            if (totals.at(i).minutes > 0)
                result[i].append(stepOf(totals.at(i), sinceSec + k * stepSeconds, quantities.at(i).scale()));
        }
        QString why = hours.error();
        for (const auto &run : runs)
            if (why.isEmpty() && run)
                why = run->error();
        if (!why.isEmpty()) {
            m_store.noteReadError(why);
            return QVector<QVector<HistoryStep>>(count);
        }
    }
    return result;
}
