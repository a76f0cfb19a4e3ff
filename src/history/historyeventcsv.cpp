/*
 * Turns a journal entry into one table line, taking both times from the entry's JSON form so that
 * the two outputs agree.
 */
#include "history/historyeventcsv.h"

#include "documents/csvcell.h"
#include "history/historyeventjson.h"

#include <QJsonDocument>
#include <QStringList>

namespace HistoryEventCsv {

QString header()
{
    return QStringLiteral("time_utc;controller_time;kind;text;details\n");
}

QString row(const HistoryEvent &e)
{
    const QJsonObject json = historyEventJson(e);
    // A null controller_time reads back as an empty string, so its cell stays empty.
    return QStringList{json.value(QStringLiteral("time_utc")).toString(),
                       json.value(QStringLiteral("controller_time")).toString(), csvCell(e.kind), csvCell(e.text),
                       csvCell(QString::fromUtf8(QJsonDocument(e.details).toJson(QJsonDocument::Compact)))}
               .join(QLatin1Char(';'))
           + QLatin1Char('\n');
}

}  // namespace HistoryEventCsv
