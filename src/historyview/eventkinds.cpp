/*
 * Turns the journal's event kinds into Russian names and sorts them into groups for the operator.
 * The kinds stand in two separate lists: the table that title() looks them up in, and the groups
 * that groups() builds and known() joins. Nothing ties the two together, so a new kind needs an
 * entry in both. With a name alone it belongs to no group; with a group alone it is shown as its
 * raw string.
 */
#include "historyview/eventkinds.h"

#include <QHash>

namespace {

const QHash<QString, QString> &titles()
{
    // Built once, at the first call, and kept until the program ends, so the reference handed out
    // stays valid.
    static const QHash<QString, QString> table{
        {QStringLiteral("mains_failed"), QStringLiteral("Авария сети")},
        {QStringLiteral("mains_restored"), QStringLiteral("Сеть восстановлена")},
        {QStringLiteral("backup_at_failure"), QStringLiteral("Резерв на начало аварии")},
        {QStringLiteral("backup_after_failure"), QStringLiteral("Длительность аварии")},
        {QStringLiteral("alarm_raised"), QStringLiteral("Авария")},
        {QStringLiteral("alarm_cleared"), QStringLiteral("Авария снята")},
        {QStringLiteral("mode_changed"), QStringLiteral("Режим батареи")},
        {QStringLiteral("test_started"), QStringLiteral("Тест начат")},
        {QStringLiteral("test_ended"), QStringLiteral("Тест завершён")},
        {QStringLiteral("equalizing_started"), QStringLiteral("Выравнивающий заряд начат")},
        {QStringLiteral("equalizing_stopped"), QStringLiteral("Выравнивающий заряд окончен")},
        {QStringLiteral("link_lost"), QStringLiteral("Связь потеряна")},
        {QStringLiteral("link_restored"), QStringLiteral("Связь восстановлена")},
        {QStringLiteral("controller_clock_frozen"), QStringLiteral("Часы контроллера стоят")},
        {QStringLiteral("controller_clock_running"), QStringLiteral("Часы контроллера идут")},
        {QStringLiteral("settings_written"), QStringLiteral("Запись настроек")},
        {QStringLiteral("clock_set"), QStringLiteral("Установка часов")},
        {QStringLiteral("firmware_uploaded"), QStringLiteral("Загрузка прошивки")},
        {QStringLiteral("command_sent"), QStringLiteral("Команда")},
        {QStringLiteral("program_started"), QStringLiteral("Программа запущена")},
        {QStringLiteral("program_stopped"), QStringLiteral("Программа остановлена")},
        {QStringLiteral("agent_started"), QStringLiteral("Агент запущен")},
        {QStringLiteral("agent_stopped"), QStringLiteral("Агент остановлен")},
        {QStringLiteral("agent_restarted"), QStringLiteral("Агент начал опрос заново")},
        {QStringLiteral("pc_clock_changed"), QStringLiteral("Часы компьютера переведены")},
    };
    return table;
}

}  // namespace

namespace EventKinds {

// Builds a fresh list at each call, in a fixed order. The last group has no kinds of its own, so a
// caller has to take it as whatever known() does not contain, not as a group that selects nothing.
QVector<Group> groups()
{
    return {
        {QStringLiteral("Сеть"), {QStringLiteral("mains_failed"), QStringLiteral("mains_restored"),
                                    QStringLiteral("backup_at_failure"), QStringLiteral("backup_after_failure")}},
        {QStringLiteral("Аварии"), {QStringLiteral("alarm_raised"), QStringLiteral("alarm_cleared")}},
        {QStringLiteral("Режимы и тесты"),
         {QStringLiteral("mode_changed"), QStringLiteral("test_started"), QStringLiteral("test_ended"),
          QStringLiteral("equalizing_started"), QStringLiteral("equalizing_stopped")}},
        {QStringLiteral("Связь"), {QStringLiteral("link_lost"), QStringLiteral("link_restored"),
                                   QStringLiteral("controller_clock_frozen"), QStringLiteral("controller_clock_running")}},
        {QStringLiteral("Действия с этого ПК"),
         {QStringLiteral("settings_written"), QStringLiteral("clock_set"), QStringLiteral("firmware_uploaded"),
          QStringLiteral("command_sent")}},
        {QStringLiteral("Запуск и остановка"),
         {QStringLiteral("program_started"), QStringLiteral("program_stopped"), QStringLiteral("agent_started"),
          QStringLiteral("agent_stopped"), QStringLiteral("agent_restarted"), QStringLiteral("pc_clock_changed")}},
        {QStringLiteral("Прочие"), {}},
    };
}

QStringList known()
{
    QStringList result;
    // The last group's empty list adds nothing. The others give 4 + 2 + 5 + 4 + 4 + 6 = 25 kinds,
    // in the order of the groups.
    for (const Group &group : groups())
        result += group.kinds;
    return result;
}

QString title(const QString &kind)
{
    // The kind is passed as its own default: "link_lost" gives «Связь потеряна», while a string
    // missing from the table comes back unchanged and can still be read in the journal.
    return titles().value(kind, kind);
}

}  // namespace EventKinds
