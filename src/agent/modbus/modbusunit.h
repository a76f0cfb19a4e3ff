#pragma once

#include "agent/plantsnapshot.h"

#include <QByteArray>
#include <QVector>
#include <QElapsedTimer>
#include <QModbusServer>


// One unit id of the agent's Modbus server: one plant's registers, answered by Qt
// SerialBus's own request handling (quantities, address ranges, the reply's bytes).
// Read-only: only the reads of discrete inputs and input registers are served.
class ModbusUnit : public QModbusServer
{
    Q_OBJECT

public:
    explicit ModbusUnit(QObject *parent = nullptr);

    // The plant's newest snapshot; none while the unit's plant has not been heard of.
    void show(const PlantSnapshot &snapshot);
    void forget();
    // The reply PDU to a request PDU (function code and data).
    QByteArray answer(const QByteArray &requestPdu);

    // A reply PDU of only an exception to this function code.
    static QByteArray exceptionPdu(quint8 functionCode, QModbusPdu::ExceptionCode code);

protected:
    // The unit is never opened as a device of its own: the agent's server frames the requests.
    bool open() override;
    void close() override;

private:
    qint64 ageMs() const;
    void showImage(const PlantSnapshot *snapshot);
    void writeTable(QModbusDataUnit::RegisterType table, const QVector<quint16> &values);
    // Only the data's age changes between snapshots.
    void refreshAge();

    // The data's age when the newest snapshot came (-1: none, or no data in it), and the
    // time since, so that the age goes on growing between snapshots.
    qint64 m_snapshotAgeMs = -1;
    QElapsedTimer m_sinceSnapshot;
};
