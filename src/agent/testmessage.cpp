/*
 * Builds the JSON message for one archived test and the topic leaf it goes under; both write the
 * start in UTC, so they agree whatever the local time zone.
 */
#include "agent/testmessage.h"

#include "agent/healthjson.h"

#include <QJsonValue>

QString testTopicLeaf(const TestData &test)
{
    return QStringLiteral("tests/") + test.begin_datetime.toUTC().toString(Qt::ISODate);
}

QJsonObject testMessage(const TestData &test, const TestHealth &health)
{
    QJsonObject json;
    json.insert(QStringLiteral("start"), test.begin_datetime.toUTC().toString(Qt::ISODate));
    json.insert(QStringLiteral("start_unix"), test.begin_datetime.toSecsSinceEpoch());
    json.insert(QStringLiteral("duration_s"), qint64(test.duration));
    json.insert(QStringLiteral("end_code"), test.end_code);
    bool ok = false;
    const double capacity = test.summ_capacity.trimmed().toDouble(&ok);
    // A capacity that does not read as a number goes out as null, so it cannot be taken for a test
    // that delivered 0.
    json.insert(QStringLiteral("capacity_ah"), ok ? QJsonValue(capacity) : QJsonValue());
    json.insert(QStringLiteral("points"), test.points.size());
    json.insert(QStringLiteral("assessment"), testHealthJson(health));
    return json;
}
