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
                                                     "(местное время) или 2026-12-01"),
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
    if (serials.size() == 1) {
        *serial = serials.first();
        return JobResult::done();
    }
    if (serials.isEmpty())
        return JobResult::failed(ExitWrongUsage, QStringLiteral("В папке %1 нет истории ни одного контроллера.").arg(folder(line)));
    return JobResult::failed(ExitWrongUsage, QStringLiteral("В папке %1 история нескольких контроллеров (%2): укажите --serial.")
                                                 .arg(folder(line), serials.join(QStringLiteral(", "))));
}

JobResult HistorySource::open(const CommandLine &line, HistoryDatabase *db, QString *serial)
{
    JobResult result = HistorySource::serial(line, serial);
    if (!result.ok())
        return result;
    const QString path = HistoryPaths::databasePath(folder(line), *serial);
    const HistoryDatabase::OpenResult opened = db->open(path, false);
    if (opened == HistoryDatabase::OpenResult::Opened)
        return JobResult::done();
    if (opened == HistoryDatabase::OpenResult::Missing)
        return JobResult::failed(ExitLinkFailed, QStringLiteral("Истории контроллера № %1 нет (%2).").arg(*serial, path));
    // The same words the windows show for the file.
    return JobResult::failed(ExitLinkFailed, db->openProblem());
}

JobResult HistorySource::lastRead(const HistoryDatabase &db)
{
    if (db.readProblem().isEmpty())
        return JobResult::done();
    return JobResult::failed(ExitLinkFailed, db.readProblem());
}

bool HistorySource::parseTime(const QString &text, qint64 *msSinceEpoch)
{
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$"));
    static const QRegularExpression dateTime(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d[T ]\\d\\d:\\d\\d(:\\d\\d)?(Z|[+-]\\d\\d:\\d\\d)?$"));
    QDateTime t;
    if (dateOnly.match(text).hasMatch())
        t = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0), Qt::LocalTime);
    else if (dateTime.match(text).hasMatch())
        t = QDateTime::fromString(QString(text).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODate);
    if (!t.isValid())
        return false;
    *msSinceEpoch = t.toMSecsSinceEpoch();
    return true;
}

JobResult HistorySource::period(const CommandLine &line, qint64 *sinceMs, qint64 *untilMs)
{
    *sinceMs = std::numeric_limits<qint64>::min() / 4;
    *untilMs = std::numeric_limits<qint64>::max() / 4;
    for (const QString &name : {QStringLiteral("since"), QStringLiteral("until")}) {
        if (!line.isSet(name))
            continue;
        qint64 *target = name == QLatin1String("since") ? sinceMs : untilMs;
        if (!parseTime(line.value(name), target))
            return JobResult::failed(ExitWrongUsage, QStringLiteral("--%1: время «%2» не понято; пример: 2026-12-01T10:15:00Z.")
                                                         .arg(name, line.value(name)));
    }
    return JobResult::done();
}
