/*
 * Writes the drift verdicts as JSON, from the single block up to the whole report, with the enum
 * values turned into fixed text keys. A measured value that is unknown stays in the object as
 * null, whereas a field that has no meaning in the block's state is left out altogether. Readers
 * should therefore check the state or the flag before they look for a direction or a date.
 */
#include "health/floatdriftjson.h"

#include <QJsonArray>
#include <QtMath>

namespace {

// Millivolts to a tenth: finer than the controller reads a block.
QJsonValue millivolts(const std::optional<double> &value)
{
    return value ? QJsonValue(qRound(*value * 10.0) / 10.0) : QJsonValue();
}

}  // namespace

QString driftStateKey(BlockDrift::State state)
{
    // There is no default branch, so a compiler can warn when a new state lacks its key.
    switch (state) {
    case BlockDrift::State::TooFewDays: return QStringLiteral("too_few_days");
    case BlockDrift::State::NoThreshold: return QStringLiteral("no_threshold");
    case BlockDrift::State::Steady: return QStringLiteral("steady");
    case BlockDrift::State::Beyond: return QStringLiteral("beyond");
    case BlockDrift::State::Approaching: return QStringLiteral("approaching");
    }
    return QString();
}

QString driftDirectionKey(BlockDrift::Direction direction)
{
    return direction == BlockDrift::Direction::Below ? QStringLiteral("below") : QStringLiteral("above");
}

QJsonObject blockDriftJson(const BlockDrift &drift)
{
    QJsonObject json;
    json.insert(QStringLiteral("block"), drift.block);
    json.insert(QStringLiteral("deviation_mv"), millivolts(drift.deviationMv));
    json.insert(QStringLiteral("trend_mv_per_week"), millivolts(drift.trendMvPerWeek));
    json.insert(QStringLiteral("flagged"), drift.flagged());
    json.insert(QStringLiteral("state"), driftStateKey(drift.state));
    // An unflagged block still holds the default direction, Below, which would read as a finding
    // if it were written.
    if (drift.flagged())
        json.insert(QStringLiteral("direction"), driftDirectionKey(drift.direction));
    // The two dates exclude each other: a run has a start, a trend has an expected end.
    if (drift.state == BlockDrift::State::Beyond)
        json.insert(QStringLiteral("since"), drift.since.toString(Qt::ISODate));
    if (drift.state == BlockDrift::State::Approaching)
        json.insert(QStringLiteral("expected"), drift.expected.toString(Qt::ISODate));
    return json;
}

QJsonObject floatDriftJson(const FloatDriftReport &report)
{
    // One pass fills both arrays, so the flagged numbers keep the order of the blocks.
    QJsonArray blocks, flagged;
    for (const BlockDrift &drift : report.blocks) {
        blocks.append(blockDriftJson(drift));
        if (drift.flagged())
            flagged.append(drift.block);
    }
    QJsonObject json;
    // Written as held, without the rounding to a tenth that the blocks' values get.
    json.insert(QStringLiteral("threshold_mv"), report.thresholdMv ? QJsonValue(*report.thresholdMv) : QJsonValue());
    json.insert(QStringLiteral("last_day"), report.lastDay.isValid() ? QJsonValue(report.lastDay.toString(Qt::ISODate))
                                                                     : QJsonValue());
    json.insert(QStringLiteral("days"), report.days);
    json.insert(QStringLiteral("flagged_blocks"), flagged);
    json.insert(QStringLiteral("blocks"), blocks);
    return json;
}
