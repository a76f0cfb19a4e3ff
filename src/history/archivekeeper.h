#pragma once

#include "documents/livestate.h"
#include "documents/settingsdocument.h"
#include "documents/testarchive.h"
#include "history/archivestore.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class ControllersThread;
class PlantSession;

// Reads the archive once and keeps it: every archive read completely from the polled
// controller is kept on this PC under its serial number, the kept one is shown at once
// when the program starts, and on a slow line it stands for the read at the start of
// polling unless a test can have run meanwhile (the program away or the link down
// longer than the shortest test, or the controller's clock gone back before the last
// test kept). A test that ends while polling is read by the link's own watch.
class ArchiveKeeper : public QObject
{
    Q_OBJECT

public:
    // Takes the documents from the plant session, parsed there once for every reader.
    ArchiveKeeper(PlantSession *session, const QString &folder, QObject *parent = nullptr);

    // Shows the kept archive of this controller (the one polled last) at once.
    void showKept(const QString &serial);
    QString serial() const { return m_serial; }
    // How long a read of the archive takes on this line: the last read's length, or the
    // kept archive's size at the pace of the last read; -1 before either is known.
    qint64 readEstimateMs() const;

    // Without a kept test, a test is assumed to take at least this long.
    static constexpr qint64 kShortestTestFallbackMs = 10 * 60 * 1000;

signals:
    // An archive to show in the test list, and when it was read from the controller.
    void sigArchive(QByteArray document, QDateTime readAt);
    // The kept archive of the controller, taken in place of a read (not sent for a fresh read).
    void sigKeptArchive(QByteArray document, QDateTime readAt);
    void sigEstimateChanged(qint64 readMs);
    // The polled controller's serial number is known (to open its kept archive next time).
    void sigSerial(QString serial);

private slots:
    void slotSettings(const SettingsDocument &settings);
    void slotArchive(const TestArchive &archive);
    void slotArchiveRefused(const TestArchive &archive, const QByteArray &document);
    void slotLiveState(const LiveState &state);
    void slotCycleStarted();
    void slotArchiveProgress(qint64 received, qint64 total);

private:
    void useKept(const KeptArchive &kept);
    void noteArchiveHeard(const QByteArray &document);
    void keep(const QByteArray &document, const TestArchive &archive);
    void noteKeptTests(const TestArchive &archive);
    bool canHaveChanged(const QDateTime &controllerClock);

    PlantSession *m_session;
    ControllersThread *m_thread;
    ArchiveStore m_store;
    QString m_serial;
    // The kept archive's facts; its document only until its tests are judged, so that
    // an agent of many controllers holds no archive twice.
    KeptArchive m_kept;
    qint64 m_keptBytes = 0;
    bool m_keptTestsDue = false;
    // The shortest kept test, and when the last of them ended.
    qint64 m_shortestTestMs = kShortestTestFallbackMs;
    QDateTime m_lastTestEnd;
    // A complete read that came before the serial number was known.
    QByteArray m_unkept;
    TestArchive m_unkeptArchive;
    QDateTime m_lastHeard;
    bool m_judgeNextState = false;
    qint64 m_lastReadMs = -1;
    qint64 m_lastReadBytes = 0;
    QElapsedTimer m_readClock;
};
