#pragma once

#include "documents/backupresult.h"

#include <QString>

// The backup time as people read it, in the window, zarionctl and the journal.

// "2 ч 40 мин", in steps of 5 minutes from an hour on, "45 мин" below it.
QString backupDurationText(double seconds);

// "12,3 А": amperes with a decimal comma.
QString backupCurrentText(double amperes);

// Why there is no estimate, as a sentence.
QString backupGapText(BackupGap gap);

// The line under the mimic's battery fields: «Резерв: ≈ 2 ч 40 мин (2 ч 10 мин – 3 ч 05 мин),
// заряд 78 %» while discharging, «… при нагрузке 12,3 А последней аварии сети» on float.
QString backupLineText(const BackupResult &result);
