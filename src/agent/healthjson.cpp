/*
 * Turns the battery assessment structures into JSON objects with fixed English keys.
 * archiveHealthJson picks the newest completed test, has testHealthJson describe it, adds the
 * start time and sets the capacity trend beside it. A figure that is not known becomes an explicit
 * null, so its key stays in the object. The functions keep no state and only read their arguments.
 */
#include "agent/healthjson.h"

#include "health/healthtexts.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <optional>

namespace {

// Derived figures to the controller's own resolution (0.01 A·h, 0.1 °C): digits beyond
// what was measured only mislead a reader.
// A whole number divided by the power of ten is the nearest double to the decimal
// figure, so that it prints with no stray digits.
double rounded(double value, int decimals)
{
    // For example 87.46 at one decimal is scaled to 874.6, rounded to 875 and divided back to
    // 87.5; halves go away from zero.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

QJsonValue optionalNumber(const std::optional<double> &value, int decimals)
{
    // A default QJsonValue is null, which insert() keeps under its key; an undefined value would
    // remove the key instead.
    return value ? QJsonValue(rounded(*value, decimals)) : QJsonValue();
}

const char *verdictKey(HealthVerdict verdict)
{
    // Without a default label the compiler can warn when a new verdict has no key here.
    // NotAssessed leaves the switch and takes the last return.
    switch (verdict) {
    case HealthVerdict::Normal: return "normal";
    case HealthVerdict::Attention: return "attention";
    case HealthVerdict::Replace: return "replace";
    case HealthVerdict::NotAssessed: break;
    }
    return "not_assessed";
}

QJsonArray numbers(const QVector<int> &values)
{
    QJsonArray array;
    for (int value : values)
        array.append(value);
    return array;
}

QJsonObject trendJson(const HealthTrend &trend)
{
    QJsonArray points;
    for (const TrendPoint &point : trend.points) {
        QJsonObject json;
        json.insert(QStringLiteral("start"), point.begin.toUTC().toString(Qt::ISODate));
        json.insert(QStringLiteral("capacity_percent"), rounded(point.capacityPercent, 1));
        points.append(json);
    }
    QJsonObject json;
    json.insert(QStringLiteral("points"), points);
    // Null keeps "no line could be drawn" apart from a flat trend, whose slope is 0.
    json.insert(QStringLiteral("slope_percent_per_year"), trend.hasLine ? QJsonValue(rounded(trend.slopePercentPerYear, 2)) : QJsonValue());
    json.insert(QStringLiteral("falling"), trend.falling);
    json.insert(QStringLiteral("reaches_80_percent"),
                trend.reaches80.isValid() ? QJsonValue(trend.reaches80.toString(Qt::ISODate)) : QJsonValue());
    json.insert(QStringLiteral("reaches_80_percent_within_year"), trend.reaches80WithinYear);
    return json;
}

}  // namespace

QJsonObject testHealthJson(const TestHealth &health)
{
    QJsonObject json;
    json.insert(QStringLiteral("completed"), health.completed);
    json.insert(QStringLiteral("verdict"), QString::fromLatin1(verdictKey(health.verdict)));
    json.insert(QStringLiteral("verdict_text"), verdictText(health.verdict));
    json.insert(QStringLiteral("capacity_percent"), optionalNumber(health.capacityPercent, 1));
    json.insert(QStringLiteral("capacity_percent_is_lower_bound"), health.isLowerBound());
    json.insert(QStringLiteral("delivered_ah"), optionalNumber(health.deliveredAh, 2));
    json.insert(QStringLiteral("capacity_25c_ah"), optionalNumber(health.capacity25Ah, 2));
    json.insert(QStringLiteral("rated_capacity_ah"), optionalNumber(health.ratedCapacityAh, 2));
    json.insert(QStringLiteral("mean_temperature_c"), rounded(health.meanTemperatureC, 1));
    json.insert(QStringLiteral("dropped_sharply"), health.droppedSharply);
    const BlocksHealth &blocks = health.blocks;
    // The ranking's first entry is taken as the weakest block; first() needs a non-empty list, so
    // the emptiness check has to come before it.
    json.insert(QStringLiteral("weakest_block"),
                blocks.available && !blocks.ranking.isEmpty() ? QJsonValue(blocks.ranking.first()) : QJsonValue());
    json.insert(QStringLiteral("weak_blocks"), numbers(blocks.weakBlocks));
    json.insert(QStringLiteral("gaps"), QJsonArray::fromStringList(healthGapTexts(health.gaps)));
    return json;
}

int newestCompletedTest(const ArchiveHealth &health)
{
    int newest = -1;
    for (int i = 0; i < health.tests.size(); ++i) {
        const TestHealth &test = health.tests.at(i);
        // The newest < 0 check stands first so that at(-1) is never evaluated. With completed
        // tests of days 5 and 7 at positions 0 and 2 and an unfinished one of day 9 at position 1,
        // the result is 2. On equal start times the earlier position stays.
        if (test.completed && (newest < 0 || test.begin > health.tests.at(newest).begin))
            newest = i;
    }
    return newest;
}

QJsonObject archiveHealthJson(const ArchiveHealth &health)
{
    QJsonObject json;
    const int newest = newestCompletedTest(health);
    if (newest >= 0) {
        QJsonObject latest = testHealthJson(health.tests.at(newest));
        // testHealthJson leaves the start time out; it is added in UTC, so the text does not
        // depend on the machine's time zone.
        latest.insert(QStringLiteral("start"), health.tests.at(newest).begin.toUTC().toString(Qt::ISODate));
        json.insert(QStringLiteral("latest"), latest);
    } else {
        json.insert(QStringLiteral("latest"), QJsonValue());
    }
    json.insert(QStringLiteral("trend"), trendJson(health.trend));
    return json;
}
