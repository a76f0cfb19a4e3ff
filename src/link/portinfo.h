#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

class NetworkAddress;
class QSerialPortInfo;

// One serial port the operator can choose: a port of the system, or on Unix a
// simulated controller that published its pseudo-terminal.
class PortInfo
{
public:
    PortInfo() = default;
    PortInfo(const QString &portName, const QString &description,
             const QString &systemLocation, bool valid);
    explicit PortInfo(const QSerialPortInfo &info);

    QString portName() const { return m_portName; }
    QString description() const { return m_description; }
    QString systemLocation() const { return m_systemLocation; }
    bool isValid() const { return m_valid; }
    bool isNull() const { return m_systemLocation.isEmpty(); }

    // The ports in the system's order, followed (on Unix) by the published simulators.
    static QList<PortInfo> availablePorts();

    // Where running simulators publish their ports; one link per simulator.
    static QString publishDirectory();
    // Description under which a published simulator is listed.
    static QString simulatorDescription();
    // A controller behind a serial device server, listed as "Сетевой порт tcp://HOST:PORT".
    static PortInfo network(const NetworkAddress &address);
    static QString networkDescription();
    bool isNetwork() const;

private:
    QString m_portName;
    QString m_description;
    QString m_systemLocation;
    bool m_valid = false;
};

Q_DECLARE_METATYPE(PortInfo)
