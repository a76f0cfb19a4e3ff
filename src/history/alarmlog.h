#pragma once

#include "documents/livestate.h"
#include "history/eventdetector.h"

#include <QStringList>

// The agent's own word on the plant's alarms, whether or not a journal is kept: each
// mains failure and return and each alarm raised and cleared once, as the class table
// judges them; planned states say nothing. Alarms standing when the agent starts are told
// with the first live state.
class AlarmLog
{
public:
    AlarmLog();

    // The incidents this state brings against the one before: mains failed or back,
    // alarms raised or cleared; states left out.
    QVector<HistoryEvent> incidentsFor(const LiveState &state);
    // Their log lines.
    static QStringList linesOf(const QVector<HistoryEvent> &incidents);

private:
    EventDetector m_detector;
};
