/*
 * Reads and writes the operator's capacities and the last serial number through the program's
 * settings, opened anew for each call. No value is cached here, so a capacity written by one store
 * object can be read by another.
 */
#include "healthview/ratedcapacitystore.h"

#include "shell/programsettings.h"

#include <QSettings>
#include <QUrl>
#include <QtNumeric>

#include <memory>

namespace {

const QString kLastSerialKey = QStringLiteral("batteryHealth/lastSerial");

} // namespace

// The serial number is the controller's own text: percent-encoded so that no text can
// reach outside its own key.
QString RatedCapacityStore::capacityKey(const QString &serial)
{
    // An empty serial number gets a name of its own, so a capacity can be entered before any
    // controller is known.
    const QString name = serial.isEmpty() ? QStringLiteral("unknown") : QString::fromLatin1(QUrl::toPercentEncoding(serial));
    return QStringLiteral("batteryHealth/ratedCapacity/") + name;
}

std::optional<double> RatedCapacityStore::capacity(const QString &serial) const
{
    bool ok = false;
    const double value = openProgramSettings()->value(capacityKey(serial)).toDouble(&ok);
    // A missing key fails the conversion; damaged, infinite, zero or negative values are refused
    // as well. Callers therefore get a positive number or nothing.
    if (!ok || !qIsFinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

void RatedCapacityStore::setCapacity(const QString &serial, double capacityAh)
{
    openProgramSettings()->setValue(capacityKey(serial), capacityAh);
}

QString RatedCapacityStore::lastSerial() const
{
    return openProgramSettings()->value(kLastSerialKey).toString();
}

void RatedCapacityStore::setLastSerial(const QString &serial)
{
    openProgramSettings()->setValue(kLastSerialKey, serial);
}
