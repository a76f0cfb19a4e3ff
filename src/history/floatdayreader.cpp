/*
 * Condenses the minutes on float into one FloatDay per local day, holding how far each block lay
 * on average from the mean of its minute. floatDays selects minutes on float without a running
 * test or a mains failure, unpacks their voltages and feeds them to the gatherer. add only sums;
 * finish turns the sums into means in place, so it is called once, after the last row. A failed
 * read gives no days at all.
 */
#include "history/floatdayreader.h"

#include "history/blockpacking.h"
#include "history/historyschema.h"
#include "history/historystatement.h"
#include "history/historystore.h"

#include <QDateTime>

#include <limits>
#include <map>

#include <sqlite3.h>

namespace {

// Sums the minutes of float into their plant days. The local day of a moment is looked
// up only when the moment leaves the day before: a year of minutes costs a few hundred
// calendar look-ups, not half a million.
class FloatDayGatherer
{
public:
    void add(qint64 secs, qint32 vdown, const qint32 *volts, int count)
    {
        int present = 0;
        qint64 sum = 0;
        for (int b = 0; b < count; ++b) {
            // A block read as 0 gave no reading: it neither moves the mean nor deviates.
            if (volts[b] != 0) {
                sum += volts[b];
                ++present;
            }
        }
        // A lone reading is its own mean and would count as a deviation of 0.
        if (present < 2)
            return;
        FloatDay &day = dayOf(secs);
        // Readings 2250, 2260 and 0 give a mean of 2255 and deviations of -5 and +5; the third
        // block is left out.
        const double mean = double(sum) / present;
        // Grows to the widest minute of the day, with new places at zero; a narrower minute leaves
        // the rest alone.
        if (day.deviationsMv.size() < count) {
            day.deviationsMv.resize(count);
            day.counts.resize(count);
        }
        for (int b = 0; b < count; ++b) {
            if (volts[b] != 0) {
                day.deviationsMv[b] += volts[b] - mean;
                ++day.counts[b];
            }
        }
        ++day.minutes;
        // The day keeps the last value known; -1 stands for a NULL column.
        if (vdown >= 0)
            day.blockVdown = vdown;
    }

    QVector<FloatDay> finish()
    {
        QVector<FloatDay> days;
        for (auto &entry : m_days) {
            FloatDay &day = entry.second;
            for (int b = 0; b < day.counts.size(); ++b)
                if (day.counts.at(b) > 0)
                    day.deviationsMv[b] /= day.counts.at(b);
            days.append(day);
        }
        return days;
    }

private:
    FloatDay &dayOf(qint64 secs)
    {
        if (!m_current || secs < m_dayStart || secs >= m_dayEnd) {
            const QDate date = QDateTime::fromSecsSinceEpoch(secs).date();
            m_dayStart = QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
            // Taken from the next midnight, not by adding 24 hours, so days on which the clocks
            // change keep their true length.
            m_dayEnd = QDateTime(date.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
            // Map entries do not move when others are added, so the pointer stays good. A clock
            // that jumps back finds its day again, and the key order gives finish the days oldest
            // first.
            m_current = &m_days[date.toJulianDay()];
            m_current->day = date;
        }
        return *m_current;
    }

    std::map<qint64, FloatDay> m_days;
    FloatDay *m_current = nullptr;
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
};

}  // namespace

QVector<FloatDay> FloatDayReader::floatDays(qint64 fromMinute, qint64 toMinute) const
{
    m_store.startRead();
    HistoryStatement s(m_store.handle(), QStringLiteral(
        "SELECT minute, controller_time, block_vdown, blocks FROM minutes WHERE minute >= ?1 AND minute <= ?2 "
        "AND mode = ?3 AND test_status <> ?4 AND (flags & ?5) = 0 ORDER BY minute"));
    if (!s.ok()) {
        m_store.noteReadError();
        return {};
    }
    s.bind(1, fromMinute);
    s.bind(2, toMinute);
    s.bind(3, qint64(HistorySchema::kFloatMode));
    s.bind(4, qint64(HistorySchema::kTestRunning));
    s.bind(5, qint64(HistorySchema::MainsFailedFlag));
    FloatDayGatherer gatherer;
    // Reused for each row; count keeps add from reading what a wider minute left behind.
    QVector<qint32> volts(HistorySchema::kMostBlocks);
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        // SQLite's pointer holds only until the next step, so the blob is unpacked at once.
        const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(s.get(), 3));
        const int count = BlockPacking::voltages(blob, sqlite3_column_bytes(s.get(), 3), volts.data(), HistorySchema::kMostBlocks);
        const qint64 controller = s.integer(1);
        const qint64 minute = s.integer(0);
        // A minute no clock can reach is damage, not a day to judge.
        if (controller <= 0 && (minute < 0 || minute > std::numeric_limits<qint64>::max() / 60))
            continue;
        // The controller's own time decides the day where it is known, otherwise the recorded
        // minute turned into seconds.
        gatherer.add(controller > 0 ? controller : minute * 60, s.isNull(2) ? -1 : qint32(s.integer(2)),
                     volts.constData(), count);
    }
    return m_store.finishRead(rc) ? gatherer.finish() : QVector<FloatDay>();
}
