/*
 * Folds separate judgements of one plant into a single state, a list of reasons and one line of
 * text with performance data. The constructor judges the alarms, the battery voltage and the
 * health verdict straight away; float drift and backup time count only if the caller asks for them
 * before reading state() or line(). Every judgement reports through raise(), which keeps the
 * highest state and gathers the reasons in the order of the calls. line() then joins those reasons
 * with the live values.
 */
#include "ctl/plantcheck.h"

#include "documents/alarmclassification.h"
#include "documents/controllernumber.h"
#include "documents/plantvariables.h"
#include "documents/backuptexts.h"
#include "health/healthtexts.h"

#include <cmath>

namespace {

// A figure for the performance data with its unit of measure, one that the monitoring
// plugins' guidelines or Icinga 2 know (V, A, C, Ah); "U" alone when the controller's
// text is not a number.
QString figure(const QString &text, const char *unit)
{
    // A numeric text such as 54.01 with the unit V becomes "54.01V"; twelve significant digits
    // keep the reading from being shortened to the default six.
    const QJsonValue value = PlantVariables::measured(text);
    return value.isDouble() ? QString::number(value.toDouble(), 'g', 12) + QLatin1String(unit) : QStringLiteral("U");
}

} // namespace

// The alarms go first, so their reasons stand before those of the voltage and the verdict in the
// printed line. A missing verdict, or one other than the two tested here, leaves the state as it
// is.
PlantCheck::PlantCheck(const LiveState &state, const Limits &limits, std::optional<HealthVerdict> verdict)
    : m_live(state)
    , m_limits(limits)
{
    judgeAlarms();
    judgeVoltage();
    if (verdict && (*verdict == HealthVerdict::Attention || *verdict == HealthVerdict::Replace))
        raise(Warning, QStringLiteral("оценка батареи: ") + verdictText(*verdict));
}

void PlantCheck::judgeFloatDrift(const FloatDriftReport &report)
{
    // One reason for each flagged block: with blocks 3 and 7 flagged the line names both, while
    // the state is still a single Warning.
    for (const BlockDrift &drift : report.blocks) {
        if (drift.flagged())
            raise(Warning, QStringLiteral("блок %1: дрейф на подзаряде").arg(drift.block));
    }
}

void PlantCheck::judgeRuntime(const BackupResult &result)
{
    // Returning here leaves m_runtimeSeconds unset, so the performance data carry neither a backup
    // time nor a charge. Unknown is the highest state, so it also covers a Critical raised
    // earlier.
    if (!result.available) {
        raise(Unknown, QStringLiteral("резерв батареи не оценён: ") + backupGapText(result.gap));
        return;
    }
    // Kept before the limits are looked at, so the figures reach the performance data even when no
    // runtime limit was given.
    m_runtimeSeconds = result.seconds;
    m_chargePercent = result.chargePercent;
    const double minutes = result.seconds / 60.0;
    const QString said = QStringLiteral("резерв %1").arg(backupDurationText(result.seconds));
    // The critical limit is tested first, because a time below both limits would otherwise only
    // warn. The comparison is strict and uses fractions of a minute: with a limit of 10, 599
    // seconds (9.98 minutes) is below it and 600 seconds is not.
    if (m_limits.runtimeCriticalMinutes && minutes < *m_limits.runtimeCriticalMinutes)
        raise(Critical, said + QStringLiteral(" меньше %1 мин").arg(*m_limits.runtimeCriticalMinutes));
    else if (m_limits.runtimeWarningMinutes && minutes < *m_limits.runtimeWarningMinutes)
        raise(Warning, said + QStringLiteral(" меньше %1 мин").arg(*m_limits.runtimeWarningMinutes));
}

void PlantCheck::raise(State state, const QString &reason)
{
    // Relies on the numeric order of State, Ok 0 to Unknown 3: a later, milder finding never
    // lowers the result. Its reason is still added, so a Critical line also lists the warnings.
    if (state > m_state)
        m_state = state;
    m_reasons.append(reason);
}

// By the one classification: the mains failure (state or flag) is critical once, each
// other alarm of its own weighs by its class, planned states weigh nothing.
void PlantCheck::judgeAlarms()
{
    const AlarmClassification::Context context = AlarmClassification::contextOf(m_live);
    // The reason is left empty because line() already states the mains failure in its own part;
    // line() skips empty reasons.
    if (context.mainsFailed)
        raise(Critical, QString());
    QStringList critical;
    QStringList other;
    const AlarmFlags own = AlarmClassification::ownAlarms(m_live.alarms, context);
    // The position in the flags identifies the alarm: the same index picks its class and its text.
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (!own[i])
            continue;
        const bool isCritical = AlarmClassification::flagClass(i, context) == AlarmClass::Critical;
        (isCritical ? critical : other).append(AlarmClassification::alarmText(i));
    }
    // A mains failure with one critical and two other alarms gives 4. Zero is what makes line()
    // say that there are no alarms.
    m_alarmCount = critical.size() + other.size() + (context.mainsFailed ? 1 : 0);
    m_mainsFailed = context.mainsFailed;
    if (!critical.isEmpty())
        raise(Critical, QStringLiteral("аварии: ") + critical.join(QStringLiteral(", ")));
    if (!other.isEmpty())
        raise(Warning, QStringLiteral("предупреждения: ") + other.join(QStringLiteral(", ")));
}

void PlantCheck::judgeVoltage()
{
    // An unreadable voltage matters only when some voltage limit has to be judged. Without limits
    // the state stays as it was, and the performance data show "U" for the voltage.
    const bool limited = m_limits.warning || m_limits.critical || m_limits.criticalVoltage;
    const QJsonValue measured = PlantVariables::measured(m_live.values.voltage);
    if (!measured.isDouble()) {
        if (limited)
            raise(Unknown, QStringLiteral("напряжение батареи не число: «%1»").arg(m_live.values.voltage));
        return;
    }
    const double voltage = measured.toDouble();
    // At most one voltage reason is given, the critical limits coming before the warning range.
    // The plain limit is strict: with 44, a voltage of 43.9 is critical and 44.0 is not.
    if (m_limits.criticalVoltage && voltage < *m_limits.criticalVoltage)
        raise(Critical, QStringLiteral("напряжение ниже %1 В").arg(*m_limits.criticalVoltage));
    else if (m_limits.critical && m_limits.critical->alerts(voltage))
        raise(Critical, QStringLiteral("напряжение за порогом аварии %1").arg(m_limits.critical->text()));
    else if (m_limits.warning && m_limits.warning->alerts(voltage))
        raise(Warning, QStringLiteral("напряжение за порогом предупреждения %1").arg(m_limits.warning->text()));
}

QString PlantCheck::stateWord(State state)
{
    // Indexed by the State value, so the words must stay in the order of that enum.
    static const char *const words[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    return QString::fromLatin1(words[state]);
}

QString PlantCheck::unknownLine(const QString &why)
{
    return QStringLiteral("ZARION UNKNOWN - ") + why;
}

QString PlantCheck::line() const
{
    const DisplayValues &v = m_live.values;
    QStringList parts{QStringLiteral("%1 В").arg(v.voltage),
                      m_mainsFailed ? QStringLiteral("сеть авария") : QStringLiteral("сеть норма")};
    if (m_alarmCount == 0)
        parts.append(QStringLiteral("нет аварий"));
    for (const QString &reason : m_reasons) {
        if (!reason.isEmpty())
            parts.append(reason);
    }
    // This form of arg() fills all three places in one pass, so a percent sign inside a reason is
    // not taken for a place to fill.
    return QStringLiteral("ZARION %1 - %2 | %3").arg(stateWord(m_state), parts.join(QStringLiteral(", ")), performanceData());
}

QString PlantCheck::performanceData() const
{
    const DisplayValues &v = m_live.values;
    const QString warning = m_limits.warning ? m_limits.warning->text() : QString();
    // The field has room for one critical range. The --critical range is shown when there is one,
    // though judgeVoltage() tests both limits; otherwise a plain limit of 44 is written as "44:",
    // the range that alerts below 44.
    QString critical = m_limits.critical ? m_limits.critical->text() : QString();
    if (critical.isEmpty() && m_limits.criticalVoltage)
        critical = QString::number(*m_limits.criticalVoltage, 'g', 12) + QLatin1Char(':');
    return QStringLiteral("voltage=%1;%2;%3;; current=%4;;;; temperature=%5;;;; capacity=%6;;;; mains_failed=%7;;;; alarms=%8;;;;")
        .arg(figure(v.voltage, "V"), warning, critical, figure(v.current, "A"), figure(v.batteryTemperature, "C"),
             figure(v.capacity, "Ah"))
        .arg(m_mainsFailed ? 1 : 0)
        .arg(m_alarmCount)
        + runtimeData();
}

// The backup time in seconds, its limits as ranges that alert below them, and the charge.
QString PlantCheck::runtimeData() const
{
    // A backup time or charge no integer holds is left out rather than printed as garbage.
    const std::optional<qint32> runtime = m_runtimeSeconds ? controllerInteger(*m_runtimeSeconds) : std::nullopt;
    // Also the way out when judgeRuntime() was not called or had no estimate; the charge is then
    // left out too.
    if (!runtime)
        return QString();
    // Limits are given in minutes but the figure is in seconds, so 30 minutes becomes "1800:". A
    // limit not set leaves its field empty.
    auto below = [](const std::optional<double> &minutes) {
        const std::optional<qint32> seconds = minutes ? controllerInteger(*minutes * 60.0) : std::nullopt;
        return seconds ? QString::number(*seconds) + QLatin1Char(':') : QString();
    };
    QString text = QStringLiteral(" runtime=%1s;%2;%3;0;")
                       .arg(*runtime)
                       .arg(below(m_limits.runtimeWarningMinutes), below(m_limits.runtimeCriticalMinutes));
    const std::optional<qint32> charge = m_chargePercent ? controllerInteger(*m_chargePercent) : std::nullopt;
    if (charge)
        text += QStringLiteral(" charge=%1%;;;0;100").arg(*charge);
    return text;
}
