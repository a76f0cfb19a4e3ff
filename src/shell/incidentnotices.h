#pragma once

#include "history/alarmlog.h"
#include "notify/notifyoptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class PlantNotifier;
class PlantReply;
class PlantSession;

// The program's mail and webhook notices of the plant it polls, told as the agent tells
// them: the session's live states through the alarm log, its link, and the controller's
// name and serial, to the same notifier and its hold-offs.
class IncidentNotices : public QObject
{
    Q_OBJECT

public:
    // backupSeconds gives the backup time shown in the window at the moment of a notice.
    IncidentNotices(const NotifyOptions &options, PlantSession *session,
                    std::function<std::optional<qint64>()> backupSeconds, QObject *parent = nullptr);

signals:
    // What was sent or failed, for the status line; never a secret.
    void sigLog(QString text, bool failure);

private:
    void takeLiveState(const LiveState &state);
    void askForSerial();

    PlantSession *m_session;
    PlantNotifier *m_notifier;
    AlarmLog m_alarmLog;
    std::function<std::optional<qint64>()> m_backupSeconds;
    QString m_name;
    // The settings read for the serial number, while one goes; asked at most once a minute.
    PlantReply *m_serialRead = nullptr;
    QElapsedTimer m_sinceAsked;
};
