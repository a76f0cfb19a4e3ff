#pragma once

#include "documents/livestate.h"
#include "history/historyevent.h"
#include "notify/notifyoptions.h"
#include "notify/notifyplant.h"
#include "notify/notifypolicy.h"

#include <QObject>
#include <QPair>
#include <QTimer>
#include <QVector>

class NotifySender;

// Tells people of one plant's incidents by mail and webhook, through the hold-offs and
// limits of NotifyPolicy: the mains, the alarms of their own and the link to the controller.
class PlantNotifier : public QObject
{
    Q_OBJECT

public:
    PlantNotifier(const NotifyOptions &options, QObject *parent = nullptr);
    ~PlantNotifier() override;

    void setPlant(const QString &name, const QString &serial, const QVector<QPair<QString, QString>> &labels);
    // The backup time now, for the texts; none while it is not known.
    void setBackupSeconds(std::optional<qint64> seconds) { m_plant.backupSeconds = seconds; }
    // The incidents of a live state (AlarmLog's), and the state's figures for the texts.
    void noteLiveState(const LiveState &state, const QVector<HistoryEvent> &incidents);
    void noteLink(bool up);

signals:
    // A line for the agent's log: what was sent or failed, never a secret.
    void sigLog(QString text, bool failure);

private:
    void sendDue();

    NotifyPolicy m_policy;
    NotifySender *m_sender;
    NotifyPlant m_plant;
    QTimer m_tick;
};
