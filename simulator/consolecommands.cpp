/*
 * Runs the operator's typed commands against a live simulator. execute splits a line into words,
 * picks a handler by the first one and closes the answer with "ok" or an error line. A handler
 * checks its words before it changes the plant, the peer or the throttle, and returns false with
 * the error text set when it refuses, so a rejected command leaves their settings as they were.
 * The fault verb is the exception in form: its words go to the fault set, which does its own
 * parsing.
 */
#include "consolecommands.h"

#include "controllerpeer.h"
#include "faultset.h"
#include "linethrottle.h"
#include "livestatewriter.h"
#include "plantmodel.h"
#include "simclock.h"
#include "simlog.h"

#include <QDateTime>

ConsoleCommands::ConsoleCommands(PlantModel &plant, SimClock &clock, FaultSet &faults,
                                 ControllerPeer &peer, LineThrottle &throttle)
    : m_plant(plant), m_clock(clock), m_faults(faults), m_peer(peer), m_throttle(throttle)
{
}

// The alarm names come from the same list that alarm() searches, so that line follows the plant
// model by itself. The fault names are typed out here and have to be kept in step by hand.
// Accepted synonyms such as "exit" or "mains off" are not listed.
QStringList ConsoleCommands::helpLines()
{
    return {
        QStringLiteral("fault ИМЯ [on|once|off] [cmd N]    ИМЯ: silence crc echo trailing badxml trickle vanish drop"),
        QStringLiteral("fault error КОД [once] [cmd N]     ответ ошибкой с этим байтом результата; 'fault error off'"),
        QStringLiteral("fault trickle МС                   ответы порциями по 16 байт через МС миллисекунд"),
        QStringLiteral("fault clear                        снять все неисправности"),
        QStringLiteral("firmware delay МС                  отвечать на образ прошивки (команда 7) через МС мс"),
        QStringLiteral("line speed БАЙТ/С | line speed off не более БАЙТ/С байт в секунду в каждую сторону"),
        QStringLiteral("mains fail|ok                      пропадание и возврат сети"),
        QStringLiteral("contactor open|closed              контактор батареи"),
        QStringLiteral("alarm ИМЯ on|off | alarm clear     ИМЯ: ") + PlantModel::alarmNames().join(QLatin1Char(' ')),
        QStringLiteral("test start|stop|after-charge       как команды 8, 9, 10"),
        QStringLiteral("equalize start|stop                как команды 11, 12"),
        QStringLiteral("status                             одна строка о состоянии установки и неисправностях"),
        QStringLiteral("settings                           документ настроек, как его выдаёт команда 2"),
        QStringLiteral("help | quit                        эта справка; завершение"),
    };
}

ConsoleCommands::Result ConsoleCommands::execute(const QString &line)
{
    Result result;
    // Runs of spaces and tabs count as one separator. Skipping empty parts matters for a blank
    // line: splitting an empty string would otherwise give one empty word, and the line would be
    // answered as an unknown command.
    QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return result;  // an empty line gets no answer
    const QString verb = words.takeFirst().toLower();
    // Comes before the dispatch, so handlers and the status line work on the state this call
    // leaves behind. It runs for an unknown verb too, but not for a blank line.
    m_peer.tick();
    QString error;
    bool ok = true;
    if (verb == QLatin1String("fault")) {
        // Only the verb has been lower-cased; the remaining words are joined again with single
        // spaces and reach the fault set in the case they were typed.
        ok = m_faults.apply(words.join(QLatin1Char(' ')), &error);
        if (ok)
            SimLog::line(QStringLiteral("faults now: %1").arg(m_faults.describe()));
    } else if (verb == QLatin1String("firmware")) {
        ok = firmware(words, &error);
    } else if (verb == QLatin1String("line")) {
        ok = lineSpeed(words, &error);
    } else if (verb == QLatin1String("mains")) {
        ok = mains(words, &error);
    } else if (verb == QLatin1String("contactor")) {
        ok = contactor(words, &error);
    } else if (verb == QLatin1String("alarm")) {
        ok = alarm(words, &error);
    } else if (verb == QLatin1String("test")) {
        ok = test(words, &error);
    } else if (verb == QLatin1String("equalize")) {
        ok = equalize(words, &error);
    } else if (verb == QLatin1String("status")) {
        result.lines << statusLine();
    } else if (verb == QLatin1String("settings")) {
        // The document is cut into separate answer lines and its blank lines are dropped, so the
        // result is not byte for byte what the peer returned.
        result.lines << QString::fromUtf8(m_peer.settingsText()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    } else if (verb == QLatin1String("help")) {
        result.lines << helpLines();
    } else if (verb == QLatin1String("quit") || verb == QLatin1String("exit")) {
        // Only a flag: ending the program is left to the caller, and the answer still gets its
        // "ok".
        result.quit = true;
    } else {
        ok = false;
        error = QStringLiteral("unknown command '%1' (try 'help')").arg(verb);
    }
    // Every line with a verb ends in exactly one such verdict, after any output, so a reader of
    // the console can tell where an answer stops. A failed command yields this line alone.
    result.lines << (ok ? QStringLiteral("ok") : QStringLiteral("error: ") + error);
    return result;
}

namespace {

// Reads "WORD on|off"-style switches: true for the first set, false for the second.
bool choice(const QStringList &words, const QStringList &yes, const QStringList &no, bool *value,
            QString *error, const QString &usage)
{
    // value(0) gives an empty string for an empty list where words[0] would be out of range. The
    // typed word is lower-cased but the two sets are not, so callers must list their words in
    // lower case.
    const QString word = words.value(0).toLower();
    if (words.size() == 1 && yes.contains(word)) {
        *value = true;
        return true;
    }
    if (words.size() == 1 && no.contains(word)) {
        *value = false;
        return true;
    }
    *error = QStringLiteral("usage: ") + usage;
    return false;
}

} // namespace

bool ConsoleCommands::mains(const QStringList &words, QString *error)
{
    bool failed = false;
    // True stands for the failure, matching the plant's setter, so "off" belongs with "fail" in
    // the first set and "on" with "ok" in the second.
    if (!choice(words, {QStringLiteral("fail"), QStringLiteral("failed"), QStringLiteral("off")},
                {QStringLiteral("ok"), QStringLiteral("on")}, &failed, error,
                QStringLiteral("mains fail|ok")))
        return false;
    m_plant.setMainsFailed(failed);
    SimLog::line(failed ? QStringLiteral("mains failed") : QStringLiteral("mains back"));
    return true;
}

bool ConsoleCommands::contactor(const QStringList &words, QString *error)
{
    bool open = false;
    if (!choice(words, {QStringLiteral("open")}, {QStringLiteral("closed"), QStringLiteral("close")},
                &open, error, QStringLiteral("contactor open|closed")))
        return false;
    // The switch was read as "open" while the setter takes "closed", hence the negation.
    m_plant.setContactorClosed(!open);
    SimLog::line(open ? QStringLiteral("contactor open") : QStringLiteral("contactor closed"));
    return true;
}

bool ConsoleCommands::alarm(const QStringList &words, QString *error)
{
    // Handled ahead of the name lookup because it takes no on or off; as a lone word it would
    // otherwise end in the usage error.
    if (words.size() == 1 && words[0].toLower() == QLatin1String("clear")) {
        m_plant.clearManualAlarms();
        return true;
    }
    // Alarm names must match in case, unlike "clear", "on" and "off". An unknown or absent name
    // gives -1 and is refused below.
    const int index = PlantModel::alarmNames().indexOf(words.value(0));
    bool on = false;
    if (index < 0 || !choice(words.mid(1), {QStringLiteral("on")}, {QStringLiteral("off")}, &on,
                             error, QString()))
    {
        *error = QStringLiteral("usage: alarm NAME on|off, NAME one of: ")
                 + PlantModel::alarmNames().join(QLatin1Char(' '));
        return false;
    }
    // The position in alarmNames() is used directly as the enum value, so that list and
    // PlantModel::Alarm must keep the same order; otherwise a name would switch a different alarm.
    m_plant.setManualAlarm(static_cast<PlantModel::Alarm>(index), on);
    SimLog::line(QStringLiteral("alarm %1 %2").arg(words[0], on ? QStringLiteral("on") : QStringLiteral("off")));
    return true;
}

bool ConsoleCommands::test(const QStringList &words, QString *error)
{
    const QString what = words.value(0).toLower();
    // The controller's clock, not the host's, stamps the start or stop.
    const qint64 stamp = m_clock.controllerMs();
    bool done = false;
    if (words.size() == 1 && what == QLatin1String("start"))
        done = m_plant.startTest(stamp);
    else if (words.size() == 1 && what == QLatin1String("stop"))
        done = m_plant.stopTest(stamp);
    else if (words.size() == 1 && what == QLatin1String("after-charge"))
        done = m_plant.startTestAfterCharge(stamp);
    else {
        *error = QStringLiteral("usage: test start|stop|after-charge");
        return false;
    }
    // The words were valid but the plant refused the action in its present state, which gets a
    // different message from a usage error. A surplus word, as in "test start now", has already
    // failed above.
    if (!done)
        *error = QStringLiteral("not applicable now");
    return done;
}

bool ConsoleCommands::equalize(const QStringList &words, QString *error)
{
    const QString what = words.value(0).toLower();
    bool done = false;
    // Same scheme as test(), except that the plant takes no time stamp for these two actions.
    if (words.size() == 1 && what == QLatin1String("start"))
        done = m_plant.startEqualizing();
    else if (words.size() == 1 && what == QLatin1String("stop"))
        done = m_plant.stopEqualizing();
    else {
        *error = QStringLiteral("usage: equalize start|stop");
        return false;
    }
    if (!done)
        *error = QStringLiteral("not applicable now");
    return done;
}

bool ConsoleCommands::firmware(const QStringList &words, QString *error)
{
    bool ok = false;
    const int ms = words.value(1).toInt(&ok);
    // The size test comes first so that words[0] is not read from an empty list. The conversion
    // above is harmless with a word missing, since an empty string just leaves ok false. Both 0
    // and the longest delay are accepted.
    if (words.size() != 2 || words[0].toLower() != QLatin1String("delay") || !ok || ms < 0
        || ms > ControllerPeer::kLongestFirmwareDelayMs) {
        *error = QStringLiteral("usage: firmware delay MS (0..%1)").arg(ControllerPeer::kLongestFirmwareDelayMs);
        return false;
    }
    m_peer.setFirmwareDelayMs(ms);
    SimLog::line(QStringLiteral("firmware images answered %1 ms after they arrive").arg(ms));
    return true;
}

bool ConsoleCommands::lineSpeed(const QStringList &words, QString *error)
{
    bool ok = false;
    const QString value = words.value(1).toLower();
    // "off" becomes speed 0, which the throttle takes as no limit. ok stays false on that path, so
    // the check below has to exempt "off" from both the conversion and the range test.
    const int speed = value == QLatin1String("off") ? 0 : value.toInt(&ok);
    if (words.size() != 2 || words[0].toLower() != QLatin1String("speed")
        || (value != QLatin1String("off") && (!ok || speed < LineThrottle::kSlowest || speed > LineThrottle::kFastest))) {
        *error = QStringLiteral("usage: line speed BPS (%1..%2) | line speed off")
                     .arg(LineThrottle::kSlowest).arg(LineThrottle::kFastest);
        return false;
    }
    m_throttle.setBytesPerSecond(speed);
    SimLog::line(speed == 0 ? QStringLiteral("line speed not limited")
                            : QStringLiteral("line speed %1 bytes/s").arg(speed));
    return true;
}

QString ConsoleCommands::statusLine() const
{
    // The first arg call fills %1 to %9 in one pass and takes strings only, so the numbers are
    // formatted beforehand; the chained calls then fill %10 to %12. The fault text goes in last,
    // so a percent sign in it cannot be taken for a place marker. The clock is printed in UTC,
    // whatever the host's zone, with the zone quarters shown separately.
    return QStringLiteral("status=%1 mode=%2 mains=%3 contactor=%4 voltage=%5 current=%6 "
                          "capacity=%7 duration=%8 clock=%9 zone=%10 tests=%11 faults=%12")
        .arg(PlantModel::statusName(m_plant.status()), PlantModel::modeName(m_plant.mode()),
             m_plant.mainsFailed() ? QStringLiteral("fail") : QStringLiteral("ok"),
             m_plant.contactorClosed() ? QStringLiteral("closed") : QStringLiteral("open"),
             QString::number(m_plant.voltage(), 'f', 2), QString::number(m_plant.current(), 'f', 1),
             QString::number(m_plant.testCapacityAh(), 'f', 2),
             LiveStateWriter::durationText(m_plant.testSeconds()),
             QDateTime::fromMSecsSinceEpoch(m_clock.controllerMs(), Qt::UTC).toString(Qt::ISODate))
        .arg(m_clock.zoneQuarters())
        .arg(m_plant.archive().size())
        .arg(m_faults.describe());
}
