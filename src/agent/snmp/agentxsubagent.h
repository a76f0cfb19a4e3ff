#pragma once

#include "agent/snmp/snmpvalue.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

class QSocketNotifier;

// net-snmp's agent library as an AgentX subagent of the system's snmpd, driven by the
// Qt event loop: its sockets are watched with socket notifiers and its timeouts (the
// master's pings, the reconnect after snmpd restarts) with a timer, so that no thread
// and no blocking wait is added. snmpd keeps the users, views and transports; nothing
// of ours listens on the network. One per process: net-snmp keeps its state globally.
class AgentxSubagent : public QObject
{
    Q_OBJECT

public:
    using Varbinds = std::vector<std::pair<SnmpOid, SnmpValue>>;

    // How often the master is pinged; a lost master is sought again at the same pace.
    static constexpr int kPingSeconds = 5;

    explicit AgentxSubagent(QObject *parent = nullptr);
    ~AgentxSubagent() override;

    // Starts the subagent on the master's AgentX socket; it connects now or keeps trying
    // on its own. False with the operator's text when net-snmp cannot start at all.
    bool start(const QString &socket, QString *error);
    // Closes the session with the master; what was served is gone.
    void stop();

    // Serves *values under the plant's subtrees in the context of that name. The values
    // are read at each request; the caller keeps them alive until withdraw().
    void serve(const QString &context, const SnmpValues *values);
    void withdraw(const QString &context);
    // A notification through the master to the managers snmpd.conf names.
    void sendTrap(const SnmpOid &trapOid, const Varbinds &varbinds);
    // sysUpTime of the subagent, in 0.01 s.
    qint64 uptimeTicks() const;

private:
    struct Served;

    void process();
    void watchSockets();

    bool m_started = false;
    QTimer m_timeout;
    QHash<int, QSocketNotifier *> m_notifiers;
    QHash<QString, std::shared_ptr<Served>> m_served;
};
