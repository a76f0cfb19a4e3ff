#pragma once

#include "agent/nut/nutoptions.h"
#include "history/historyrecorderoptions.h"
#include "notify/notifyoptions.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What one agent is told on its command line: the controller's port, the broker and
// how to reach it, where to serve metrics, and how often to send the live state.
struct AgentOptions
{
    QString port;
    QString mqttHost;
    quint16 mqttPort = 1883;
    bool mqttTls = false;
    bool mqttEnabled = false;
    QString caFile;
    QString certFile;
    QString keyFile;
    QString mqttUser;
    QString mqttPassword;
    QString topicPrefix = QStringLiteral("zarion");
    // Home Assistant's discovery prefix; empty: no discovery, and what an earlier run announced is taken back.
    QString haDiscoveryPrefix;
    QString metricsHost = QStringLiteral("127.0.0.1");
    quint16 metricsPort = 9105;
    bool metricsEnabled = false;
    // The read-only Modbus TCP server for SCADA, on loopback unless an address is given.
    QString modbusHost = QStringLiteral("127.0.0.1");
    quint16 modbusPort = 502;
    bool modbusEnabled = false;
    int stateIntervalMs = 5000;
    // The system snmpd's AgentX socket the agent serves its plants through; empty for none.
    QString snmpAgentx;
    // How often the SNMP heartbeat trap goes out.
    int snmpHeartbeatMs = 60000;
    // How often the live state is read from the controller; the archive is read as the
    // desktop program reads it, after a test ends. Unattended polling needs no more.
    int pollIntervalMs = 5000;
    // The plant's history, and the command run on each of its entries.
    HistoryRecorderOptions history;
    QStringList onEvent;
    // The pauses before a failed step is tried again; the history's is history.retryMs.
    RetryPauses retry;
    // Whom to tell of the plant's incidents by mail or webhook, and after how long.
    NotifyOptions notify;
    // The Network UPS Tools server, when asked for.
    NutOptions nut;
    // Where the agent keeps its files (the dumps of data the controller spoiled): the
    // service's state directory, else the working directory.
    QString stateDirectory;
    // A warning for the log found while reading the options (a password file others may read).
    QStringList warnings;
};

// Reads the agent's arguments (without the program and command names). On a fault
// returns false and puts the operator's text into *error; secrets never come from
// the arguments, only from a file or the environment.
bool parseAgentOptions(const QStringList &arguments, AgentOptions *options, QString *error);

// The same options for an agent of many controllers, from its configuration file's
// [agent] section: everything but the port, which each controller has of its own.
bool parseSharedAgentOptions(const QStringList &arguments, AgentOptions *options, QString *error);

// One option (or a few) by its own value rules only, without the checks of the options
// taken together: a configuration file's line is judged where it is written.
bool parseAgentOptionValue(const QStringList &arguments, AgentOptions *options, QString *error);

enum AgentOptionKind { AgentOptionUnknown, AgentOptionFlag, AgentOptionWithValue };
// Whether the agent has an option of this name (without the dashes), and whether it takes a value.
int agentOptionKind(const QString &name);

// The options in Russian, for --help.
QString agentHelpText();
