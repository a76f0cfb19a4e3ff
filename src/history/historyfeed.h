#pragma once

#include "documents/livestate.h"
#include "documents/settingsdocument.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class HistoryRecorder;
class PlantReply;
class PlantSession;

// Feeds a recorder from the plant session, the same way in the program, the agent and
// the command line: the live states, the settings read, the serial number that names
// the file, the link lost and restored, and the requests this PC sent with how the
// controller took them.
class HistoryFeed : public QObject
{
    Q_OBJECT

public:
    HistoryFeed(PlantSession *session, HistoryRecorder *recorder, QObject *parent = nullptr);

    // Where nothing else reads the settings at the start (the desktop program reads
    // them only for its dialog), the feed asks for them itself, to learn the serial
    // number that names the file.
    void setReadsSerial(bool on) { m_readsSerial = on; }

    // The name of the firmware file about to be sent, for the journal.
    void setFirmwareFileName(const QString &name) { m_firmwareName = name; }

private slots:
    void slotLiveState(const LiveState &state);
    void slotSettings(const SettingsDocument &settings);
    void slotSerialChanged(const QString &serial);
    void slotLinkChanged(bool up, const QString &cause);
    void slotRequestQueued(quint8 command, QByteArray data);
    void slotSettingsWritten();
    void slotSettingsFailed(QByteArray document);
    void slotClockSet();
    void slotClockFailed();
    void slotFirmwareDone();
    void slotFirmwareFailed();

private:
    void commandAcknowledged(quint8 command);
    void settingsWritten(bool ok);
    void clockSet(bool ok);
    void firmwareDone(bool ok);

    void askForSerial();

    PlantSession *m_session;
    HistoryRecorder *m_recorder;
    bool m_readsSerial = false;
    PlantReply *m_serialRead = nullptr;
    qint64 m_lastAskMs = 0;
    // Only the values of the settings last read: a document kept whole would cost each
    // controller of an agent of many its tree.
    QStringList m_lastRead;
    QByteArray m_settingsSent;
    qint64 m_clockOffsetSent = 0;
    bool m_clockOldKnown = false;
    qint64 m_clockOldOffset = 0;
    QByteArray m_firmwareSent;
    QString m_firmwareName;
    bool m_linkLost = false;
};
