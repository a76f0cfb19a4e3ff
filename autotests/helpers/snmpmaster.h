#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's snmpd as the AgentX master for one test, with snmptrapd beside it: their own
// configuration and folder, the AgentX socket in that folder, SNMP on a free loopback
// UDP port, every trap the master sends written to snmptrapd's log. Never the system's
// service nor its configuration. Reads with the real snmpget/snmpwalk, numeric OIDs.
class SnmpMaster
{
public:
    // The SNMPv3 user every test reads with, all contexts in its view.
    static constexpr const char *kUser = "zariontest";
    static constexpr const char *kPassphrase = "zarion-test-passphrase";

    SnmpMaster();
    ~SnmpMaster();
    SnmpMaster(const SnmpMaster &) = delete;
    SnmpMaster &operator=(const SnmpMaster &) = delete;

    // communityContexts: SNMPv2c communities, each mapped to one context. Starts snmpd
    // (the same port and socket at each start) and, the first time, snmptrapd.
    bool start(const QMap<QString, QString> &communityContexts = {}, int timeoutMs = 15000);
    // SIGKILL: snmpd has no word in, as in a crash.
    void kill();

    QString agentxSocket() const;
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    QString log() const;

    // OID → value ("540", "\"VIRMA-V\"", ".1.3.6.1..."), without the leading dot; empty
    // when nothing answers. context is read over SNMPv3 with -n.
    QMap<QString, QString> walk(const QString &context, const QString &oid) const;
    QMap<QString, QString> get(const QString &context, const QStringList &oids) const;
    // The same over SNMPv2c with a community that snmpd maps to a context.
    QMap<QString, QString> walkCommunity(const QString &community, const QString &oid) const;

    // Every notification snmptrapd received, one line each: its varbinds as ".OID = TYPE: value ",
    // each followed by a blank.
    QStringList traps() const;
    // The notifications of that trap OID (numeric, without the leading dot).
    QStringList trapsOf(const QString &trapOid) const;

private:
    bool startTrapReceiver();
    QProcessEnvironment toolEnvironment() const;
    QMap<QString, QString> run(const QString &tool, const QStringList &arguments) const;

    QTemporaryDir m_dir;
    QProcess m_snmpd;
    QProcess m_trapd;
    quint16 m_port = 0;
    quint16 m_trapPort = 0;
    QString m_error;
};

// A free UDP port on loopback at the moment of asking.
quint16 freeLoopbackUdpPort();
