#pragma once

#include "documents/livestate.h"
#include "documents/plantvariables.h"
#include "health/healthinputs.h"
#include "health/testhealth.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

// One controller's plant as the agent knows it at one moment: what every protocol
// server of the agent (MQTT, NUT, SNMP, Modbus) serves, taken from the one plant
// session so that none of them parses or judges anything again.
struct PlantSnapshot
{
    // How far the values can be trusted: SCADA and UPS tools must never take old
    // values for current ones.
    enum class Quality { Current = 0, Stale = 1, LinkDown = 2 };

    // The controller's section in the fleet configuration; for an agent of one
    // controller its serial number.
    QString name;
    // Empty until the controller's settings have been read.
    QString serial;
    // controller.name from the settings, as the operator named the controller.
    QString controllerName;
    QVector<QPair<QString, QString>> labels;
    // Where the plant's MQTT messages go ("<prefix>/<serial>"); empty without a broker.
    QString topicBase;

    Quality quality = Quality::LinkDown;
    bool linkUp = false;
    // The newest live state, kept while it grows old or the link is down.
    std::optional<LiveState> state;
    // When the newest live state came, by the PC's clock (UTC), and its age by a steady one.
    QDateTime receivedAt;
    qint64 ageMs = -1;
    // PlantVariables::ofLiveState of the newest state followed by ofBackup; empty without a state.
    QVector<PlantVariable> variables;

    // The settings the verdicts need: rated capacity and the block limit.
    HealthInputs healthInputs;
    // The controller's end voltage of a test ("testEndVoltage"), V; unknown before the settings.
    std::optional<double> testEndVoltage;
    // The newest test of the archive that ended, assessed; empty before the archive is read.
    std::optional<TestHealth> lastTest;

    bool isCurrent() const { return quality == Quality::Current; }
    // The variable of that name, or null when the snapshot has none.
    const PlantVariable *variable(const QString &variableName) const;
};
