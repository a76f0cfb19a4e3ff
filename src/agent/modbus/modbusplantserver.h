#pragma once

#include "agent/agentoptions.h"
#include "agent/plantpublisher.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class ModbusUnit;
class QTcpSocket;

// The agent's Modbus TCP server for SCADA: each controller a unit id with the published
// register map (input registers and discrete inputs), read-only. It acts as a gateway
// to the controllers: a unit id no controller has is answered with exception 0x0B
// (gateway target device failed to respond), as a gateway answers for a device it
// does not reach.
class ModbusPlantServer : public QObject, public PlantPublisher
{
    Q_OBJECT

public:
    // More clients at once are refused at once, so that a flood of connections cannot
    // take the agent's memory or starve the SCADA already connected.
    static constexpr int kMostConnections = 128;
    // The unit id of an agent of one controller; 255 is the Modbus TCP convention for a
    // device reached by its own address and is the same plant.
    static constexpr quint8 kSoleUnit = 1;
    static constexpr quint8 kDirectUnit = 255;
    // A client that has sent no whole request for this long is closed: a SCADA that
    // vanished, or one that holds a place sending nothing or a request it never ends.
    static constexpr int kIdleLimitMs = 120000;

    explicit ModbusPlantServer(QObject *parent = nullptr);
    ~ModbusPlantServer() override;

    // False with the operator's text in *error when the address cannot be taken.
    bool listen(const QString &host, quint16 port, QString *error);
    // Listens where the options say, when they ask for Modbus, and tells the log where.
    bool start(const AgentOptions &options, QString *error);
    quint16 port() const { return m_server.serverPort(); }

    // An agent of one controller: whatever plant it publishes is unit 1 (and 255).
    void serveSolePlant();
    // An agent of many: each section's unit id; units of sections no longer named go.
    void setUnits(const QHash<QString, int> &unitsByName);

    void publishPlant(const PlantSnapshot &snapshot) override;
    void withdrawPlant(const QString &name, bool agentStopping) override;

    int connectionCount() const { return m_connections.size(); }
    void setIdleLimit(int ms);

private:
    void acceptConnections();
    void readRequests(QTcpSocket *socket);
    void drop(QTcpSocket *socket);
    void closeIdleConnections();
    QByteArray answer(quint8 unit, const QByteArray &requestPdu);
    ModbusUnit *unitOf(const QString &name) const;

    QTcpServer m_server;
    // Each unit id's registers; the units by the name their plant is published under.
    QHash<quint8, ModbusUnit *> m_units;
    QHash<QString, quint8> m_unitByName;
    bool m_sole = false;
    struct Connection
    {
        // What the client has sent of a request not yet whole.
        QByteArray buffer;
        QElapsedTimer sinceRequest;
    };
    QHash<QTcpSocket *, Connection> m_connections;
    int m_idleLimitMs = kIdleLimitMs;
    QTimer m_idleCheck;
};
