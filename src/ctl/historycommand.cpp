/*
 * Prints stored minute records as steps of minimum, mean and maximum, or moves them to and from a
 * CSV table. runHistoryCommand parses the line and the period, then goes one of three ways:
 * showSeries, exportRecords or importRecords. The first opens each chosen controller's database in
 * turn and builds text, CSV and JSON side by side, printing one of them at the end. Export and
 * import work on exactly one controller, and import alone inserts rows, under a HistoryLock and in
 * a single transaction. Failed jobs travel as JobResult and end in fail().
 */
#include "ctl/historycommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/historysource.h"
#include "history/historycsv.h"
#include "history/historydatabase.h"
#include "history/historylock.h"
#include "history/historypaths.h"
#include "history/regularfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// The largest table an import takes: ten years of minutes of 48 blocks, with room.
const qint64 kMostImportBytes = 8LL * 1024 * 1024 * 1024;

int fail(const JobResult &result)
{
    ConsoleOutput::err(result.errorText + QLatin1Char('\n'));
    return result.exitCode;
}

// "90s", "15m", "1h", "1d" (a bare number is seconds).
qint64 stepSeconds(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,7})([smhd]?)$"));
    const QRegularExpressionMatch m = form.match(text);
    // Zero stands for an unreadable text, and 0h gives it too; showSeries refuses both with its
    // step <= 0 test. Seven digits at most keep the product small: 9999999 days are about 8.6e11
    // seconds, far inside qint64.
    if (!m.hasMatch())
        return 0;
    const qint64 n = m.captured(1).toLongLong();
    const QString unit = m.captured(2);
    const qint64 factor = unit == QLatin1String("m") ? 60 : unit == QLatin1String("h") ? 3600 : unit == QLatin1String("d") ? 86400 : 1;
    return n * factor;
}

QString utc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QString number(double v)
{
    return QString::number(v, 'f', 3);
}

// The quantities the command line names; false after it was told what is wrong.
bool quantitiesOf(const CommandLine &line, QVector<HistoryQuantity> *quantities, int *exitCode)
{
    // Empty parts are dropped, so a trailing comma does no harm, and an option that is missing or
    // holds only commas gives an empty list and the message below.
    const QStringList names = line.value(QStringLiteral("what")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        *exitCode = line.wrongUsage(QStringLiteral("Укажите величины: --what battery_voltage,block_3_voltage."));
        return false;
    }
    for (const QString &name : names) {
        // The quantity is added before it is checked, so after a false return the list can end
        // with an invalid entry and must not be used. *exitCode is set only when false is
        // returned.
        quantities->append(HistoryQuantity::fromName(name));
        if (!quantities->last().isValid()) {
            *exitCode = line.wrongUsage(QStringLiteral("Величина «%1» не известна; есть battery_voltage, battery_current, "
                                                       "battery_temperature, block_N_voltage, block_N_temperature.").arg(name));
            return false;
        }
    }
    return true;
}

// One controller's steps in each of the three forms; serial empty when it is the only one.
struct SeriesOutput
{
    QJsonObject json;
    QString text;
    QString csv;
};

void addSeries(const QString &serial, const QVector<HistoryQuantity> &quantities, const QVector<QVector<HistoryStep>> &read,
               SeriesOutput *out)
{
    // read.at(i) belongs to quantities.at(i), so both lists must have the same length and order.
    // The semicolon is part of the prefix, which keeps the whole column out of the row when there
    // is a single controller.
    const QString csvSerial = serial.isEmpty() ? QString() : serial + QLatin1Char(';');
    for (int i = 0; i < quantities.size(); ++i) {
        const HistoryQuantity &q = quantities.at(i);
        const QVector<HistoryStep> &steps = read.at(i);
        QJsonArray list;
        out->text += serial.isEmpty() ? QStringLiteral("%1, %2:\n").arg(q.name(), q.unit())
                                      : QStringLiteral("%1  %2, %3:\n").arg(serial, q.name(), q.unit());
        for (const HistoryStep &s : steps) {
            // JSON takes the numbers as they are, while text and CSV round them to three decimals.
            // The text shows local time, the other two UTC; s.start is in seconds and localTime
            // wants milliseconds, hence the 1000 below.
            list.append(QJsonObject{{QStringLiteral("time_utc"), utc(s.start)}, {QStringLiteral("min"), s.minimum},
                                    {QStringLiteral("mean"), s.mean}, {QStringLiteral("max"), s.maximum},
                                    {QStringLiteral("minutes"), s.minutes}});
            out->text += QStringLiteral("  %1  мин %2  ср %3  макс %4\n")
                             .arg(HistorySource::localTime(s.start * 1000, false), number(s.minimum), number(s.mean),
                                  number(s.maximum));
            // The column order must match the header line that showSeries puts in front.
            out->csv += csvSerial + QStringList{q.name(), utc(s.start), number(s.minimum), number(s.mean), number(s.maximum),
                                                QString::number(s.minutes)}.join(QLatin1Char(';')) + QLatin1Char('\n');
        }
        if (steps.isEmpty())
            out->text += QStringLiteral("  записей нет\n");
        // A quantity named twice is printed twice in text and CSV but stays one key in JSON, as
        // insert replaces the earlier list.
        out->json.insert(q.name(), list);
    }
}

int showSeries(const CommandLine &line, const QStringList &serials, qint64 sinceMs, qint64 untilMs)
{
    QVector<HistoryQuantity> quantities;
    int wrong = ExitWrongUsage;
    if (!quantitiesOf(line, &quantities, &wrong))
        return wrong;
    const qint64 step = stepSeconds(line.isSet(QStringLiteral("step")) ? line.value(QStringLiteral("step")) : QStringLiteral("1h"));
    if (step <= 0)
        return line.wrongUsage(QStringLiteral("--step: например 60s, 15m, 1h или 1d."));
    // Without a start the steps line up with the clock (whole hours, whole days, UTC).
    const qint64 origin = line.isSet(QStringLiteral("since")) ? sinceMs / 1000 : 0;
    const bool several = serials.size() > 1;
    SeriesOutput out;
    out.csv = (several ? QStringLiteral("serial;") : QString()) + QStringLiteral("quantity;time_utc;min;mean;max;minutes\n");
    QJsonObject bySerial;
    for (const QString &serial : serials) {
        // Output is held back until the loop is through, so one database that cannot be opened or
        // read ends the command with an error and no partial table.
        HistoryDatabase db;
        JobResult result = HistorySource::openSerial(line, serial, &db);
        // All the quantities in one pass, as the plot reads them: each stored hour once.
        const QVector<QVector<HistoryStep>> read = result.ok() ? db.series(quantities, origin, untilMs / 1000, step)
                                                               : QVector<QVector<HistoryStep>>();
        // series() gives back only steps, so an empty list could mean no records or a read that
        // went wrong; lastRead() settles which before the steps are used.
        if (result.ok())
            result = HistorySource::lastRead(db);
        if (!result.ok())
            return fail(result);
        SeriesOutput one;
        addSeries(several ? serial : QString(), quantities, read, &one);
        out.text += one.text;
        out.csv += one.csv;
        out.json = one.json;
        bySerial.insert(serial, one.json);
    }
    // With several controllers, serial and quantities keep their place but are empty, and
    // by_serial holds the steps under each serial; with one controller by_serial is absent.
    // serials.first() relies on HistorySource::serials having refused an empty list.
    QJsonObject document{{QStringLiteral("serial"), several ? QString() : serials.first()}, {QStringLiteral("step_s"), step},
                         {QStringLiteral("quantities"), several ? QJsonObject() : out.json}};
    if (several)
        document.insert(QStringLiteral("by_serial"), bySerial);
    if (line.json())
        ConsoleOutput::json(QStringLiteral("history"), document);
    else if (line.isSet(QStringLiteral("csv")))
        ConsoleOutput::out(out.csv);
    else
        ConsoleOutput::out(out.text);
    return ExitDone;
}

int exportRecords(const CommandLine &line, const QString &fileName, qint64 sinceMs, qint64 untilMs)
{
    HistoryDatabase db;
    QString serial;
    const JobResult opened = HistorySource::open(line, &db, &serial);
    if (!opened.ok())
        return fail(opened);
    // The start is rounded up to a whole minute, so a minute begun before it is left out: 90000 ms
    // gives (90000 + 59999) / 60000 = 2, which starts at 120000 ms, while 60000 ms stays 1. For a
    // negative start the plain division already rounds up, since C++ cuts towards zero; the start
    // used without --since is such a value.
    const qint64 from = sinceMs >= 0 ? (sinceMs + 59999) / 60000 : sinceMs / 60000;
    const QVector<MinuteRecord> records = db.minutes(from, untilMs / 60000);
    const JobResult readable = HistorySource::lastRead(db);
    if (!readable.ok())
        return fail(readable);
    // QSaveFile writes to a temporary file and puts it in place of fileName only in commit(), so a
    // failed write leaves an earlier file of that name as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || !HistoryCsv::write(&file, records) || !file.commit())
        return fail(JobResult::failed(ExitLinkFailed, QStringLiteral("Файл %1 не записан: %2.").arg(fileName, file.errorString())));
    ConsoleOutput::err(QStringLiteral("Записано минут: %1 (контроллер № %2).\n").arg(records.size()).arg(serial));
    return ExitDone;
}

int importRecords(const CommandLine &line, const QString &fileName)
{
    QString why;
    // The table is opened before a controller may be asked for its serial, so a wrong file name
    // costs no contact with it. AutoCloseHandle hands the descriptor over to file, which closes it
    // when destroyed.
    const int fd = RegularFile::openForReading(fileName, kMostImportBytes, &why);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return fail(JobResult::failed(ExitWrongUsage, QStringLiteral("Файл %1 не импортирован: %2.").arg(fileName, why)));
    QString serial;
    const JobResult chosen = HistorySource::serial(line, &serial);
    if (!chosen.ok())
        return fail(chosen);
    const QString folder = HistorySource::folder(line);
    const QString path = HistoryPaths::databasePath(folder, serial);
    // Declared before db and so destroyed after it: the lock outlasts the open database.
    HistoryLock lock;
    // The folder has to exist before a path inside it is locked, hence mkpath first; it also
    // succeeds when the folder is already there. A failure of either gives the same message.
    if (!QDir().mkpath(folder) || !lock.tryLock(path))
        return fail(JobResult::failed(ExitLinkFailed, QStringLiteral("История контроллера № %1 сейчас записывается другой "
                                                                     "программой (или папка %2 недоступна): импорт не сделан.")
                                                          .arg(serial, folder)));
    HistoryDatabase db;
    if (db.open(path, true) != HistoryDatabase::OpenResult::Opened)
        return fail(JobResult::failed(ExitLinkFailed, QStringLiteral("Файл истории %1 не открыт: %2.").arg(path, db.lastError())));
    // Row by row into one transaction: the table is never held in memory, and a bad row
    // takes back every row before it.
    qint64 count = 0;
    QString error;
    bool written = true;
    const bool read = db.begin() && HistoryCsv::read(&file, QDateTime::currentMSecsSinceEpoch(), [&](const MinuteRecord &r) {
        written = db.insertMinute(r);
        count += written ? 1 : 0;
        if (!written)
            error = db.lastError();
        return written;
    }, &error);
    if (!read || !db.commit()) {
        db.rollback();
        // written false means an insert failed, and read true means that only the commit did; both
        // give ExitLinkFailed. A row the reader refuses leaves written true and read false, and
        // gives ExitWrongUsage because the named file is at fault.
        if (!written || read)
            return fail(JobResult::failed(ExitLinkFailed, QStringLiteral("Импорт не сделан: %1.").arg(read ? db.lastError() : error)));
        return fail(JobResult::failed(ExitWrongUsage, QStringLiteral("Файл %1 не импортирован, %2.").arg(fileName, error)));
    }
    ConsoleOutput::err(QStringLiteral("Прочитано минут: %1 (контроллер № %2); уже бывшие минуты оставлены как были.\n")
                           .arg(count).arg(serial));
    return ExitDone;
}

}  // namespace

int runHistoryCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("history --what ВЕЛИЧИНЫ [--since ВРЕМЯ] [--until ВРЕМЯ] [--step 1h] [--json | --csv]\n"
                                    "       zarionctl history export ФАЙЛ.csv | import ФАЙЛ.csv"),
                     QStringLiteral("Поминутные записи, которые ведут программа и агент: минимум, среднее и\n"
                                    "максимум величин за каждый шаг; перенос записей в таблицу CSV и обратно.\n"
                                    "Величины: battery_voltage, battery_current, battery_temperature,\n"
                                    "block_N_voltage, block_N_temperature. Без --serial и --port величины всех\n"
                                    "контроллеров папки, с заводским номером, если их несколько."));
    HistorySource::addOptions(line);
    line.addOption(QCommandLineOption(QStringLiteral("what"), QStringLiteral("величины через запятую"), QStringLiteral("ВЕЛИЧИНЫ")));
    line.addOption(QCommandLineOption(QStringLiteral("step"), QStringLiteral("шаг: 60s, 15m, 1h (по умолчанию), 1d"),
                                      QStringLiteral("ШАГ")));
    line.addOption(QCommandLineOption(QStringLiteral("csv"), QStringLiteral("таблица CSV на стандартный вывод")));
    line.addJsonOption();
    line.addPositional(QStringLiteral("export|import ФАЙЛ"), QStringLiteral("записать записи в файл CSV или прочитать их из него"));
    if (!line.parse(arguments, 0, 2))
        return line.exitCode();
    qint64 sinceMs = 0, untilMs = 0;
    // The period is worked out before the words are looked at, because both the series and the
    // export use it.
    const JobResult period = HistorySource::period(line, &sinceMs, &untilMs);
    if (!period.ok())
        return line.wrongUsage(period.errorText);
    const QStringList words = line.positional();
    if (!words.isEmpty()) {
        if (words.size() != 2 || (words.first() != QLatin1String("export") && words.first() != QLatin1String("import")))
            return line.wrongUsage(QStringLiteral("Ожидается export ФАЙЛ или import ФАЙЛ."));
        if (line.stopsBeforeWork())
            return ExitDone;
        return words.first() == QLatin1String("export") ? exportRecords(line, words.at(1), sinceMs, untilMs)
                                                        : importRecords(line, words.at(1));
    }
    if (line.json() && line.isSet(QStringLiteral("csv")))
        return line.wrongUsage(QStringLiteral("Параметры --json и --csv исключают друг друга."));
    if (line.stopsBeforeWork())
        return ExitDone;
    QStringList serials;
    // Several controllers are allowed only on this path; export and import choose through
    // HistorySource::serial, which refuses to pick among several.
    const JobResult chosen = HistorySource::serials(line, &serials);
    if (!chosen.ok())
        return fail(chosen);
    return showSeries(line, serials, sinceMs, untilMs);
}
