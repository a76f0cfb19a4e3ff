/*
 * Decides how serious each controller flag and journal event is, from two tables and the plant's
 * present state. contextOf() reduces the live state to two facts, mains failed and test running;
 * flagClass() and duplicateOf() combine them with the flag's row, and isOwnAlarm() and ownAlarms()
 * build on both. Events are looked up by kind, except raised and cleared alarms, which are judged
 * by their details.
 */
#include "documents/alarmclassification.h"

#include "documents/alarmtexts.h"
#include "documents/livestatejson.h"

#include <QHash>

namespace {

const int kTestRunning = 2;

// One flag's fixed judgement. The second field names a fact that already reports the same event,
// so the flag is not counted as an alarm beside it.
struct FlagRow
{
    AlarmClass alarmClass;
    AlarmClassification::Fact duplicates;
};

// In the order of AlarmFlags. A discharge's row is its class when it is an alarm: with
// the mains present and no test running; flagClass() makes it a state otherwise.
const FlagRow kFlags[] = {
    {AlarmClass::Warning, AlarmClassification::Fact::None},        // «Авария МАК»
    {AlarmClass::Critical, AlarmClassification::Fact::None},       // «Авария ВИРМА»
    {AlarmClass::Critical, AlarmClassification::Fact::None},       // «Разряд»
    {AlarmClass::State, AlarmClassification::Fact::None},          // «Заряд»
    {AlarmClass::State, AlarmClassification::Fact::None},          // «Ускоренный заряд»
    {AlarmClass::Critical, AlarmClassification::Fact::None},       // «Перегрев батареи»
    {AlarmClass::Critical, AlarmClassification::Fact::None},       // «АБ отключена»
    {AlarmClass::Critical, AlarmClassification::Fact::None},       // «Авария ВБВ»
    {AlarmClass::Critical, AlarmClassification::Fact::MainsFailed}, // «Авария сети»
    {AlarmClass::Warning, AlarmClassification::Fact::None},        // «Авар. конт. темп»
    {AlarmClass::Warning, AlarmClassification::Fact::None},        // «Авария УПКБ»
    {AlarmClass::Critical, AlarmClassification::Fact::None},       // «Авар. бл./элем.»
};

// Rows are found by position, so a flag added without a row would read past the table. The
// assertions catch a wrong count but not a wrong order.
static_assert(sizeof(kFlags) / sizeof(kFlags[0]) == std::tuple_size<AlarmFlags>::value, "one row per alarm flag");
static_assert(AlarmClassification::FlagCount == std::tuple_size<AlarmFlags>::value, "one index per alarm flag");

// The second field is the kind of the earlier entry that this one ends. An ending entry has the
// class of the one it ends, so whoever is told of the failure is told of the recovery too.
struct EventRow
{
    AlarmClass alarmClass;
    const char *clears;
};

// Kinds not named here (tests, modes, equalizing charge, the operator's actions, starts
// and stops) are states.
const QHash<QString, EventRow> &eventRows()
{
    // Built on the first call and kept for the program's life, so the returned reference and the
    // iterators taken from it stay valid.
    static const QHash<QString, EventRow> rows{
        {QStringLiteral("mains_failed"), {AlarmClass::Critical, ""}},
        {QStringLiteral("mains_restored"), {AlarmClass::Critical, "mains_failed"}},
        {QStringLiteral("link_lost"), {AlarmClass::Critical, ""}},
        {QStringLiteral("link_restored"), {AlarmClass::Critical, "link_lost"}},
        {QStringLiteral("controller_clock_frozen"), {AlarmClass::Critical, ""}},
        {QStringLiteral("controller_clock_running"), {AlarmClass::Critical, "controller_clock_frozen"}},
        {QStringLiteral("alarm_cleared"), {AlarmClass::Critical, "alarm_raised"}},
    };
    return rows;
}

AlarmClass classFromKey(const QString &key, AlarmClass otherwise)
{
    if (key == QLatin1String("critical"))
        return AlarmClass::Critical;
    if (key == QLatin1String("warning"))
        return AlarmClass::Warning;
    if (key == QLatin1String("state"))
        return AlarmClass::State;
    return otherwise;
}

} // namespace

AlarmClassification::Context AlarmClassification::contextOf(const LiveState &state)
{
    return contextOf(state.alarms, state.values.mains, state.values.status);
}

AlarmClassification::Context AlarmClassification::contextOf(const AlarmFlags &flags, bool mainsState, int testStatus)
{
    Context context;
    context.mainsFailed = mainsState || flags[Mains];
    // Only the low byte of the status is compared, so 258 would count as 2, a running test.
    context.testRunning = quint8(testStatus) == kTestRunning;
    return context;
}

QString AlarmClassification::flagKey(std::size_t flag)
{
    return QString::fromLatin1(alarmJsonKey(flag));
}

QString AlarmClassification::flagText(std::size_t flag)
{
    // The leading :: is needed: without it the member alarmText() would be called, which calls
    // this method again for flags other than Discharge, without end.
    return ::alarmText(flag);
}

QString AlarmClassification::alarmText(std::size_t flag)
{
    if (flag == Discharge)
        return QStringLiteral("Разряд батареи при наличии сети");
    return flagText(flag);
}

AlarmClass AlarmClassification::flagClass(std::size_t flag, const Context &context)
{
    if (flag >= FlagCount)
        return AlarmClass::State;
    // A discharge is expected during a test or a mains failure. With neither, the battery drains
    // though the mains are there, and the row's Critical applies.
    if (flag == Discharge && (context.testRunning || context.mainsFailed))
        return AlarmClass::State;
    return kFlags[flag].alarmClass;
}

AlarmClassification::Fact AlarmClassification::duplicateOf(std::size_t flag, const Context &context)
{
    if (flag >= FlagCount)
        return Fact::None;
    // The test is left out because a discharge under test is explained by the test, not by the
    // mains failure, even when both hold.
    if (flag == Discharge && context.mainsFailed && !context.testRunning)
        return Fact::MainsFailed;
    return kFlags[flag].duplicates;
}

bool AlarmClassification::isOwnAlarm(std::size_t flag, const Context &context)
{
    // With the mains failed, Mains is Critical but repeats that fact, and Discharge is a state, so
    // neither counts; Overheat still does.
    return flagClass(flag, context) != AlarmClass::State && duplicateOf(flag, context) == Fact::None;
}

AlarmFlags AlarmClassification::ownAlarms(const AlarmFlags &flags, const Context &context)
{
    AlarmFlags own{};
    for (std::size_t i = 0; i < flags.size(); ++i)
        own[i] = flags[i] && isOwnAlarm(i, context);
    return own;
}

AlarmClass AlarmClassification::eventClass(const QString &kind, const QJsonObject &details)
{
    if (kind == QLatin1String("alarm_raised") || kind == QLatin1String("alarm_cleared")) {
        // -1 stands for a missing or non-integer index and is taken as Critical, so an
        // unidentified alarm is not played down. An index past the table gives State through
        // flagClass().
        const int flag = details.value(QStringLiteral("alarm")).toInt(-1);
        const AlarmClass byTable = flag >= 0 ? flagClass(std::size_t(flag), Context()) : AlarmClass::Critical;
        // A class stored in the entry wins over the table, as it was set with the plant's state
        // known. The fallback uses an empty context, where a discharge counts as Critical.
        return classFromKey(details.value(QStringLiteral("class")).toString(), byTable);
    }
    const auto row = eventRows().constFind(kind);
    return row == eventRows().constEnd() ? AlarmClass::State : row->alarmClass;
}

QString AlarmClassification::clearedKind(const QString &kind)
{
    const auto row = eventRows().constFind(kind);
    return row == eventRows().constEnd() ? QString() : QString::fromLatin1(row->clears);
}
