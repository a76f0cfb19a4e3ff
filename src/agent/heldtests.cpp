#include "agent/heldtests.h"

#include <QUuid>

void HeldTests::forget()
{
    m_held.clear();
    m_token.clear();
    m_synced = false;
}

void HeldTests::lose()
{
    m_token.clear();
    m_synced = false;
}

QByteArray HeldTests::newToken()
{
    m_token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    return m_token;
}

bool HeldTests::take(const QString &topic, const QByteArray &payload)
{
    if (!topic.startsWith(m_base))
        return false;
    const QString leaf = topic.mid(m_base.size());
    if (leaf.startsWith(QLatin1String("tests/"))) {
        // An empty retained message is how a test is taken off the broker.
        if (payload.isEmpty())
            m_held.remove(leaf);
        else
            m_held.insert(leaf);
        return false;
    }
    // Only the token of this connection, once it was sent: an empty or stale message on
    // the sync topic would let tests the broker holds be published again.
    if (leaf != syncLeaf() || m_token.isEmpty() || payload != m_token || m_synced)
        return false;
    m_synced = true;
    return true;
}
