#pragma once

#include "documents/livestate.h"
#include "health/backupconditions.h"

// The conditions of the backup-time estimate as one live state gives them: the battery
// carries the load while the mains have failed or a test discharges it; during a test
// the controller counts the charge taken; the battery's temperature, or the blocks'
// mean where the controller has no battery sensor.
BackupConditions backupConditionsOf(const LiveState &state);
