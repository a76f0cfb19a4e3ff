// Draws the pictures of the history windows for the README and the guides
// (docs/images/history-journal.png, history-plot.png) from a week of a plant made up
// here: float charge, a mains failure with its discharge, four hours without a link, an
// equalizing charge. Not a test: run with ZARION_HISTORY_PICTURES set to the folder to
// write (see scripts/history_pictures.sh).

#include "history/historydatabase.h"
#include "history/historypaths.h"
#include "historyview/historyperiodbox.h"
#include "historyview/windoweventjournal.h"
#include "historyview/windowhistoryplot.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <time.h>

namespace {

const int kBlocks = 12;

// A text without a zone is read as local time, so the result depends on the TZ that main sets
// first: under Europe/Moscow, three hours ahead of UTC, midnight on 1 December is 21:00 UTC on 30
// November.
qint64 at(const char *localTime)
{
    return QDateTime::fromString(QString::fromLatin1(localTime), Qt::ISODate).toMSecsSinceEpoch();
}

// Half-open span: the minute at toMs already lies outside, so a failure ending at 15:05 has 15:04
// as its last minute.
struct Stretch
{
    qint64 fromMs;
    qint64 toMs;
    bool contains(qint64 ms) const { return ms >= fromMs && ms < toMs; }
};

// Builds the record from the minute number alone, without randomness, so repeated runs give the
// same curves. The failure is tested before the equalizing charge and would win if the two
// overlapped.
MinuteRecord plantMinute(qint64 minute, const Stretch &failure, const Stretch &equalizing)
{
    MinuteRecord r;
    r.minute = minute;
    r.controllerTime = minute * 60 + 4;
    r.samples = 180;
    const qint64 ms = minute * 60000;
    // One sine wave per 1440 minutes, counted from midnight UTC rather than local midnight.
    const double day = std::sin(double(minute % 1440) / 1440.0 * 2 * M_PI);
    double volts = 54.50 + 0.03 * day;
    double amps = 0.8 + 0.2 * day;
    if (failure.contains(ms)) {
        // Share of the failure already past, from 0 up to just under 1. At 14:21, 11 of 55 minutes
        // are gone, so it is 0.2 and the voltage is 51.8 - 0.6 = 51.2.
        const double into = double(ms - failure.fromMs) / double(failure.toMs - failure.fromMs);
        volts = 51.8 - 3.0 * into;
        amps = -35.0;
        r.mainsFailed = true;
        r.mode = 0;
    } else if (equalizing.contains(ms)) {
        volts = 56.40;
        amps = 4.5 - 3.0 * double(ms - equalizing.fromMs) / double(equalizing.toMs - equalizing.fromMs);
        r.mode = 3;
    } else {
        r.mode = 2;
    }
    // Records hold integers, here hundredths: 54.50 V becomes 5450. Rounding instead of truncating
    // keeps a product that lands just below a whole number from losing one.
    const qint32 v = qint32(std::lround(volts * 100));
    const qint32 i = qint32(std::lround(amps * 100));
    r.voltageMin = v - 4;
    r.voltageMean = v;
    r.voltageMax = v + 5;
    r.currentMin = i - 12;
    r.currentMean = i;
    r.currentMax = i + 10;
    r.temperature = qint32(std::lround(230 + 25 * day));
    r.contactor = true;
    r.blockVdown = 200;
    for (int b = 0; b < kBlocks; ++b) {
        // The group voltage in thousandths is shared among the blocks: 5450 * 10 / 12 = 4541. The
        // term b * 7 % 11 then spreads them by -5 to +5 without a visible slope from block to
        // block.
        r.blockVoltages.append(v * 10 / kBlocks + (b * 7 % 11) - 5);
        r.blockTemperatures.append(r.temperature + b % 3);
    }
    return r;
}

HistoryEvent event(const char *localTime, const char *kind, const char *text)
{
    HistoryEvent e;
    e.timeUtcMs = at(localTime);
    e.controllerTime = e.timeUtcMs / 1000 + 37;
    e.kind = QString::fromLatin1(kind);
    e.text = QString::fromUtf8(text);
    return e;
}

// Fills one database with the week's minutes and events. The stretches and the event times below
// are separate literals, so moving a stretch means moving its events too.
bool seed(const QString &folder)
{
    const Stretch failure{at("2026-12-03T14:10:00"), at("2026-12-03T15:05:00")};
    const Stretch noLink{at("2026-12-05T09:00:00"), at("2026-12-05T13:30:00")};
    const Stretch equalizing{at("2026-12-06T10:00:00"), at("2026-12-06T14:00:00")};
    HistoryDatabase db;
    // The serial is part of the path, so main must open its windows with this same folder and
    // serial.
    if (db.open(HistoryPaths::databasePath(folder, QStringLiteral("21-0457")), true)
        != HistoryDatabase::OpenResult::Opened)
        return false;
    db.begin();
    // The week has 10080 minutes; the 270 without a link get no record at all, which leaves a real
    // gap in the data instead of zeros.
    for (qint64 m = at("2026-12-01T00:00:00") / 60000; m < at("2026-12-08T00:00:00") / 60000; ++m)
        if (!noLink.contains(m * 60000))
            db.insertMinute(plantMinute(m, failure, equalizing));
    const HistoryEvent events[] = {
        event("2026-12-01T00:00:05", "program_started", "Программа запущена"),
        event("2026-12-02T11:42:10", "settings_written", "Записаны настройки: Ёмкость группы 100 → 120 Ач"),
        event("2026-12-02T11:43:30", "clock_set", "Установлены часы контроллера, расхождение с ПК: +125 с → 0 с"),
        event("2026-12-03T14:10:02", "mains_failed", "Авария сети"),
        event("2026-12-03T14:10:04", "mode_changed", "Режим батареи: содержание → разряд"),
        event("2026-12-03T14:52:40", "alarm_raised", "Батарея разряжена"),
        event("2026-12-03T15:05:01", "mains_restored", "Сеть восстановлена"),
        event("2026-12-03T15:05:03", "mode_changed", "Режим батареи: разряд → заряд"),
        event("2026-12-03T15:06:20", "alarm_cleared", "Снято: Батарея разряжена"),
        event("2026-12-05T09:00:12", "link_lost", "Связь с контроллером потеряна: нет ответа"),
        event("2026-12-05T13:30:08", "link_restored", "Связь с контроллером восстановлена"),
        event("2026-12-06T10:00:01", "command_sent", "Отправлена команда: запуск выравнивающего заряда"),
        event("2026-12-06T10:00:05", "equalizing_started", "Начат выравнивающий заряд"),
        event("2026-12-06T14:00:02", "equalizing_stopped", "Выравнивающий заряд окончен"),
    };
    for (const HistoryEvent &e : events)
        db.insertEvent(e);
    return db.commit();
}

// Needs a running QApplication. The window must be exposed before it is grabbed, and the short
// wait lets pending events, such as repaints, run first.
bool grab(QWidget *window, const QString &path)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QTest::qWait(200);
    return window->grab().save(path);
}

}  // namespace

int main(int argc, char **argv)
{
    // Must come before the first call of at(), so that times and axis labels do not depend on the
    // machine's own zone.
    qputenv("TZ", "Europe/Moscow");
    tzset();
    // QApplication reads this variable in its constructor, so it has to be set earlier. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = qEnvironmentVariable("ZARION_HISTORY_PICTURES");
    // Declared before the windows and so destroyed after them: the database folder is removed only
    // once they are gone.
    QTemporaryDir scratch;
    if (out.isEmpty() || !QDir().mkpath(out) || !seed(scratch.path())) {
        qCritical("set ZARION_HISTORY_PICTURES to the folder for the pictures");
        return 1;
    }
    WindowEventJournal journal;
    journal.resize(1100, 520);
    journal.openHistory(scratch.path(), QStringLiteral("21-0457"));
    WindowHistoryPlot plot;
    plot.resize(1200, 640);
    // Ends at 23:59 on the 7th, the last minute that seed() writes.
    plot.periodBox()->setBetween(at("2026-12-01T00:00:00"), at("2026-12-07T23:59:00"));
    plot.openHistory(scratch.path(), QStringLiteral("21-0457"));
    plot.chooseQuantities({QStringLiteral("battery_voltage"), QStringLiteral("battery_current")});
    const bool ok = grab(&journal, QDir(out).filePath(QStringLiteral("history-journal.png")))
                    && grab(&plot, QDir(out).filePath(QStringLiteral("history-plot.png")));
    return ok ? 0 : 1;
}
