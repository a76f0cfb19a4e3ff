/*
 * Holds the fixed list of kinds against which a reader can check a kind before it queries a
 * journal.
 */
#include "history/historyeventkinds.h"

QStringList HistoryEventKinds::known()
{
    // The list is kept by hand and is not derived from the code that makes the entries, such as
    // pc_clock_changed in HistoryRecorder::pcClockMoved. A kind added or renamed there has to be
    // changed here too, spelled exactly alike.
    return {
        QStringLiteral("mains_failed"), QStringLiteral("mains_restored"), QStringLiteral("backup_at_failure"),
        QStringLiteral("backup_after_failure"), QStringLiteral("alarm_raised"), QStringLiteral("alarm_cleared"),
        QStringLiteral("mode_changed"), QStringLiteral("test_started"), QStringLiteral("test_ended"),
        QStringLiteral("equalizing_started"), QStringLiteral("equalizing_stopped"), QStringLiteral("link_lost"),
        QStringLiteral("link_restored"), QStringLiteral("controller_clock_frozen"), QStringLiteral("controller_clock_running"),
        QStringLiteral("settings_written"), QStringLiteral("clock_set"), QStringLiteral("firmware_uploaded"),
        QStringLiteral("command_sent"), QStringLiteral("program_started"), QStringLiteral("program_stopped"),
        QStringLiteral("agent_started"), QStringLiteral("agent_stopped"), QStringLiteral("agent_restarted"),
        QStringLiteral("pc_clock_changed"),
    };
}
