/*
 * Defines the history's command line options and turns what the parser found into recorder
 * options. The caller adds options() to its parser, lets it parse, and then calls read(), which
 * stops at the first bad value with a message for the operator. Whether --on-event is offered is
 * fixed at construction and governs the list, the reading and the help text alike.
 */
#include "history/historyoptionset.h"

#include "history/commandwords.h"

#include <QProcess>

namespace {

// That is 36600 days, the largest value accepted.
const int kLongestKeepDays = 100 * 366;

// An option that was not given leaves *days as the caller had it, so the default set there stands.
// Given values of 0, 36601 or 12x are refused with a message, and 36600 passes.
bool readDays(const QCommandLineParser &parser, const QCommandLineOption &option, int *days, QString *error)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < 1 || value > kLongestKeepDays) {
        *error = QStringLiteral("--%1: число дней от 1 до %2.").arg(option.names().first()).arg(kLongestKeepDays);
        return false;
    }
    *days = value;
    return true;
}

}  // namespace

// m_onEvent is built even when it is not offered; options() and read() are what leave it out.
HistoryOptionSet::HistoryOptionSet(bool withOnEvent)
    : m_withOnEvent(withOnEvent)
    , m_dir(QStringLiteral("history-dir"),
            QStringLiteral("Папка истории (по умолчанию $XDG_DATA_HOME/zarion/history)."), QStringLiteral("DIR"))
    , m_off(QStringLiteral("no-history"), QStringLiteral("Не вести историю (журнал событий и поминутные записи)."))
    , m_keepRecords(QStringLiteral("keep-records"),
                    QStringLiteral("Сколько дней хранить поминутные записи (по умолчанию %1).")
                        .arg(HistoryRecorderOptions::kDefaultKeepRecordsDays),
                    QStringLiteral("DAYS"))
    , m_keepEvents(QStringLiteral("keep-events"),
                   QStringLiteral("Сколько дней хранить журнал событий (по умолчанию %1).")
                       .arg(HistoryRecorderOptions::kDefaultKeepEventsDays),
                   QStringLiteral("DAYS"))
    , m_onEvent(QStringLiteral("on-event"),
                QStringLiteral("Команда на каждое событие журнала: запускается сама, без оболочки; событие в "
                               "переменных ZARION_EVENT_KIND, ZARION_EVENT_TEXT, ZARION_SERIAL, ZARION_TIME_UTC."),
                QStringLiteral("CMD"))
{
}

QList<QCommandLineOption> HistoryOptionSet::options() const
{
    QList<QCommandLineOption> list{m_dir, m_off, m_keepRecords, m_keepEvents};
    if (m_withOnEvent)
        list << m_onEvent;
    return list;
}

// The fields are filled in as the checks go, so after false *options may be partly changed.
// *onEvent is written only when a valid command was given.
bool HistoryOptionSet::read(const QCommandLineParser &parser, HistoryRecorderOptions *options, QStringList *onEvent,
                            QString *error) const
{
    options->enabled = !parser.isSet(m_off);
    options->folder = parser.value(m_dir);
    // An empty folder otherwise stands for the default one, so an empty value given on purpose is
    // refused and not silently taken as the default.
    if (parser.isSet(m_dir) && options->folder.isEmpty()) {
        *error = QStringLiteral("--history-dir: не задана папка.");
        return false;
    }
    if (!readDays(parser, m_keepRecords, &options->keepRecordsDays, error)
        || !readDays(parser, m_keepEvents, &options->keepEventsDays, error))
        return false;
    // m_withOnEvent is tested first, because QCommandLineParser warns when asked about an option
    // it was never given.
    if (m_withOnEvent && parser.isSet(m_onEvent)) {
        QString problem;
        const QStringList command = CommandWords::split(parser.value(m_onEvent), &problem);
        if (!problem.isEmpty()) {
            *error = QStringLiteral("--on-event: %1.").arg(problem);
            return false;
        }
        // Text that splits without a problem may still hold no words, and then there is no program
        // to start.
        if (command.isEmpty()) {
            *error = QStringLiteral("--on-event: не задана команда.");
            return false;
        }
        // A caller may pass null for onEvent; the command is still checked.
        if (onEvent)
            *onEvent = command;
    }
    return true;
}

QString HistoryOptionSet::helpText() const
{
    QString text;
    for (const QCommandLineOption &option : options()) {
        const QString value = option.valueName().isEmpty() ? QString() : QLatin1Char(' ') + option.valueName();
        // The three texts go in with one arg() call, so a percent sign in a description is not
        // taken for a placeholder.
        text += QStringLiteral("  --%1%2\n      %3\n").arg(option.names().first(), value, option.description());
    }
    return text;
}
