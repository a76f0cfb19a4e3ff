/*
 * Keeps a last-seen time per client id, and clears out stale entries only when a newcomer finds
 * the table full.
 */
#include "agent/agentsightings.h"

bool AgentSightings::noteSeen(const QByteArray &clientId, qint64 nowMs)
{
    const auto known = m_lastSeen.find(clientId);
    if (known != m_lastSeen.end()) {
        *known = nowMs;
        return false;
    }
    if (m_lastSeen.size() >= kMostKept)
        forgetOld(nowMs);
    if (m_lastSeen.size() >= kMostKept)
        return false;
    m_lastSeen.insert(clientId, nowMs);
    return true;
}

void AgentSightings::forgetOld(qint64 nowMs)
{
    for (auto it = m_lastSeen.begin(); it != m_lastSeen.end();) {
        // Strictly older: an entry last seen exactly 600000 ms ago stays.
        if (nowMs - it.value() > kForgetAfterMs)
            it = m_lastSeen.erase(it);
        else
            ++it;
    }
}
