#pragma once

#include "ctl/jobresult.h"
#include "documents/livestate.h"
#include "documents/testarchive.h"

class ControllerSession;
class SettingsDocument;

// The jobs that fetch a document and read it, shared by the commands and the agent.
// A document that is not XML fails the job with the program's parse report, the
// received bytes saved to the program's dump file.
namespace ControllerJobs {

JobResult fetchLiveState(ControllerSession &session, LiveState *state);
JobResult fetchArchive(ControllerSession &session, TestArchive *archive);
// The settings, loaded whole (every parameter found), as the form loads them.
JobResult fetchSettings(ControllerSession &session, SettingsDocument *document);

} // namespace ControllerJobs
