/*
 * Finds out which controller's history a command means, opens it, and turns the period options
 * into milliseconds since the epoch. A command calls addOptions first and, once the line is
 * parsed, asks serial() for exactly one controller or serials() for one or more. Both follow one
 * order: --serial wins, then the controller at the port, then what the history folder holds.
 * openSerial opens the database of a serial, and lastRead is to be asked after each read, as it is
 * what turns a read problem into a JobResult.
 */
#include "ctl/historysource.h"

#include "ctl/controllersession.h"
#include "documents/settingsdocument.h"
#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "link/plantsession.h"

#include <QDateTime>
#include <QRegularExpression>

#include <limits>

void HistorySource::addOptions(CommandLine &line, bool withPeriod)
{
    line.addOption(QCommandLineOption(QStringLiteral("history-dir"),
                                      QStringLiteral("папка истории (по умолчанию $XDG_DATA_HOME/zarion/history)"),
                                      QStringLiteral("ПАПКА")));
    line.addOption(QCommandLineOption(QStringLiteral("serial"), QStringLiteral("заводской номер контроллера"),
                                      QStringLiteral("НОМЕР")));
    line.addPortOption(CommandLine::PortNeed::Optional);
    if (!withPeriod)
        return;
    line.addOption(QCommandLineOption(QStringLiteral("since"),
                                      QStringLiteral("с этого момента: 2026-12-01T10:15:00Z, 2026-12-01T13:15:00 "
                                                     "(местное время),\n2026-12-01, today, yesterday или назад от "
                                                     "текущего времени: -90s, -15m, -1h, -7d, -2w"),
                                      QStringLiteral("ВРЕМЯ")));
    line.addOption(QCommandLineOption(QStringLiteral("until"), QStringLiteral("по этот момент включительно"),
                                      QStringLiteral("ВРЕМЯ")));
}

QString HistorySource::folder(const CommandLine &line)
{
    return HistoryPaths::folder(line.value(QStringLiteral("history-dir")));
}

JobResult HistorySource::serial(const CommandLine &line, QString *serial)
{
    // A given serial is taken as it is, with no look at the folder or a controller; whether it has
    // a history shows only in openSerial.
    if (line.isSet(QStringLiteral("serial"))) {
        *serial = line.value(QStringLiteral("serial"));
        return JobResult::done();
    }
    if (!line.port().isEmpty()) {
        ControllerSession session;
        JobResult result = session.usePort(line.port());
        if (result.ok())
            result = session.readSettings();
        if (!result.ok())
            return result;
        SettingsDocument settings;
        settings.load(result.document);
        *serial = PlantSession::serialOf(settings);
        if (serial->isEmpty())
            return JobResult::failed(ExitLinkFailed, QStringLiteral("Заводской номер контроллера не прочитан из его настроек."));
        return JobResult::done();
    }
    const QStringList serials = HistoryPaths::serials(folder(line));
    // A single controller in the folder needs no choice. With several the user gets their list and
    // is asked for --serial, because a guess could read or import into the wrong history.
    if (serials.size() == 1) {
        *serial = serials.first();
        return JobResult::done();
    }
    if (serials.isEmpty())
        return JobResult::failed(ExitWrongUsage, QStringLiteral("В папке %1 нет истории ни одного контроллера.").arg(folder(line)));
    return JobResult::failed(ExitWrongUsage, QStringLiteral("В папке %1 история нескольких контроллеров (%2): укажите --serial.")
                                                 .arg(folder(line), serials.join(QStringLiteral(", "))));
}

JobResult HistorySource::serials(const CommandLine &line, QStringList *serials)
{
    if (line.isSet(QStringLiteral("serial")) || !line.port().isEmpty()) {
        QString one;
        // On failure the list holds one empty string, so the result has to be checked before the
        // list is used.
        const JobResult result = serial(line, &one);
        *serials = QStringList{one};
        return result;
    }
    *serials = HistoryPaths::serials(folder(line));
    if (serials->isEmpty())
        return JobResult::failed(ExitWrongUsage, QStringLiteral("В папке %1 нет истории ни одного контроллера.").arg(folder(line)));
    return JobResult::done();
}

JobResult HistorySource::open(const CommandLine &line, HistoryDatabase *db, QString *serial)
{
    // The parameter serial hides the method of the same name, hence the qualified call. *serial
    // stays set even if the database then fails to open.
    const JobResult result = HistorySource::serial(line, serial);
    return result.ok() ? openSerial(line, *serial, db) : result;
}

JobResult HistorySource::openSerial(const CommandLine &line, const QString &serial, HistoryDatabase *db)
{
    const QString path = HistoryPaths::databasePath(folder(line), serial);
    const HistoryDatabase::OpenResult opened = db->open(path, false);
    if (opened == HistoryDatabase::OpenResult::Opened)
        return JobResult::done();
    if (opened == HistoryDatabase::OpenResult::Missing)
        return JobResult::failed(ExitLinkFailed, QStringLiteral("Истории контроллера № %1 нет (%2).").arg(serial, path));
    // The same words the windows show for the file.
    return JobResult::failed(ExitLinkFailed, db->openProblem());
}

JobResult HistorySource::lastRead(const HistoryDatabase &db)
{
    if (db.readProblem().isEmpty())
        return JobResult::done();
    return JobResult::failed(ExitLinkFailed, db.readProblem());
}

namespace {

// "-90s", "-15m", "-1h", "-7d", "-2w": that long before now.
bool parseBackFromNow(const QString &text, qint64 nowMs, qint64 *msSinceEpoch)
{
    static const QRegularExpression back(QStringLiteral("^-(\\d{1,6})([smhdw])$"));
    const QRegularExpressionMatch m = back.match(text);
    if (!m.hasMatch())
        return false;
    const QChar unit = m.captured(2).at(0);
    // Only w is left for the last branch, since the pattern lets no other letter through. Six
    // digits at most keep the product in range: 999999 weeks are about 6e14 ms. Units have fixed
    // lengths, so -1d is 86400 seconds back, which is another clock time if the clocks were
    // changed in between.
    const qint64 seconds = unit == QLatin1Char('s') ? 1 : unit == QLatin1Char('m') ? 60 : unit == QLatin1Char('h') ? 3600
                         : unit == QLatin1Char('d') ? 86400 : 7 * 86400;
    *msSinceEpoch = nowMs - m.captured(1).toLongLong() * seconds * 1000;
    return true;
}

// "now", "today", "yesterday": the local midnights are those of the PC's time zone.
bool parseWord(const QString &text, qint64 nowMs, qint64 *msSinceEpoch)
{
    if (text == QLatin1String("now")) {
        *msSinceEpoch = nowMs;
        return true;
    }
    const int daysBack = text == QLatin1String("today") ? 0 : text == QLatin1String("yesterday") ? 1 : -1;
    if (daysBack < 0)
        return false;
    // The day is taken off the local calendar date and midnight is built from it afterwards, so
    // yesterday starts at its own midnight even when a day had 23 or 25 hours.
    const QDate day = QDateTime::fromMSecsSinceEpoch(nowMs).date().addDays(-daysBack);
    *msSinceEpoch = QDateTime(day, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    return true;
}

} // namespace

bool HistorySource::parseTime(const QString &text, qint64 nowMs, qint64 *msSinceEpoch)
{
    if (parseBackFromNow(text, nowMs, msSinceEpoch) || parseWord(text, nowMs, msSinceEpoch))
        return true;
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$"));
    static const QRegularExpression dateTime(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d[T ]\\d\\d:\\d\\d(:\\d\\d)?(Z|[+-]\\d\\d:\\d\\d)?$"));
    QDateTime t;
    if (dateOnly.match(text).hasMatch())
        t = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0), Qt::LocalTime);
    else if (dateTime.match(text).hasMatch())
        t = QDateTime::fromString(QString(text).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODate);
    // The patterns settle the shape and Qt the calendar: 2026-02-30 passes dateOnly but gives an
    // invalid date. t also stays invalid when neither pattern fits, so this one test covers both,
    // and *msSinceEpoch is then left untouched.
    if (!t.isValid())
        return false;
    *msSinceEpoch = t.toMSecsSinceEpoch();
    return true;
}

QString HistorySource::localTime(qint64 msSinceEpoch, bool seconds)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
    const int offset = local.offsetFromUtc();
    // The sign is written apart and the digits come from the absolute value: -12600 seconds gives
    // 3 hours and 1800 / 60 = 30 minutes, so -03:30. The offset belongs to the shown moment, so
    // summer and winter times can differ.
    const QString zone = offset == 0 ? QStringLiteral("Z")
                                     : QStringLiteral("%1%2:%3").arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                           .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                                           .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    return local.toString(seconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm")) + zone;
}

// An end that is not given stays at a quarter of the qint64 limit: far beyond real dates, yet with
// room for callers to add to it without overflow, as exportRecords does with 59999.
JobResult HistorySource::period(const CommandLine &line, qint64 *sinceMs, qint64 *untilMs)
{
    *sinceMs = std::numeric_limits<qint64>::min() / 4;
    *untilMs = std::numeric_limits<qint64>::max() / 4;
    // Read once for both options, so --since -1h --until now spans exactly 3600000 ms.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    for (const QString &name : {QStringLiteral("since"), QStringLiteral("until")}) {
        if (!line.isSet(name))
            continue;
        qint64 *target = name == QLatin1String("since") ? sinceMs : untilMs;
        if (!parseTime(line.value(name), nowMs, target))
            return JobResult::failed(ExitWrongUsage, QStringLiteral("--%1: время «%2» не понято; примеры: 2026-12-01T10:15:00Z, "
                                                                    "2026-12-01, today, yesterday, -1h, -7d.")
                                                         .arg(name, line.value(name)));
    }
    return JobResult::done();
}
