/*
 * Keeps one plant's values in Modbus input registers and discrete inputs and answers request PDUs
 * from them. The tables are sized once, in the constructor; show() and forget() then refill them
 * from a snapshot or from none. answer() turns away other function codes, brings the age register
 * up to date and leaves the reply to QModbusServer, which reads the same tables.
 */
#include "agent/modbus/modbusunit.h"

#include "agent/modbus/modbusplantimage.h"
#include "agent/modbus/modbusregistermap.h"

#include <QDataStream>
#include <QModbusDataUnitMap>

namespace {

QByteArray pduBytes(const QModbusPdu &pdu)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << pdu;
    return bytes;
}

// The register map must keep an entry of this name, since running past the loop is undefined
// behaviour.
const ModbusRegister &ageRegister()
{
    for (const ModbusRegister &r : ModbusRegisterMap::registers()) {
        if (r.name == QLatin1String("data.age"))
            return r;
    }
    Q_UNREACHABLE();
}

QModbusDataUnitMap tables()
{
    QModbusDataUnitMap map;
    map.insert(QModbusDataUnit::InputRegisters,
               QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, quint16(ModbusRegisterMap::inputRegisterCount())));
    map.insert(QModbusDataUnit::DiscreteInputs,
               QModbusDataUnit(QModbusDataUnit::DiscreteInputs, 0, quint16(ModbusRegisterMap::discreteInputCount())));
    return map;
}

}  // namespace

ModbusUnit::ModbusUnit(QObject *parent) : QModbusServer(parent)
{
    // The map comes first: setData() refuses addresses outside it.
    setMap(tables());
    showImage(nullptr);
}

void ModbusUnit::show(const PlantSnapshot &snapshot)
{
    // Set before the image is written, because showImage() reads both through ageMs().
    m_snapshotAgeMs = snapshot.ageMs;
    m_sinceSnapshot.start();
    showImage(&snapshot);
}

void ModbusUnit::forget()
{
    m_snapshotAgeMs = -1;
    showImage(nullptr);
}

QByteArray ModbusUnit::answer(const QByteArray &requestPdu)
{
    const quint8 code = requestPdu.isEmpty() ? 0 : quint8(requestPdu.at(0));
    // The plant is only watched over Modbus: its settings and tests are not written from SCADA.
    if (code != QModbusPdu::ReadDiscreteInputs && code != QModbusPdu::ReadInputRegisters)
        return exceptionPdu(code, QModbusPdu::IllegalFunction);
    refreshAge();
    return pduBytes(processRequest(QModbusRequest(QModbusPdu::FunctionCode(code), requestPdu.mid(1))));
}

QByteArray ModbusUnit::exceptionPdu(quint8 functionCode, QModbusPdu::ExceptionCode code)
{
    // The mask clears the exception bit, which Qt sets again on writing: function 0x06 with
    // IllegalFunction becomes the bytes 0x86 0x01.
    return pduBytes(QModbusExceptionResponse(QModbusPdu::FunctionCode(functionCode & 0x7F), code));
}

bool ModbusUnit::open()
{
    return true;
}

void ModbusUnit::close() {}

qint64 ModbusUnit::ageMs() const
{
    // An age of 400 ms taken 1500 ms ago gives 1900; without the test, -1 would grow into a
    // believable age.
    return m_snapshotAgeMs < 0 ? -1 : m_snapshotAgeMs + m_sinceSnapshot.elapsed();
}

void ModbusUnit::showImage(const PlantSnapshot *snapshot)
{
    writeTable(QModbusDataUnit::InputRegisters, ModbusPlantImage::inputRegisters(snapshot, ageMs()));
    writeTable(QModbusDataUnit::DiscreteInputs, ModbusPlantImage::discreteInputs(snapshot));
}

void ModbusUnit::writeTable(QModbusDataUnit::RegisterType table, const QVector<quint16> &values)
{
    for (int address = 0; address < values.size(); ++address)
        setData(table, quint16(address), values.at(address));
}

void ModbusUnit::refreshAge()
{
    const ModbusRegister &age = ageRegister();
    setData(QModbusDataUnit::InputRegisters, age.address,
            quint16(ModbusPlantImage::raw(age, ModbusPlantImage::value(age, nullptr, ageMs()))));
}
