#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// The tests the broker already holds for this plant, learnt from what it sends back
// once the agent subscribes to tests/+: the retained tests first, then a token the agent
// sent to itself on agent/sync, which marks their end. Only then is it known which
// tests are missing and may be published.
class HeldTests
{
public:
    // base: the prefix of the plant's topics with its slash, "zarion/<serial>/".
    explicit HeldTests(const QString &base = QString()) : m_base(base) {}

    void setBase(const QString &base) { m_base = base; }
    static QString syncLeaf() { return QStringLiteral("agent/sync"); }

    // A new connection: nothing is known, no token is awaited.
    void forget();
    // The connection is gone: what is held may change before the next one, whose own
    // token is then awaited.
    void lose();
    // A fresh token to send on the sync topic once both subscriptions are acknowledged.
    QByteArray newToken();

    // One message from the broker; true when it is the awaited token, the first time.
    bool take(const QString &topic, const QByteArray &payload);

    // The token never came back (a broker that lets the agent write its topics but not read
    // them): the tests go out without knowing what the broker holds; true the first time.
    bool giveUpWaiting()
    {
        if (m_synced)
            return false;
        m_synced = true;
        return true;
    }

    bool synced() const { return m_synced; }
    // leaf: "tests/<start>".
    bool holds(const QString &leaf) const { return m_held.contains(leaf); }
    // A test just published.
    void add(const QString &leaf) { m_held.insert(leaf); }
    int size() const { return m_held.size(); }

private:
    QString m_base;
    QSet<QString> m_held;
    QByteArray m_token;
    bool m_synced = false;
};
