#pragma once

// How a zarionctl command ended, for the scripts that run it.
enum ExitCode : int {
    ExitDone = 0,
    // The line or the controller failed: no port, silence, a spoiled answer.
    ExitLinkFailed = 1,
    // The command line was wrong; nothing was sent to the controller.
    ExitWrongUsage = 2,
    // The controller answered with an error: it refused the request.
    ExitRefused = 3
};
