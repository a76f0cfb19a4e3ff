#pragma once

#include "agent/metricsamples.h"
#include "documents/livestate.h"
#include "documents/plantvariables.h"
#include "health/floatdriftreport.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <optional>


// The figures one agent offers Prometheus, and their page in the text exposition
// format; every series carries the controller's serial number as a label.
class AgentMetrics
{
public:
    AgentMetrics();

    void setSerial(const QString &serial);
    // Labels every series carries after the serial number (an agent of many controllers:
    // the controller's name and its own labels), as name and value pairs.
    void setExtraLabels(const QVector<QPair<QString, QString>> &labels);
    // The controller's identity for the info series (PlantVariables::ofSettings): its
    // variables that name a label of the info family give their texts.
    void setIdentity(const QVector<PlantVariable> &settings);
    // The broker's connection belongs to an agent of many controllers, which shows it once
    // for all: this page keeps only what is the controller's own (topic clashes, tests waiting).
    void setSharedBroker(bool shared) { m_sharedBroker = shared; }
    // A live state as it arrived, at the PC's time receivedAt.
    void setLiveState(const LiveState &state, const QDateTime &receivedAt);
    // Its variables (PlantVariables::ofLiveState), worked out once for each state.
    const QVector<PlantVariable> &plantVariables() const { return m_plantVariables; }
    // The backup time and state of charge (PlantVariables::ofBackup); none until the archive is read.
    void setBackupVariables(const QVector<PlantVariable> &variables);
    // False once the newest live state is too old to be the plant's present state:
    // the plant's samples are then left off the page, so that Prometheus marks them stale.
    void setStateCurrent(bool current) { m_stateCurrent = current; }
    void setLinkUp(bool up) { m_linkUp = up; }
    // The states keep coming with the controller's clock standing still.
    void setClockFrozen(bool frozen) { m_clockFrozen = frozen; }
    void countPoll() { ++m_polls; }
    // kind: one of pollErrorKinds().
    void countPollError(const QString &kind);
    void setLastTest(std::optional<double> capacityPercent, int weakestBlock);
    // The broker's side, shown only when the agent publishes to one.
    void setMqttEnabled(bool enabled) { m_mqttEnabled = enabled; }
    void setMqttConnected(bool connected) { m_mqttConnected = connected; }
    void countMqttReconnect() { ++m_mqttReconnects; }
    void countTopicClash() { ++m_topicClashes; }
    // Archived tests the broker does not hold yet.
    void setTestsWaiting(int count) { m_testsWaiting = count; }
    // The blocks' float drift as judged on the newest plant day of the history.
    void setFloatDrift(const FloatDriftReport &report);

    static QStringList pollErrorKinds();
    // The label names the agent itself puts on its series; a user's label of one of
    // these names would repeat it and Prometheus would refuse the whole page.
    static QStringList ownLabelNames();
    // The page's samples, for the page of many controllers to merge with the others'.
    MetricSamples samples() const;
    // The page of this controller alone.
    QByteArray page() const;

private:
    void composeLabels();
    void addMqtt(MetricSamples *out) const;
    void addPlant(MetricSamples *out) const;
    void addBackup(MetricSamples *out) const;
    void addDrift(MetricSamples *out) const;

    QString m_serial;
    QVector<QPair<QString, QString>> m_extraLabels;
    // The serial number and the extra labels, as every sample carries them.
    QByteArray m_labels;
    MetricFamily m_identityFamily;
    QByteArray m_identity;
    bool m_sharedBroker = false;
    // Built anew for each state rather than assigned: the compiler misjudges LiveState assignment.
    std::optional<LiveState> m_state;
    QVector<PlantVariable> m_backup;
    QVector<PlantVariable> m_plantVariables;
    QDateTime m_stateReceivedAt;
    bool m_stateCurrent = false;
    bool m_clockFrozen = false;
    bool m_linkUp = false;
    quint64 m_polls = 0;
    QMap<QString, quint64> m_errors;
    std::optional<double> m_lastCapacityPercent;
    int m_lastWeakestBlock = 0;
    bool m_mqttEnabled = false;
    bool m_mqttConnected = false;
    quint64 m_mqttReconnects = 0;
    quint64 m_topicClashes = 0;
    int m_testsWaiting = 0;
    struct DriftSample
    {
        int block;
        double volts;
        bool flagged;
    };
    QVector<DriftSample> m_drift;
};
