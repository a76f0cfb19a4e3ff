#pragma once

#include "documents/livestate.h"
#include "documents/settingsdocument.h"
#include "documents/testarchive.h"
#include "link/livestateage.h"
#include "link/pack.h"
#include "link/statussendcommand.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ControllersThread;
class PlantReply;

// The plant as its readers see it, on top of the communication thread: each
// document the controller sends is parsed here once and handed on as values (the
// live state, the test archive, the settings), the serial number is read from the
// settings by one rule and its change is one signal, the link is up or lost, and each
// request gets its own reply. The window, the history, zarionctl and the agent all
// take their data from here; the thread's own signals and timings are left as they are.
class PlantSession : public QObject
{
    Q_OBJECT

public:
    explicit PlantSession(ControllersThread *thread, QObject *parent = nullptr);

    ControllersThread *thread() const { return m_thread; }

    // Sends one request and answers it by its reply, which the caller owns. The test and
    // equalizing-charge commands go only while the poll cycle runs; a live state or
    // archive request is answered by the cycle's next poll of it.
    PlantReply *request(quint8 command, const QByteArray &data = QByteArray());
    PlantReply *setClock(const QDateTime &dateTime, const QByteArray &zoneByte);
    // The settings read the program makes on its own, for the serial number: a refusal
    // fails this reply alone and the poll cycle goes on.
    PlantReply *requestOwnSettingsRead();

    // The controller's serial number from the last settings that carried one; empty
    // until then.
    QString serial() const { return m_serial; }
    // The live states keep coming with the controller's clock standing still: a device
    // server replaying one state, no news of the plant.
    bool isClockFrozen() const { return m_clockFrozen; }
    // The bytes of the archive sigArchive reports, for whoever keeps it as it came;
    // empty outside that signal, so that the session holds no copy of its own.
    QByteArray archiveDocument() const { return m_reportedArchive; }
    // The document is the archive last read (the session keeps its digest only).
    bool isLastArchive(const QByteArray &document) const;

    // The one rule for the serial number: the padding of plain spaces is dropped,
    // anything else is kept as the controller sent it, for its readers to judge.
    static QString serialOf(const SettingsDocument &settings);

signals:
    void sigLiveState(const LiveState &state);
    // The controller's clock stood still too long (at this time), or moves again; told
    // ahead of the live state that showed it.
    void sigClockFrozen(bool frozen, const QDateTime &clock);
    // A live state that is not XML, with the bytes for the dump file.
    void sigLiveStateRefused(const LiveState &state, const QByteArray &document);
    // unchanged: the very document of the archive before, which was not parsed again.
    void sigArchive(const TestArchive &archive, bool unchanged);
    void sigArchiveRefused(const TestArchive &archive, const QByteArray &document, bool unchanged);
    // Every settings document that came, whoever asked for it; complete or not.
    void sigSettings(const SettingsDocument &settings);
    // The controller on this port answers under another serial number (or its first one).
    void sigSerialChanged(const QString &serial, const QString &previous);
    // Lost: the cycle stopped after failed exchanges; up: the first good exchange after.
    void sigLinkChanged(bool up, const QString &cause);

private slots:
    void slotLiveState(QByteArray document);
    void slotArchive(QByteArray document);
    void slotSettings(QByteArray document);
    void slotRequestQueued(quint8 command, QByteArray data);
    void slotExchangeEnded(Pack pack);
    void slotRequestDropped(quint8 command);
    void slotExchangeFailed(StatusSendCommand status);
    void slotConnectCheak(StatusSendCommand status);
    void slotCycleStopped();
    void slotPortSet();

private:
    static QByteArray digestOf(const QByteArray &document);

    struct Pending
    {
        quint8 command = 0;
        // Null for a request somebody sent past the session; its answer goes to nobody.
        QPointer<PlantReply> reply;
        // Polls wait for the cycle's next turn; they were never queued.
        bool poll = false;
    };

    void sendThroughThread(quint8 command, const QByteArray &data);
    bool takePending(quint8 command, Pending *found);
    void failPending(const Pending &pending, StatusSendCommand status, const QString &text);
    QString failureText(StatusSendCommand status) const;
    void noteGoodExchange();
    void takeSerial(const SettingsDocument &settings);
    void watchClock(const LiveState &state);

    ControllersThread *m_thread;
    QList<Pending> m_pending;
    PlantReply *m_asking = nullptr;
    QString m_serial;
    bool m_linkUp = false;
    bool m_failedSinceGood = false;
    bool m_lossReported = false;
    // What the history says the link was lost to: the first failure, or the line's word.
    QString m_lossCause;
    StatusSendCommand m_lastFailure = LinkOk;
    QString m_linkFailure;
    QString m_lastReport;
    QByteArray m_archiveDigest;
    QByteArray m_reportedArchive;
    TestArchive m_archive;
    bool m_haveArchive = false;
    LiveStateAge m_age;
    QElapsedTimer m_steadyClock;
    bool m_clockFrozen = false;
};
