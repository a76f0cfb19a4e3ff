/*
 * Turns one journal entry into the JSON object that its readers get, adding a class worked out
 * from the entry's kind and details.
 */
#include "history/historyeventjson.h"

#include "documents/alarmclassification.h"

#include <QDateTime>

// Both times are written in UTC: timeUtcMs 1500 gives 1970-01-01T00:00:01.500Z.
QJsonObject historyEventJson(const HistoryEvent &event)
{
    QJsonObject o;
    o.insert(QStringLiteral("time_utc"), QDateTime::fromMSecsSinceEpoch(event.timeUtcMs, Qt::UTC)
                                             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    // A controllerTime of 0 means not known, so it becomes null and not a date in 1970.
    o.insert(QStringLiteral("controller_time"),
             event.controllerTime ? QJsonValue(QDateTime::fromSecsSinceEpoch(event.controllerTime, Qt::UTC)
                                                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")))
                                  : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("kind"), event.kind);
    // The class is worked out at each conversion; the entry itself has no such field.
    o.insert(QStringLiteral("class"), alarmClassKey(AlarmClassification::eventClass(event.kind, event.details)));
    o.insert(QStringLiteral("text"), event.text);
    o.insert(QStringLiteral("details"), event.details);
    return o;
}
