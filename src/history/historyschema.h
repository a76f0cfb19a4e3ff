#pragma once

#include <QtGlobal>

// What the history file's rows mean, shared by its store, writer and readers.
namespace HistorySchema {

// The bits of a minute's flags column.
enum MinuteFlag { MainsFailedFlag = 1, ContactorFlag = 2 };

// The controller's codes the float days pick their minutes by.
const int kFloatMode = 2;
const int kTestRunning = 2;
// The most blocks a minute's packed blob is read for.
const int kMostBlocks = 4096;

// The hour a minute lies in, minutes before 1970 included.
inline qint64 hourOf(qint64 minute)
{
    return minute >= 0 ? minute / 60 : -((-minute + 59) / 60);
}

}  // namespace HistorySchema
