/*
 * Reports how far each battery block's float voltage strays from the others, judged from one
 * controller's stored history. Options are parsed and checked first, then the history is opened,
 * the days in a window ending at the last stored minute are read, and FloatDrift::assess turns
 * them into a report. The report goes out as JSON or as a table followed by a line for each
 * flagged block. Database reads do not return their own failure, so HistorySource::lastRead has to
 * be asked after a read before its data is used.
 */
#include "ctl/driftcommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/historysource.h"
#include "health/floatdrift.h"
#include "health/floatdriftjson.h"
#include "health/healthtexts.h"
#include "history/driftwatch.h"
#include "history/historydatabase.h"

#include <QJsonObject>

#include <cmath>

namespace {

const QString kThreshold = QStringLiteral("threshold");
// In millivolts, so 100 V; the bound itself is still accepted.
constexpr double kLargestThresholdMv = 100000.0;

int fail(const JobResult &result)
{
    ConsoleOutput::err(result.errorText + QLatin1Char('\n'));
    return result.exitCode;
}

QString stateWord(const BlockDrift &drift)
{
    switch (drift.state) {
    case BlockDrift::State::TooFewDays: return QStringLiteral("мало дней");
    case BlockDrift::State::NoThreshold: return QStringLiteral("порог неизвестен");
    case BlockDrift::State::Steady: return QStringLiteral("норма");
    case BlockDrift::State::Beyond: return QStringLiteral("за порогом");
    case BlockDrift::State::Approaching: return QStringLiteral("идёт к порогу");
    }
    return QString();
}

// A missing value becomes a dash. The sign is chosen before rounding to one decimal: 12.34 gives
// "+12.3", 0.04 gives "+0.0", and an exact zero gets no plus.
QString signedNumber(const std::optional<double> &value)
{
    if (!value)
        return QStringLiteral("—");
    return (*value > 0 ? QStringLiteral("+") : QString()) + QString::number(*value, 'f', 1);
}

// The threshold's value comes from the report; given only chooses the label saying whether it was
// typed as --threshold or came from the controller's settings.
QString heading(const QString &serial, const FloatDriftReport &report, bool given)
{
    QString threshold = QStringLiteral("порог неизвестен (укажите --threshold)");
    if (report.thresholdMv)
        threshold = QStringLiteral("порог %1 мВ %2").arg(qRound(*report.thresholdMv))
                        .arg(given ? QStringLiteral("(--threshold)") : QStringLiteral("(из настроек контроллера)"));
    return QStringLiteral("Контроллер № %1, %2; дней на подзаряде: %3, последний %4.\n")
        .arg(serial, threshold).arg(report.days).arg(report.lastDay.toString(QStringLiteral("dd.MM.yyyy")));
}

QString peopleText(const QString &serial, const FloatDriftReport &report, bool given)
{
    // Leaves before heading(), which would otherwise format a last day for a report that covers no
    // days.
    if (report.days == 0)
        return QStringLiteral("Контроллер № %1: в записях нет ни одного дня на подзаряде.\n").arg(serial);
    QString text = heading(serial, report, given);
    text += QStringLiteral("Блок  Отклонение, мВ  Тренд, мВ/нед  Оценка\n");
    QStringList flagged;
    for (const BlockDrift &drift : report.blocks) {
        // The widths 4, 14 and 13 are the lengths of the first three column titles above, so
        // changing a title means changing its width too.
        text += QStringLiteral("%1  %2  %3  %4\n").arg(drift.block, 4).arg(signedNumber(drift.deviationMv), 14)
                    .arg(signedNumber(drift.trendMvPerWeek), 13).arg(stateWord(drift));
        // The threshold is dereferenced without a test, which relies on flagged() being true only
        // for a report that has one. The sentences are collected so that they follow the table
        // instead of splitting it.
        if (drift.flagged())
            flagged << floatDriftText(drift, *report.thresholdMv);
    }
    for (const QString &line : qAsConst(flagged))
        text += line + QLatin1Char('\n');
    return text;
}

}  // namespace

int runDriftCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("drift [--serial НОМЕР | --port ПОРТ] [--threshold МВ] [--json]"),
                     QStringLiteral("Дрейф напряжения блоков на подзаряде по поминутным записям: среднее за сутки\n"
                                    "отклонение каждого блока от среднего по блокам, его тренд за 30 дней и отметка\n"
                                    "блока, который 3 дня подряд за порогом или по тренду дойдёт до него за 30 дней.\n"
                                    "Порог - batblockVdown из настроек, прочитанных последними, или --threshold."));
    HistorySource::addOptions(line, false);
    line.addOption(QCommandLineOption(kThreshold, QStringLiteral("порог отклонения блока, мВ (вместо batblockVdown)"),
                                      QStringLiteral("МВ")));
    line.addJsonOption();
    if (!line.parse(arguments, 0, 0))
        return line.exitCode();
    // Stays empty without --threshold; has_value() later tells peopleText() which label to print.
    std::optional<double> threshold;
    if (line.isSet(kThreshold)) {
        bool ok = false;
        const double value = line.value(kThreshold).toDouble(&ok);
        if (!ok || !std::isfinite(value) || value <= 0 || value > kLargestThresholdMv)
            return line.wrongUsage(QStringLiteral("--threshold: число милливольт больше 0, например 200."));
        threshold = value;
    }
    if (line.stopsBeforeWork())
        return ExitDone;
    HistoryDatabase db;
    QString serial;
    const JobResult result = HistorySource::open(line, &db, &serial);
    if (!result.ok())
        return fail(result);
    // Counted in minutes, like the window below, where one day is 24 * 60 = 1440. Anchoring the
    // window here and not at the current time lets a history that stopped long ago still be
    // assessed.
    const qint64 last = db.lastMinute();
    JobResult readable = HistorySource::lastRead(db);
    // A history without minutes, or a failed lastMinute(), skips the query and leaves the list
    // empty; the failure itself is reported further down.
    const QVector<FloatDay> days = last > 0 && readable.ok() ? db.floatDays(last - DriftWatch::kReadDays * 24 * 60, last)
                                                             : QVector<FloatDay>();
    // Asked again for floatDays(); the condition keeps an earlier failure from being overwritten.
    if (readable.ok())
        readable = HistorySource::lastRead(db);
    if (!readable.ok())
        return fail(readable);
    const FloatDriftReport report = FloatDrift::assess(days, threshold);
    if (line.json()) {
        QJsonObject json = floatDriftJson(report);
        json.insert(QStringLiteral("serial"), serial);
        ConsoleOutput::json(QStringLiteral("drift"), json);
    } else {
        ConsoleOutput::out(peopleText(serial, report, threshold.has_value()));
    }
    return ExitDone;
}
