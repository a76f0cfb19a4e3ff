#include "ctl/backupjob.h"

#include "ctl/controllerjobs.h"
#include "health/backupestimate.h"
#include "health/livebackup.h"

namespace BackupJob {

JobResult estimate(ControllerSession &session, const LiveState &state, BackupResult *result)
{
    TestArchive archive;
    const JobResult fetched = ControllerJobs::fetchArchive(session, &archive);
    if (fetched.ok())
        *result = BackupEstimate(archive.tests, HealthInputs()).estimate(backupConditionsOf(state));
    return fetched;
}

} // namespace BackupJob
