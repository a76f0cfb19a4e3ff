/*
 * Shows the controller's clock beside the computer's, or sets it. runClockCommand() first settles
 * all that the words alone can decide, namely the action, the number of words, the zone and the
 * time, and only then opens the port, so a wrong command line does not reach the controller. It
 * then hands the session to getClock() or setClock(), which print text or JSON and return the exit
 * code. The moment to set and the zone travel separately, as a QDateTime and a ZoneOption.
 */
#include "ctl/clockcommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllerjobs.h"
#include "ctl/controllersession.h"
#include "ctl/zoneoption.h"
#include "documents/clockzone.h"

#include <QJsonObject>

namespace {

// Qt writes a local time in ISO form without its offset. Turning it into a time with a fixed
// offset keeps the moment and adds the offset, as in 2024-03-01T10:15:00+03:00.
QString offsetText(const QDateTime &dateTime)
{
    return dateTime.toOffsetFromUtc(dateTime.offsetFromUtc()).toString(Qt::ISODate);
}

int getClock(ControllerSession &session, bool json)
{
    LiveState state;
    const JobResult result = ControllerJobs::fetchLiveState(session, &state);
    if (!result.ok()) {
        ConsoleOutput::err(result.errorText);
        return result.exitCode;
    }
    // Taken after the controller has answered, so the time the read took is part of the
    // difference.
    const QDateTime pc = QDateTime::currentDateTime();
    // Positive when the controller is ahead: 10:15:30 against 10:15:00 in the same zone gives 30.
    // Seconds since the epoch are compared, so differing zones do not count as a difference.
    const qint64 difference = state.dateTime.toSecsSinceEpoch() - pc.toSecsSinceEpoch();
    if (json) {
        ConsoleOutput::json(QStringLiteral("clock"), QJsonObject{{QStringLiteral("controller_time"), offsetText(state.dateTime)},
                                        {QStringLiteral("controller_time_unix"), state.dateTime.toSecsSinceEpoch()},
                                        {QStringLiteral("computer_time"), offsetText(pc)},
                                        {QStringLiteral("difference_s"), difference}});
    } else {
        // Both times are printed without a zone, so with differing zones they can look hours apart
        // beside a small difference.
        ConsoleOutput::out(QStringLiteral("Часы контроллера: %1\nЧасы компьютера: %2\nРазница: %3 с")
                               .arg(state.dateTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                                    pc.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                               .arg(difference));
    }
    return ExitDone;
}

int setClock(ControllerSession &session, const QDateTime &dateTime, const ZoneOption &zone, bool json)
{
    const JobResult result = session.setClock(dateTime, clockZoneByte(zone.hours, zone.minutes));
    if (!result.ok()) {
        ConsoleOutput::err(result.errorText);
        return result.exitCode;
    }
    // The same moment written in the zone that was set, whatever zone dateTime came in.
    const QDateTime inZone = dateTime.toOffsetFromUtc(zone.offsetSeconds());
    // The JSON gives the zone in quarters of an hour: +05:30 is 5 * 4 + 30 / 15 = 22.
    if (json)
        ConsoleOutput::json(QStringLiteral("clock-set"), QJsonObject{{QStringLiteral("set_time"), inZone.toString(Qt::ISODate)},
                                        {QStringLiteral("set_time_unix"), dateTime.toSecsSinceEpoch()},
                                        {QStringLiteral("zone_quarter_hours"), zone.hours * 4 + zone.minutes / 15}});
    else
        ConsoleOutput::out(QStringLiteral("Успешно установлено время.\n%1").arg(inZone.toString(Qt::ISODate)));
    return ExitDone;
}

} // namespace

int runClockCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("clock get|sync|set [\"ГГГГ-ММ-ДД ЧЧ:ММ:СС\"] --port ПОРТ [--zone ±ЧЧ:ММ] [--json]"),
                     QStringLiteral("Часы контроллера.\n"
                                    "  get   показать часы контроллера и их расхождение с часами компьютера\n"
                                    "  sync  установить время и пояс компьютера («Синхронизировать время»)\n"
                                    "  set   установить указанное время в поясе --zone («Записать: дату/время»)"));
    line.addPositional(QStringLiteral("ДЕЙСТВИЕ"), QStringLiteral("get, sync или set"));
    line.addPositional(QStringLiteral("ВРЕМЯ"), QStringLiteral("для set: \"2024-03-01 10:15:00\" в поясе --zone"));
    line.addPortOption();
    line.addOption(QCommandLineOption(QStringLiteral("zone"),
                                      QStringLiteral("часовой пояс контроллера, например +03:00 или -03:30;\n"
                                                     "для sync по умолчанию пояс компьютера"),
                                      QStringLiteral("±ЧЧ:ММ")));
    line.addJsonOption();
    if (!line.parse(arguments, 1, 2))
        return line.exitCode();
    // parse() let through one or two words, so a first one exists.
    const QString action = line.positional().first();
    const int words = line.positional().size();
    if (action != QLatin1String("get") && action != QLatin1String("sync") && action != QLatin1String("set"))
        return line.wrongUsage(QStringLiteral("Неизвестное действие: %1.").arg(action));
    // set takes exactly two words, the others exactly one. Since only one or two can arrive here,
    // a wrong count means a missing time for set and a superfluous word for get and sync.
    if (action == QLatin1String("set") ? words != 2 : words != 1)
        return line.wrongUsage(action == QLatin1String("set")
                                   ? QStringLiteral("Не хватает параметра: ВРЕМЯ.")
                                   : QStringLiteral("Лишний параметр: %1.").arg(line.positional().value(1)));
    const bool zoneGiven = line.isSet(QStringLiteral("zone"));
    if (action == QLatin1String("get") && zoneGiven)
        return line.wrongUsage(QStringLiteral("Параметр --zone не нужен для get."));
    // The written time carries no zone of its own, so set does not fall back on the computer's
    // zone as sync does.
    if (action == QLatin1String("set") && !zoneGiven)
        return line.wrongUsage(QStringLiteral("Для set укажите часовой пояс: --zone ±ЧЧ:ММ."));
    const ZoneOption zone = zoneGiven ? ZoneOption::parse(line.value(QStringLiteral("zone"))) : ZoneOption::ofComputer();
    if (!zone.ok)
        return line.wrongUsage(QStringLiteral("Часовой пояс не разобран: %1. Нужно ±ЧЧ:ММ, часы от -12 до 13, "
                                              "минуты 00, 15, 30 или 45.").arg(line.value(QStringLiteral("zone"))));
    // The current moment is what sync writes; set replaces it below.
    QDateTime dateTime = QDateTime::currentDateTime();
    if (action == QLatin1String("set")) {
        const QDateTime written = QDateTime::fromString(line.positional().at(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!written.isValid())
            return line.wrongUsage(QStringLiteral("Время не разобрано: %1. Нужно \"ГГГГ-ММ-ДД ЧЧ:ММ:СС\".")
                                       .arg(line.positional().at(1)));
        // Only the date and time fields of the parsed value are used, now read in the given zone:
        // 2024-03-01 10:15:00 with +03:00 is the moment 07:15:00 UTC.
        dateTime = QDateTime(written.date(), written.time(), Qt::OffsetFromUTC, zone.offsetSeconds());
    }
    // Comes after the last check of the words and before the port is opened.
    if (line.stopsBeforeWork())
        return ExitDone;
    ControllerSession session;
    const JobResult port = session.usePort(line.port());
    if (!port.ok()) {
        ConsoleOutput::err(port.errorText);
        return port.exitCode;
    }
    if (action == QLatin1String("get"))
        return getClock(session, line.json());
    // The action is known to be sync or set here, and the two differ only in the time and zone
    // prepared above.
    return setClock(session, dateTime, zone, line.json());
}
