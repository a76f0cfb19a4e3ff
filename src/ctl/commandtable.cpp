#include "ctl/ctlcommand.h"

#include "agent/agentcommand.h"
#include "ctl/archivecommand.h"
#include "ctl/checkcommand.h"
#include "ctl/clockcommand.h"
#include "ctl/driftcommand.h"
#include "ctl/eventscommand.h"
#include "ctl/firmwarecommand.h"
#include "ctl/getcommand.h"
#include "ctl/healthcommand.h"
#include "ctl/historycommand.h"
#include "ctl/plantcommand.h"
#include "ctl/setcommand.h"
#include "ctl/settingscommand.h"
#include "ctl/statuscommand.h"

// The table of zarionctl's commands. Adding a command is adding one row here:
//     {"name", "summary for the list, in Russian", runNameCommand},
// where runNameCommand has the CommandFunction shape of ctl/ctlcommand.h,
//     int runNameCommand(const QStringList &arguments);
// arguments[0] being "zarionctl name" and the rest the words after the name. The
// agent's row is {"agent", "...", runAgentCommand} with runAgentCommand declared in
// agent/agentcommand.h and built, with the rest of src/agent, into the zarion_agent
// library that zarionctl links when it exists. Commands that talk to the controller
// use ControllerSession (ctl/controllersession.h) and CommandLine (ctl/commandline.h)
// from the zarion_ctl library, as the ones here do.
const QVector<CtlCommand> &ctlCommands()
{
    static const QVector<CtlCommand> commands = {
        {"status", "состояние контроллера: сеть, батарея, режим, тест, аварии, часы", runStatusCommand},
        {"archive", "архив тестов: список, отчёт HTML и таблица CSV теста, документ архива", runArchiveCommand},
        {"health", "состояние батареи по архиву тестов: ёмкость, оценка, слабые блоки, тренд", runHealthCommand},
        {"settings", "настройки контроллера: get, put, show", runSettingsCommand},
        {"get", "переменные установки по именам: battery.voltage, mains.status, alarm.mains, floatVoltage...", runGetCommand},
        {"set", "изменить параметры настроек по именам: floatVoltage=54.5 (проверки как у «Записать»)", runSetCommand},
        {"check", "проверка для систем мониторинга: строка OK/WARNING/CRITICAL/UNKNOWN и код 0-3", runCheckCommand},
        {"clock", "часы контроллера: get, sync, set", runClockCommand},
        {"test", "контрольный разряд: start, start-after-charge, stop (с --yes)", runTestCommand},
        {"equalize", "выравнивающий заряд: start, stop (с --yes)", runEqualizeCommand},
        {"firmware", "обновление прошивки контроллера из файла", runFirmwareCommand},
        {"events", "журнал событий, который ведут программа и агент: аварии, сеть, тесты, связь", runEventsCommand},
        {"history", "поминутные записи: величины по шагам, экспорт и импорт CSV", runHistoryCommand},
        {"drift", "дрейф напряжения блоков на подзаряде: отклонение от среднего, тренд, отметка", runDriftCommand},
        {"agent", "агент: опрос контроллера для MQTT и Prometheus, без оператора", runAgentCommand},
    };
    return commands;
}
