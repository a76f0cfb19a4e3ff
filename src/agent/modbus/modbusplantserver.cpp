/*
 * Accepts Modbus TCP clients and answers their requests from the units' registers, driven by
 * socket and timer signals. Received bytes gather in the socket's Connection, ModbusAdu::take cuts
 * whole requests from them, and answer() hands each PDU to the ModbusUnit of that unit id.
 * Snapshots reach the same units from the other side, by plant name through unitOf(). An accepted
 * connection ends in drop(), whether the client closed it, broke the protocol, left replies unread
 * or stayed idle. Until serveSolePlant() or setUnits() has filled m_units, requests are answered
 * with an exception.
 */
#include "agent/modbus/modbusplantserver.h"

#include "agent/acceptresume.h"

#include "agent/agentlog.h"
#include "agent/modbus/modbusadu.h"
#include "agent/modbus/modbusunit.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QVector>

#include <algorithm>

namespace {

// A client that sends requests without reading the replies is cut off at this much
// unsent output rather than let it grow.
constexpr qint64 kMostUnsentBytes = 64 * 1024;
// Read a little at a time: a request is at most 260 bytes.
constexpr qint64 kReadBufferSize = 4096;

}  // namespace

ModbusPlantServer::ModbusPlantServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ModbusPlantServer::acceptConnections);
    AcceptResume::watch(&m_server, QStringLiteral("сервер Modbus TCP"));
    connect(&m_idleCheck, &QTimer::timeout, this, &ModbusPlantServer::closeIdleConnections);
    setIdleLimit(kIdleLimitMs);
}

ModbusPlantServer::~ModbusPlantServer()
{
    // keys() is a copy, so drop() may remove entries during the loop.
    for (QTcpSocket *socket : m_connections.keys())
        drop(socket);
}

void ModbusPlantServer::setIdleLimit(int ms)
{
    m_idleLimitMs = ms;
    // Checking each quarter of the limit closes an idle client at most about a quarter late: with
    // 120 s, after 120 to 150 s. The floor of 10 ms keeps a tiny limit from making the timer spin.
    m_idleCheck.setInterval(std::max(10, ms / 4));
}

bool ModbusPlantServer::listen(const QString &host, quint16 port, QString *error)
{
    if (m_server.listen(QHostAddress(host), port)) {
        m_idleCheck.start();
        return true;
    }
    *error = QStringLiteral("Сервер Modbus TCP не открыт на %1:%2: %3").arg(host).arg(port).arg(m_server.errorString());
    return false;
}

bool ModbusPlantServer::start(const AgentOptions &options, QString *error)
{
    if (!options.modbusEnabled)
        return true;
    if (!listen(options.modbusHost, options.modbusPort, error))
        return false;
    AgentLog::line(QStringLiteral("Modbus TCP на %1:%2, только чтение").arg(options.modbusHost).arg(port()));
    return true;
}

// Both ids point to one ModbusUnit, and m_sole makes unitOf() ignore the plant's name.
void ModbusPlantServer::serveSolePlant()
{
    m_sole = true;
    auto *unit = new ModbusUnit(this);
    m_units.insert(kSoleUnit, unit);
    m_units.insert(kDirectUnit, unit);
}

void ModbusPlantServer::setUnits(const QHash<QString, int> &unitsByName)
{
    QHash<quint8, ModbusUnit *> kept;
    QHash<QString, quint8> byName;
    for (auto it = unitsByName.cbegin(); it != unitsByName.cend(); ++it) {
        const quint8 id = quint8(it.value());
        // A unit moved to another section starts empty: it must not show the other's plant.
        ModbusUnit *unit = m_unitByName.value(it.key()) == id ? m_units.take(id) : nullptr;
        kept.insert(id, unit ? unit : new ModbusUnit(this));
        byName.insert(it.key(), id);
    }
    // take() has already pulled the reused units out of m_units, so those left are the ones no
    // section kept.
    qDeleteAll(m_units);
    m_units = kept;
    m_unitByName = byName;
}

void ModbusPlantServer::publishPlant(const PlantSnapshot &snapshot)
{
    if (ModbusUnit *unit = unitOf(snapshot.name))
        unit->show(snapshot);
}

void ModbusPlantServer::withdrawPlant(const QString &name, bool agentStopping)
{
    Q_UNUSED(agentStopping)
    if (ModbusUnit *unit = unitOf(name))
        unit->forget();
}

ModbusUnit *ModbusPlantServer::unitOf(const QString &name) const
{
    if (m_sole)
        return m_units.value(kSoleUnit);
    // The contains() check matters: value() of an unknown name would be 0, which could pass for a
    // unit id.
    return m_unitByName.contains(name) ? m_units.value(m_unitByName.value(name)) : nullptr;
}

void ModbusPlantServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // A refused socket never enters m_connections, so it is closed here directly; drop() would
        // ignore it.
        if (m_connections.size() >= kMostConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kReadBufferSize);
        // A SCADA that vanished without closing is found out and its place freed.
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        Connection &connection = m_connections[socket];
        // Started before anything is sent, so a client that stays silent from the beginning also
        // runs into the idle limit.
        connection.sinceRequest.start();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    }
}

void ModbusPlantServer::readRequests(QTcpSocket *socket)
{
    // Without this check, operator[] below would add a new entry for a socket already dropped.
    if (!m_connections.contains(socket))
        return;
    Connection &connection = m_connections[socket];
    connection.buffer.append(socket->readAll());
    ModbusAdu request;
    ModbusAdu::Take taken;
    // One read may hold several requests, or only part of one; the part stays in the buffer. Only
    // a whole request restarts the idle clock, so trickling bytes does not hold the place.
    while ((taken = ModbusAdu::take(&connection.buffer, &request)) == ModbusAdu::Take::Complete) {
        connection.sinceRequest.start();
        // The copy carries over the transaction and unit id, by which the client matches the reply
        // to its request.
        ModbusAdu reply = request;
        reply.pdu = answer(request.unit, request.pdu);
        socket->write(reply.bytes());
    }
    // Left until after the loop, because drop() destroys the Connection whose buffer the loop
    // uses.
    if (taken == ModbusAdu::Take::Broken || socket->bytesToWrite() > kMostUnsentBytes)
        drop(socket);
}

void ModbusPlantServer::drop(QTcpSocket *socket)
{
    if (!m_connections.remove(socket))
        return;
    // Disconnected first, since abort() can emit disconnected() and call back here. deleteLater()
    // is needed because this may run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ModbusPlantServer::closeIdleConnections()
{
    // Collected first: drop() changes m_connections and would upset the iteration.
    QVector<QTcpSocket *> idle;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->sinceRequest.hasExpired(m_idleLimitMs))
            idle.append(it.key());
    }
    for (QTcpSocket *socket : qAsConst(idle))
        drop(socket);
}

QByteArray ModbusPlantServer::answer(quint8 unit, const QByteArray &requestPdu)
{
    ModbusUnit *target = m_units.value(unit);
    if (!target)
        return ModbusUnit::exceptionPdu(requestPdu.isEmpty() ? 0 : quint8(requestPdu.at(0)),
                                        QModbusPdu::GatewayTargetDeviceFailedToRespond);
    return target->answer(requestPdu);
}
