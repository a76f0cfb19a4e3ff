/*
 * Prints the stored event journals of one or more controllers as text, CSV or JSON. The options
 * become one EventQuery, each selected controller's journal is opened, and the same query runs on
 * all of them. The entries, each tagged with its controller's serial, are merged into one list by
 * time and passed to a single printer. The serial is shown per entry only when several controllers
 * were selected, whether or not each has matching events. Printing waits until every journal has
 * been read, so a failure on the way never leaves a partial list on standard output.
 */
#include "ctl/eventscommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/historysource.h"
#include "history/historydatabase.h"
#include "history/historyeventcsv.h"
#include "history/historyeventjson.h"
#include "history/historyeventkinds.h"

#include <QJsonArray>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

int fail(const JobResult &result)
{
    ConsoleOutput::err(result.errorText + QLatin1Char('\n'));
    return result.exitCode;
}

// One entry and the controller whose journal holds it.
struct SerialEvent
{
    QString serial;
    HistoryEvent event;
};

QString peopleText(const QVector<SerialEvent> &events, bool withSerial)
{
    QString text;
    for (const SerialEvent &e : events)
        text += withSerial ? QStringLiteral("%1  %2  %3\n").arg(HistorySource::localTime(e.event.timeUtcMs), e.serial, e.event.text)
                           : QStringLiteral("%1  %2\n").arg(HistorySource::localTime(e.event.timeUtcMs), e.event.text);
    // Only the text form says in words that nothing matched; CSV then prints just its header and
    // JSON an empty list.
    if (events.isEmpty())
        text = QStringLiteral("Событий нет.\n");
    return text;
}

QString csvText(const QVector<SerialEvent> &events, bool withSerial)
{
    // The extra column leads both the header and each row, so the two conditions must stay the
    // same. No line ends are added here: header() and row() have to bring their own.
    QString text = (withSerial ? QStringLiteral("serial;") : QString()) + HistoryEventCsv::header();
    for (const SerialEvent &e : events)
        text += (withSerial ? e.serial + QLatin1Char(';') : QString()) + HistoryEventCsv::row(e.event);
    return text;
}

void printJson(const QVector<SerialEvent> &events, const QStringList &serials)
{
    // Decided by the controllers selected, not by those with events, so the document's shape does
    // not change with the period or kind asked for.
    const bool several = serials.size() > 1;
    QJsonArray list;
    for (const SerialEvent &e : events) {
        QJsonObject entry = historyEventJson(e.event);
        if (several)
            entry.insert(QStringLiteral("serial"), e.serial);
        list.append(entry);
    }
    // With one controller its serial stands once at the top; with several, each entry carries its
    // own and "serials" lists all the selected ones, including those without events.
    QJsonObject document{{QStringLiteral("serial"), several ? QString() : serials.first()}, {QStringLiteral("events"), list}};
    if (several)
        document.insert(QStringLiteral("serials"), QJsonArray::fromStringList(serials));
    ConsoleOutput::json(QStringLiteral("events"), document);
}

// A kind this program writes, or one a newer program wrote into one of the journals.
QString unknownKind(const QStringList &asked, const std::vector<std::unique_ptr<HistoryDatabase>> &journals)
{
    // Kinds found in the opened journals count as known too, so the check can only run after they
    // are opened.
    QStringList known = HistoryEventKinds::known();
    for (const auto &db : journals)
        known += db->eventKinds();
    for (const QString &kind : asked)
        if (!known.contains(kind))
            return kind;
    // An empty result means that every asked kind is known. It cannot be mistaken for a kind,
    // because the caller splits --kind with empty parts skipped.
    return QString();
}

} // namespace

int runEventsCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("events [--serial НОМЕР | --port ПОРТ] [--since ВРЕМЯ] [--until ВРЕМЯ] "
                                    "[--kind ВИД] [--json | --csv]"),
                     QStringLiteral("Журнал событий контроллера, который ведут программа и агент: аварии сети,\n"
                                    "аварии контроллера, режимы батареи, тесты, связь, записи настроек, часы,\n"
                                    "прошивки. Вид события: mains_failed, alarm_raised, test_ended и т. п.\n"
                                    "Без --serial и --port журналы всех контроллеров папки вместе, со столбцом\n"
                                    "заводского номера, если их несколько. Время в местном поясе ПК со смещением."));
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
    // A period that cannot be used is an error of the command line, so it gets the usage exit code
    // and not the one fail() would return.
    if (!result.ok())
        return line.wrongUsage(result.errorText);
    // "a,,b" gives the two kinds a and b, while a lone comma gives none, the same as leaving
    // --kind out. Spaces are not trimmed: "a, b" asks for " b".
    if (line.isSet(QStringLiteral("kind")))
        query.kinds = line.value(QStringLiteral("kind")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The option checks above still run in this case, but no journal has been looked up or opened.
    // Kinds are not checked yet, since that takes the journals.
    if (line.stopsBeforeWork())
        return ExitDone;
    QStringList serials;
    result = HistorySource::serials(line, &serials);
    if (!result.ok())
        return fail(result);
    // Runs parallel to serials: journals[i] belongs to serials[i], which the merging loop relies
    // on. Holding pointers keeps each database at its address while the vector grows.
    std::vector<std::unique_ptr<HistoryDatabase>> journals;
    for (const QString &serial : serials) {
        journals.push_back(std::make_unique<HistoryDatabase>());
        result = HistorySource::openSerial(line, serial, journals.back().get());
        // One journal that cannot be opened ends the whole command, rather than dropping that
        // controller from the merged list unnoticed.
        if (!result.ok())
            return fail(result);
    }
    const QString unknown = unknownKind(query.kinds, journals);
    if (!unknown.isEmpty())
        return line.wrongUsage(QStringLiteral("Неизвестный вид события: %1. Известные: %2.")
                                   .arg(unknown, HistoryEventKinds::known().join(QStringLiteral(", "))));
    QVector<SerialEvent> events;
    // Entries are appended in the order of serials, and the stable sort below keeps that order for
    // entries of the same millisecond, so repeated runs list them alike.
    for (std::size_t i = 0; i < journals.size(); ++i) {
        for (const HistoryEvent &e : journals.at(i)->events(query))
            events.append(SerialEvent{serials.at(int(i)), e});
        // events() returns only a list, so a failed read could pass for a journal without matches;
        // this check has to follow each query before the next journal is read.
        result = HistorySource::lastRead(*journals.at(i));
        if (!result.ok())
            return fail(result);
    }
    // One journal of the folder, oldest first, the controllers' entries between each other.
    std::stable_sort(events.begin(), events.end(),
                     [](const SerialEvent &a, const SerialEvent &b) { return a.event.timeUtcMs < b.event.timeUtcMs; });
    if (line.json())
        printJson(events, serials);
    else if (line.isSet(QStringLiteral("csv")))
        ConsoleOutput::out(csvText(events, serials.size() > 1));
    else
        ConsoleOutput::out(peopleText(events, serials.size() > 1));
    return ExitDone;
}
