#pragma once

#include "ctl/jobresult.h"
#include "documents/livestate.h"
#include "health/backupresult.h"

class ControllerSession;

// The backup time and state of charge of a plant in this live state: the controller's
// archive of tests is read for it (the slowest exchange, seconds; minutes on a slow line).
namespace BackupJob {

JobResult estimate(ControllerSession &session, const LiveState &state, BackupResult *result);

} // namespace BackupJob
