#pragma once

#include "history/retrypauses.h"

#include <QString>

// How the history is kept: where, for how long, and whether at all.
struct HistoryRecorderOptions
{
    static constexpr int kDefaultKeepRecordsDays = 3 * 365 + 1;
    static constexpr int kDefaultKeepEventsDays = 10 * 365 + 3;

    bool enabled = true;
    // Empty: the default folder.
    QString folder;
    int keepRecordsDays = kDefaultKeepRecordsDays;
    int keepEventsDays = kDefaultKeepEventsDays;
    // How often a paused recording (disk full, folder read-only, another recorder)
    // tries again.
    int retryMs = RetryPauses().historyMs;
    // Where the records that could not be written at a stop wait for the next start;
    // empty: the service's STATE_DIRECTORY, else $XDG_STATE_HOME/zarion.
    QString spillFolder;
};
