#include "ctl/eventscommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/historysource.h"
#include "history/historydatabase.h"
#include "history/historyeventcsv.h"
#include "history/historyeventjson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

int fail(const JobResult &result)
{
    ConsoleOutput::err(result.errorText + QLatin1Char('\n'));
    return result.exitCode;
}

QString localTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString peopleText(const QVector<HistoryEvent> &events)
{
    QString text;
    for (const HistoryEvent &e : events)
        text += QStringLiteral("%1  %2\n").arg(localTime(e.timeUtcMs), e.text);
    if (events.isEmpty())
        text = QStringLiteral("Событий нет.\n");
    return text;
}

QString csvText(const QVector<HistoryEvent> &events)
{
    QString text = HistoryEventCsv::header();
    for (const HistoryEvent &e : events)
        text += HistoryEventCsv::row(e);
    return text;
}

}  // namespace

int runEventsCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("events [--serial НОМЕР | --port ПОРТ] [--since ВРЕМЯ] [--until ВРЕМЯ] "
                                    "[--kind ВИД] [--json | --csv]"),
                     QStringLiteral("Журнал событий контроллера, который ведут программа и агент: аварии сети,\n"
                                    "аварии контроллера, режимы батареи, тесты, связь, записи настроек, часы,\n"
                                    "прошивки. Вид события: mains_failed, alarm_raised, test_ended и т. п."));
    HistorySource::addOptions(line);
    line.addOption(QCommandLineOption(QStringLiteral("kind"), QStringLiteral("только события этого вида (можно через запятую)"),
                                      QStringLiteral("ВИД")));
    line.addOption(QCommandLineOption(QStringLiteral("csv"), QStringLiteral("таблица CSV на стандартный вывод")));
    line.addJsonOption();
    if (!line.parse(arguments, 0, 0))
        return line.exitCode();
    if (line.json() && line.isSet(QStringLiteral("csv")))
        return line.wrongUsage(QStringLiteral("Параметры --json и --csv исключают друг друга."));
    EventQuery query;
    JobResult result = HistorySource::period(line, &query.sinceMs, &query.untilMs);
    if (!result.ok())
        return line.wrongUsage(result.errorText);
    if (line.isSet(QStringLiteral("kind")))
        query.kinds = line.value(QStringLiteral("kind")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    HistoryDatabase db;
    QString serial;
    result = HistorySource::open(line, &db, &serial);
    if (!result.ok())
        return fail(result);
    const QVector<HistoryEvent> events = db.events(query);
    result = HistorySource::lastRead(db);
    if (!result.ok())
        return fail(result);
    if (line.json()) {
        QJsonArray list;
        for (const HistoryEvent &e : events)
            list.append(historyEventJson(e));
        ConsoleOutput::json(QStringLiteral("events"), QJsonObject{{QStringLiteral("serial"), serial}, {QStringLiteral("events"), list}});
    } else if (line.isSet(QStringLiteral("csv"))) {
        ConsoleOutput::out(csvText(events));
    } else {
        ConsoleOutput::out(peopleText(events));
    }
    return ExitDone;
}
