#pragma once

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

// The other agents seen publishing under this plant's topics, each answered once so that
// it learns of this one too. Anyone allowed to publish there may send any payload, so the
// record is bounded: an agent not seen for a while is forgotten, and while the record is
// full of recent ones a newcomer is neither kept nor answered. Times are milliseconds of
// a steady clock.
class AgentSightings
{
public:
    static constexpr int kMostKept = 16;
    static constexpr qint64 kForgetAfterMs = 10 * 60 * 1000;

    // The agent was seen now; true when it is to be answered (not answered while kept).
    bool noteSeen(const QByteArray &clientId, qint64 nowMs);
    int size() const { return m_lastSeen.size(); }
    void clear() { m_lastSeen.clear(); }

private:
    void forgetOld(qint64 nowMs);

    QHash<QByteArray, qint64> m_lastSeen;
};
