/*
 * Keeps the fixed table that ties MIB names to their numbers and finds rows in it by name. named()
 * searches through a hash built at its first call, and oid() turns the row's dotted text into an
 * SnmpOid, to which callers add an instance or a row index. servedSubtrees() lists the roots the
 * subagent registers, which cover less than the table does. Nothing here changes once it is built.
 */
#include "agent/snmp/snmpobjects.h"

#include <QHash>

#include <cstdlib>
#include <cstring>

namespace {

using Kind = SnmpObject::Kind;

// The prefixes are string literals that the compiler joins with the suffix in each row: UPS
// ".1.2.5" becomes "1.3.6.1.2.1.33.1.2.5".
#define UPS "1.3.6.1.2.1.33"
// Reaches down to the table's entry, so a row adds just its column number; the same goes for the
// sensor prefix below.
#define ENT "1.3.6.1.2.1.47.1.1.1.1"
#define SENSOR "1.3.6.1.2.1.99.1.1.1"
// The agent's own objects live in the local-use arc that net-snmp keeps for sites
// (netSnmpPlaypen), so that no other maker's numbers are taken.
#define OWN "1.3.6.1.4.1.8072.9999.9999.7290"

// The numbers stop at the object, without .0 or a row index. SnmpPlant and the subagent look rows
// up by the name text at run time, so a renamed row must be renamed there too. The scale describes
// the conversion and does not perform it: SnmpPlant multiplies by factors of its own, such as 10
// for upsBatteryVoltage, and a change of scale or unit has to be made in both places. For example,
// 54.3 V at scale 10 is served as 543.
const std::vector<SnmpObject> kObjects{
    {"upsIdentManufacturer", UPS ".1.1.1", Kind::Scalar, "", 1, ""},
    {"upsIdentModel", UPS ".1.1.2", Kind::Scalar, "", 1, ""},
    {"upsIdentUPSSoftwareVersion", UPS ".1.1.3", Kind::Scalar, "", 1, ""},
    {"upsIdentAgentSoftwareVersion", UPS ".1.1.4", Kind::Scalar, "", 1, ""},
    {"upsIdentName", UPS ".1.1.5", Kind::Scalar, "controller.name", 1, ""},
    {"upsIdentAttachedDevices", UPS ".1.1.6", Kind::Scalar, "controller.serial", 1, ""},
    {"upsBatteryStatus", UPS ".1.2.1", Kind::Scalar, "", 1, "unknown(1) batteryNormal(2) batteryLow(3) batteryDepleted(4)"},
    {"upsSecondsOnBattery", UPS ".1.2.2", Kind::Scalar, "mains.failed", 1, "s"},
    {"upsEstimatedMinutesRemaining", UPS ".1.2.3", Kind::Scalar, "battery.runtime", 1.0 / 60, "min"},
    {"upsEstimatedChargeRemaining", UPS ".1.2.4", Kind::Scalar, "battery.charge", 1, "%"},
    {"upsBatteryVoltage", UPS ".1.2.5", Kind::Scalar, "battery.voltage", 10, "0.1 V DC"},
    {"upsBatteryCurrent", UPS ".1.2.6", Kind::Scalar, "battery.current", 10, "0.1 A DC"},
    {"upsBatteryTemperature", UPS ".1.2.7", Kind::Scalar, "battery.temperature", 1, "°C"},
    {"upsInputLineBads", UPS ".1.3.1", Kind::Scalar, "mains.failed", 1, "count"},
    {"upsOutputSource", UPS ".1.4.1", Kind::Scalar, "mains.failed", 1, "normal(3) battery(5)"},
    {"upsAlarmsPresent", UPS ".1.6.1", Kind::Scalar, "", 1, "count"},
    {"upsAlarmDescr", UPS ".1.6.2.1.2", Kind::Column, "", 1, "OID"},
    {"upsAlarmTime", UPS ".1.6.2.1.3", Kind::Column, "", 1, "sysUpTime, 0.01 s"},
    {"upsAlarmBatteryBad", UPS ".1.6.3.1", Kind::Identity, "", 1, ""},
    {"upsAlarmOnBattery", UPS ".1.6.3.2", Kind::Identity, "mains.failed", 1, ""},
    {"upsAlarmLowBattery", UPS ".1.6.3.3", Kind::Identity, "battery.runtime", 1, ""},
    {"upsAlarmTempBad", UPS ".1.6.3.5", Kind::Identity, "alarm.battery_overheat", 1, ""},
    {"upsAlarmInputBad", UPS ".1.6.3.6", Kind::Identity, "mains.failed", 1, ""},
    {"upsAlarmGeneralFault", UPS ".1.6.3.18", Kind::Identity, "", 1, ""},
    {"upsAlarmCommunicationsLost", UPS ".1.6.3.20", Kind::Identity, "", 1, ""},
    {"upsAlarmTestInProgress", UPS ".1.6.3.24", Kind::Identity, "test.running", 1, ""},
    {"upsTestId", UPS ".1.7.1", Kind::Scalar, "", 1, "OID"},
    {"upsTestResultsSummary", UPS ".1.7.3", Kind::Scalar, "test.status", 1,
     "donePass(1) doneWarning(2) doneError(3) aborted(4) inProgress(5) noTestsInitiated(6)"},
    {"upsTestResultsDetail", UPS ".1.7.4", Kind::Scalar, "", 1, ""},
    {"upsTestStartTime", UPS ".1.7.5", Kind::Scalar, "", 1, "sysUpTime, 0.01 s"},
    {"upsTestElapsedTime", UPS ".1.7.6", Kind::Scalar, "test.duration", 100, "0.01 s"},
    {"upsTestNoTestsInitiated", UPS ".1.7.7.1", Kind::Identity, "", 1, ""},
    {"upsTestDeepBatteryCalibration", UPS ".1.7.7.5", Kind::Identity, "", 1, ""},
    {"upsConfigLowBattTime", UPS ".1.9.7", Kind::Scalar, "battery.runtime", 1.0 / 60, "min"},
    {"upsTrapTestCompleted", UPS ".2.2", Kind::Notification, "", 1, ""},
    {"upsTrapAlarmEntryAdded", UPS ".2.3", Kind::Notification, "", 1, ""},
    {"upsTrapAlarmEntryRemoved", UPS ".2.4", Kind::Notification, "", 1, ""},
    {"entPhysicalDescr", ENT ".2", Kind::Column, "", 1, ""},
    {"entPhysicalVendorType", ENT ".3", Kind::Column, "", 1, "OID"},
    {"entPhysicalContainedIn", ENT ".4", Kind::Column, "", 1, "index"},
    {"entPhysicalClass", ENT ".5", Kind::Column, "", 1, "chassis(3) sensor(8) battery(14)"},
    {"entPhysicalParentRelPos", ENT ".6", Kind::Column, "", 1, ""},
    {"entPhysicalName", ENT ".7", Kind::Column, "", 1, ""},
    {"entPhysicalHardwareRev", ENT ".8", Kind::Column, "", 1, ""},
    {"entPhysicalFirmwareRev", ENT ".9", Kind::Column, "", 1, ""},
    {"entPhysicalSoftwareRev", ENT ".10", Kind::Column, "", 1, ""},
    {"entPhysicalSerialNum", ENT ".11", Kind::Column, "controller.serial", 1, ""},
    {"entPhysicalMfgName", ENT ".12", Kind::Column, "", 1, ""},
    {"entPhysicalModelName", ENT ".13", Kind::Column, "", 1, ""},
    {"entPhysicalAlias", ENT ".14", Kind::Column, "", 1, ""},
    {"entPhysicalAssetID", ENT ".15", Kind::Column, "", 1, ""},
    {"entPhysicalIsFRU", ENT ".16", Kind::Column, "", 1, "true(1) false(2)"},
    {"entPhySensorType", SENSOR ".1", Kind::Column, "", 1, "voltsDC(4) celsius(8)"},
    {"entPhySensorScale", SENSOR ".2", Kind::Column, "", 1, "units(9)"},
    {"entPhySensorPrecision", SENSOR ".3", Kind::Column, "", 1, "decimal places"},
    {"entPhySensorValue", SENSOR ".4", Kind::Column, "block.N.voltage", 100, "0.01 V; 0.1 °C for block.N.temperature"},
    {"entPhySensorOperStatus", SENSOR ".5", Kind::Column, "", 1, "ok(1) unavailable(2)"},
    {"entPhySensorUnitsDisplay", SENSOR ".6", Kind::Column, "", 1, ""},
    {"entPhySensorValueTimeStamp", SENSOR ".7", Kind::Column, "", 1, "sysUpTime, 0.01 s"},
    {"entPhySensorValueUpdateRate", SENSOR ".8", Kind::Column, "", 1, "ms, 0 unknown"},
    {"zarionPlantName", OWN ".1.1", Kind::Scalar, "", 1, ""},
    {"zarionAlarmText", OWN ".1.2", Kind::Column, "", 1, "UTF-8"},
    {"zarionAgentPlants", OWN ".1.3", Kind::Scalar, "", 1, "count"},
    {"zarionAgentPlantsLinked", OWN ".1.4", Kind::Scalar, "", 1, "count"},
    {"zarionHeartbeat", OWN ".0.1", Kind::Notification, "", 1, ""},
    {"sysUpTime", "1.3.6.1.2.1.1.3", Kind::Scalar, "", 1, "0.01 s"},
    {"snmpTrapOID", "1.3.6.1.6.3.1.1.4.1", Kind::Scalar, "", 1, "OID"},
};

}  // namespace

// The table is a global built during static initialisation, so code that runs before main() in
// another source file must not rely on it being filled yet.
const std::vector<SnmpObject> &SnmpObjects::all()
{
    return kObjects;
}

// Returns a reference into the constant table, which stays good for as long as the program's
// globals do.
const SnmpObject &SnmpObjects::named(const char *name)
{
    // Built once, at the first call, and shared by later ones. It holds positions in kObjects, so
    // it relies on the table not changing afterwards.
    static const QHash<QByteArray, std::size_t> index = [] {
        QHash<QByteArray, std::size_t> byName;
        // Names have to be unique: of two rows with the same name the later would replace the
        // earlier here, and the earlier could no longer be found.
        for (std::size_t i = 0; i < kObjects.size(); ++i)
            byName.insert(kObjects[i].name, i);
        return byName;
    }();
    const auto found = index.constFind(QByteArray(name));
    // Stops the program in release builds as well, where an assertion would be compiled out; a
    // mistyped name therefore shows up the first time its line runs.
    if (found == index.constEnd())
        std::abort();
    return kObjects[*found];
}

// Gives the object's number without an instance and parses the text anew at each call. A column
// needs its row index added, a scalar its .0, which scalar() does.
SnmpOid SnmpObjects::oid(const char *name)
{
    return snmpOid(named(name).oid);
}

// A new object must lie under one of these roots, or net-snmp will not pass requests for it to the
// subagent. The notifications, sysUpTime and snmpTrapOID lie outside and are in the table for the
// sake of their numbers. Identities such as upsAlarmOnBattery lie inside, but they are values of
// other objects and have no instance of their own.
std::vector<SnmpOid> SnmpObjects::servedSubtrees()
{
    // upsObjects, entityPhysical, entitySensorObjects and the agent's own objects.
    return {snmpOid(UPS ".1"), snmpOid("1.3.6.1.2.1.47.1.1"), snmpOid("1.3.6.1.2.1.99.1"), snmpOid(OWN ".1")};
}
