/*
 * Maps alarm flags to their display texts through one table indexed by flag position, which
 * alarmText() reads and activeAlarmTexts() walks.
 */
#include "documents/alarmtexts.h"

namespace {

const char *const kAlarmTexts[] = {
    "Авария МАК",      "Авария ВИРМА",      "Разряд",       "Заряд",
    "Ускоренный заряд", "Перегрев батареи", "АБ отключена", "Авария ВБВ",
    "Авария сети",     "Авар. конт. темп",  "Авария УПКБ",  "Авар. бл./элем."};

// This catches a missing or extra text but not a swapped pair: the table's order must be kept in
// step with AlarmFlags by hand.
static_assert(sizeof(kAlarmTexts) / sizeof(kAlarmTexts[0]) == std::tuple_size<AlarmFlags>::value,
              "one text per alarm flag");

} // namespace

QString alarmText(std::size_t index)
{
    // An index past the last flag gives a null string instead of reading beyond the table.
    if (index >= std::tuple_size<AlarmFlags>::value)
        return QString();
    return QString::fromUtf8(kAlarmTexts[index]);
}

QStringList activeAlarmTexts(const AlarmFlags &flags)
{
    QStringList texts;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            texts.append(alarmText(i));
    return texts;
}
